#include "core/TestProcessor.h"
#include "effects/EffectHarness.h"
#include "effects/modulation/RingModProcessor.h"
#include "effects/modulation/TremoloProcessor.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace testing_support;

constexpr double lfoTestRate = 44100.0;
constexpr float lfoTestPi = juce::MathConstants<float>::pi;
constexpr float lfoTestTwoPi = juce::MathConstants<float>::twoPi;

// An LFO made directly, as owners make theirs; with a play head unless told otherwise.
struct Lfo
{
    explicit Lfo (bool withPlayHead = true, int blockSize = 512)
    {
        runOnMessageThread ([&]
                            {
                                processor = std::make_unique<WaveGenProcessor>();

                                if (withPlayHead)
                                    processor->setPlayHead (&playHead);

                                processor->prepareToPlay (lfoTestRate, blockSize);
                            });
    }

    ~Lfo()
    {
        runOnMessageThread ([this] { processor.reset(); });
    }

    WaveGenProcessor* operator->() const { return processor.get(); }
    MidiParam& param (int index) const { return *processor->getParameterById (index); }

    // Renders total samples through the block loop in blocks of blockSize; channel 0.
    std::vector<float> render (int total, int blockSize = 512)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int done = 0; done < total; done += blockSize)
        {
            block.clear();
            processor->processBlock (block, midi);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        }

        return out;
    }

    StaticPlayHead playHead;
    std::unique_ptr<WaveGenProcessor> processor;
};

// The shared data lives while someone holds it: a test that sets its play
// head holds it for the whole test, made and let go on the message thread as
// processors do (it listens for changes there).
struct SharedDataHold
{
    SharedDataHold() { runOnMessageThread ([this] { shared = MySharedData::getInstance(); }); }
    ~SharedDataHold() { runOnMessageThread ([this] { shared.reset(); }); }
    MySharedData& operator*() const { return *shared; }

    std::shared_ptr<MySharedData> shared;
};

void setSharedPosition (MySharedData& shared, double bpm, int numerator, double ppq, bool playing)
{
    juce::AudioPlayHead::PositionInfo p;
    p.setBpm (bpm);
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
    p.setPpqPosition (ppq);
    p.setIsPlaying (playing);
    shared.playHead.setPosition (p);
}

// Mean spacing of the rising zero crossings after skip samples, interpolated.
double meanPeriod (const std::vector<float>& x, size_t skip)
{
    std::vector<double> crossings;

    for (size_t i = skip + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back ((double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]));

    if (crossings.size() < 2)
        return 0.0;

    return (crossings.back() - crossings.front()) / (double) (crossings.size() - 1);
}

void useMeasures (MidiParam& freq, float measures)
{
    freq.setBeatQuantisation (5);
    ASSERT_EQ (freq.getUnits(), "meas");
    freq.setPlainValue (measures);
    ASSERT_FLOAT_EQ (freq.getPlainValue(), measures);
}

float wrapped (float phase)
{
    const float p = std::fmod (phase, lfoTestTwoPi);
    return p < 0.0f ? p + lfoTestTwoPi : p;
}

//==============================================================================
TEST (WaveGenProcessor, IdentityAndParametersInOrder)
{
    Lfo lfo;
    EXPECT_EQ (lfo->getName(), "LFO");
    EXPECT_EQ (lfo->typeCode, 9);
    EXPECT_FALSE (lfo->autoLoadDefaultPreset);
    EXPECT_EQ (lfo->generator.getWaveType(), WaveGenerator::sine);
    EXPECT_EQ (lfo->generator.getMode(), WaveGenerator::bandLimitedAudio);
    EXPECT_EQ (lfo->enabledParam.getPlainValue(), 1.0f);

    runOnMessageThread ([] { EXPECT_EQ (InternalPlugin::createInternalEffect (9), nullptr); });

    const juce::String degrees (juce::CharPointer_UTF8 ("\xc2\xb0"));
    const struct
    {
        const char* key;
        const char* shown;
        juce::String units;
        float start, end, initial, defaultProportion;
        bool wholeNumbers;
    } expected[] = {
        { "Freq", "Freq", "Hz", 0.1f, 10.0f, 1.0f, 0.5f, false },
        { "Amp", "Amp", "%", 0.0f, 100.0f, 100.0f, 1.0f, false },
        { "Warp", "Skew", "%", -100.0f, 100.0f, 0.0f, 0.5f, false },
        { "Phase", "Phase", degrees, -180.0f, 180.0f, 0.0f, 0.5f, true },
        { "Tone", "Tone", "", 0.0f, 24.0f, 0.0f, 0.0f, true },
        { "ToneDepth", "Tone Depth", "", 4.0f, 128.0f, 4.0f, 0.5f, true },
        { "PitchOffset", "Pitch Offset", "semis", -24.0f, 24.0f, 0.0f, 0.5f, true },
    };

    ASSERT_EQ (lfo->getParameterCount(), (int) std::size (expected));
    ASSERT_EQ (lfo->getParameters().size(), (int) std::size (expected));

    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        const auto& e = expected[i];
        auto& p = lfo.param (i);
        SCOPED_TRACE (e.key);
        EXPECT_EQ (p.getIdentifier().toString(), e.key);
        EXPECT_EQ (p.getName (100), e.shown);
        EXPECT_EQ (p.getUnits(), e.units);
        EXPECT_FLOAT_EQ (p.getRangeStart(), e.start);
        EXPECT_FLOAT_EQ (p.getRangeEnd(), e.end);
        EXPECT_FLOAT_EQ (p.getPlainValue(), e.initial);
        EXPECT_NEAR (p.getDefaultProportion(), e.defaultProportion, 1e-6f);
        EXPECT_EQ (p.getValueObject()->usesWholeNumbers(), e.wholeNumbers);
    }

    EXPECT_FLOAT_EQ (lfo.param (0).getValueObject()->getSkew(), 0.5f);
    EXPECT_FLOAT_EQ (lfo.param (5).getValueObject()->getSkew(), 0.5f);

    // Tempo mode: 1/64 .. 2 measures with half a measure in the middle.
    auto& freq = lfo.param (0);
    freq.setBeatQuantisation (5);
    EXPECT_EQ (freq.getUnits(), "meas");
    EXPECT_FLOAT_EQ (freq.getRangeStart(), 1.0f / 64.0f);
    EXPECT_FLOAT_EQ (freq.getRangeEnd(), 2.0f);
    EXPECT_NEAR (freq.getValueObject()->getSkew(), 0.4915f, 1e-4f);
}

TEST (WaveGenProcessor, TempoSyncedFrequencyTable)
{
    const struct
    {
        double measures, bpm, numerator, hz;
    } cases[] = {
        { 1.0, 120.0, 4.0, 0.5 }, { 0.5, 120.0, 4.0, 1.0 }, { 1.0, 90.0, 4.0, 0.375 },
        { 1.0, 0.0, 4.0, 0.5 },   { 1.0, 120.0, 0.0, 0.5 }, { 2.0, 120.0, 3.0, 1.0 / 3.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (tempoSyncedFrequency (c.measures, c.bpm, c.numerator), c.hz, 1e-12)
            << c.measures << " meas at " << c.bpm << " bpm in " << c.numerator;
}

// One measure at 120 bpm in 4/4 is two seconds; the block is replaced by the
// wave, and a tempo change is heard from the next block.
TEST (WaveGenProcessor, MeasuresFollowTheSharedTempoThroughProcess)
{
    const SharedDataHold shared;
    setSharedPosition (*shared, 120.0, 4, 0.0, true);
    Lfo lfo;
    useMeasures (lfo.param (0), 1.0f);

    const auto out = lfo.render (6 * 88200);
    EXPECT_NEAR (meanPeriod (out, 44100), 88200.0, 88.2);

    float peak = 0.0f;

    for (auto v : out)
        peak = std::max (peak, std::abs (v));

    EXPECT_GT (peak, 0.5f) << "the input, silence here, is replaced by the wave";

    setSharedPosition (*shared, 90.0, 4, 0.0, true);
    lfo.render (512);
    EXPECT_NEAR (lfo->generator.getFrequencyHz(), 0.375f, 1e-4f);
}

TEST (WaveGenProcessor, AsOscillatorPitchAndDecibels)
{
    Lfo lfo;

    runOnMessageThread ([&] { lfo->setUpAsOscillator(); });
    auto& freq = lfo.param (0);
    auto& amp = lfo.param (1);
    EXPECT_EQ (freq.getUnits(), "semis");
    EXPECT_EQ (amp.getUnits(), "dB");
    EXPECT_FLOAT_EQ (amp.getRangeStart(), -80.0f);
    EXPECT_FLOAT_EQ (amp.getRangeEnd(), 0.0f);
    EXPECT_FLOAT_EQ (amp.getPlainValue(), 0.0f);
    EXPECT_FLOAT_EQ (freq.getValueObject()->getSkew(), 1.0f);
    EXPECT_FLOAT_EQ (amp.getValueObject()->getSkew(), 1.0f);

    const struct
    {
        float start, end, value;
        double hz;
    } pitches[] = { { 0.0f, 24.0f, 12.0f, 523.2511 }, { 0.0f, 127.0f, 69.0f, 440.0 } };

    for (const auto& p : pitches)
    {
        freq.setCurrentRange (p.start, p.end);
        freq.setPlainValue (p.value);
        lfo->updateFrequency();
        EXPECT_NEAR (lfo->generator.getFrequencyHz(), p.hz, 0.01) << p.value << " on " << p.start << ".." << p.end;
    }

    // The same wave at 0 dB and at -80 dB: the second block holds the gain.
    Lfo reference;
    runOnMessageThread ([&] { reference->setUpAsOscillator(); });
    reference.param (0).setCurrentRange (0.0f, 127.0f);
    reference.param (0).setPlainValue (69.0f);
    amp.setPlainValue (-80.0f);

    for (auto* l : { &lfo, &reference })
    {
        (*l)->renderBlock (512);
        (*l)->renderBlock (512);
    }

    const auto& quiet = lfo->getWorkBuffer();
    const auto& loud = reference->getWorkBuffer();
    int compared = 0;

    for (int i = 0; i < 512; ++i)
    {
        if (std::abs (loud.getSample (0, i)) > 0.1f)
        {
            EXPECT_NEAR (quiet.getSample (0, i) / loud.getSample (0, i), 1.0e-4f, 1.0e-8f) << i;
            ++compared;
        }
    }

    EXPECT_GT (compared, 100);
}

// Parameter moves reach the generator at the next block, whichever path runs it.
TEST (WaveGenProcessor, ParametersReachTheGeneratorAtTheNextBlock)
{
    Lfo lfo;
    lfo.param (WaveGenProcessor::warpIndex).setPlainValue (50.0f);
    lfo.param (WaveGenProcessor::phaseIndex).setPlainValue (90.0f);
    lfo.param (WaveGenProcessor::toneDepthIndex).setPlainValue (32.0f);
    EXPECT_EQ (lfo->generator.getSkew(), 0.0f);
    EXPECT_EQ (lfo->generator.getOvertoneDepth(), 128.0f) << "the generator's own start until the parameter moves";

    lfo->getLfoValue (64);
    EXPECT_FLOAT_EQ (lfo->generator.getSkew(), 0.5f);
    EXPECT_FLOAT_EQ (lfo->generator.getPhaseOffsetTarget(), lfoTestPi / 2.0f);
    EXPECT_FLOAT_EQ (lfo->generator.getOvertoneDepth(), 32.0f);

    lfo.param (WaveGenProcessor::freqIndex).setPlainValue (4.0f);
    lfo->renderBlock (64);
    EXPECT_NEAR (lfo->generator.getFrequencyHz(), 4.0f, 1e-4f);
}

// A load sets the parameters, then writes the generator's stored settings
// (here a saver's that never ran a block: the generator's start). The audio
// thread may take the loaded values before those settings are written or
// after: either way the blocks after the load (and the host's prepare) run
// the generator the parameters give, or two bounces of one project differ
// by that timing.
TEST (WaveGenProcessor, ALoadGivesOneGeneratorWhereverABlockFallsInsideIt)
{
    juce::ValueTree stored ("LFO");

    {
        Lfo saver;
        runOnMessageThread ([&] { saver->saveExtraState (stored); });
    }

    Lfo blockBefore, blockInside;

    for (auto* lfo : { &blockBefore, &blockInside })
    {
        lfo->param (WaveGenProcessor::warpIndex).setPlainValue (50.0f);
        lfo->param (WaveGenProcessor::phaseIndex).setPlainValue (90.0f);
        lfo->param (WaveGenProcessor::toneDepthIndex).setPlainValue (32.0f);
        lfo->param (WaveGenProcessor::toneIndex).setPlainValue (3.0f);

        if (lfo == &blockInside)
            (*lfo)->getLfoValue (64); // takes the loaded values up before the settings come

        runOnMessageThread ([&]
                            {
                                (*lfo)->loadExtraState (stored);
                                // As a host does before it bounces.
                                (*lfo)->prepareToPlay (lfoTestRate, 512);
                            });
    }

    std::vector<float> values[2];

    for (int i = 0; i < 200; ++i)
        for (int k = 0; k < 2; ++k)
            values[k].push_back ((k == 0 ? blockBefore : blockInside)->getLfoValue (256));

    for (auto* lfo : { &blockBefore, &blockInside })
    {
        EXPECT_FLOAT_EQ ((*lfo)->generator.getSkew(), 0.5f);
        EXPECT_FLOAT_EQ ((*lfo)->generator.getPhaseOffsetTarget(), lfoTestPi / 2.0f);
        EXPECT_FLOAT_EQ ((*lfo)->generator.getOvertoneDepth(), 32.0f);
    }

    EXPECT_EQ (blockInside->generator.getToneOffset(), blockBefore->generator.getToneOffset());
    EXPECT_EQ (values[1], values[0]);
}

TEST (WaveGenProcessor, PitchOffsetKeepsTheToneOffset)
{
    Lfo lfo;
    lfo.param (WaveGenProcessor::toneIndex).setPlainValue (7.0f);
    lfo->renderBlock (64);
    EXPECT_NEAR (lfo->generator.getToneOffset(), 7.0f, 1e-4f);

    lfo.param (WaveGenProcessor::pitchOffsetIndex).setPlainValue (12.0f);
    lfo->renderBlock (64);
    EXPECT_FLOAT_EQ (lfo->generator.getMasterPitchOffset(), 2.0f);
    EXPECT_NEAR (lfo->generator.getToneRatio(), 2.9966f, 1e-4f);
    EXPECT_NEAR (lfo->generator.getToneOffset(), 7.0f, 1e-4f);
}

// A move made before the LFO has a play head is passed over, not kept for later.
TEST (WaveGenProcessor, ParameterChangesBeforeAPlayHeadAreIgnored)
{
    Lfo lfo (false);
    lfo.param (WaveGenProcessor::toneIndex).setPlainValue (7.0f);
    lfo.param (WaveGenProcessor::warpIndex).setPlainValue (50.0f);
    lfo->renderBlock (64);

    EXPECT_EQ (lfo->generator.getToneRatio(), 1.0f);
    EXPECT_EQ (lfo->generator.getSkew(), 0.0f);

    // Nor does the rate follow, so nothing sounds.
    lfo->updateFrequency();
    EXPECT_EQ (lfo->generator.getWaveIncrement(), 0.0f);

    StaticPlayHead playHead;
    runOnMessageThread ([&] { lfo->setPlayHead (&playHead); });
    lfo->renderBlock (64);
    EXPECT_EQ (lfo->generator.getToneRatio(), 1.0f);
    EXPECT_EQ (lfo->generator.getSkew(), 0.0f);
    EXPECT_GT (lfo->generator.getWaveIncrement(), 0.0f);
}

// A transport start moves a tempo-synced phase to the bar position plus the
// phase offset, never further than 15000 samples ahead.
TEST (WaveGenProcessor, TransportStartSyncsThePhaseToTheBar)
{
    const SharedDataHold shared;
    setSharedPosition (*shared, 120.0, 4, 0.0, false);
    Lfo lfo;
    useMeasures (lfo.param (0), 1.0f);
    lfo.param (WaveGenProcessor::phaseIndex).setPlainValue (45.0f);
    lfo->renderBlock (512);

    const float offset = lfoTestPi / 4.0f;
    EXPECT_NEAR (lfo->generator.getPhaseOffsetTarget(), offset, 1e-6f);

    // Let the offset's glide settle while stopped.
    for (int i = 0; i < 10; ++i)
        lfo->renderBlock (512);

    juce::AudioPlayHead::PositionInfo start;
    start.setBpm (120.0);
    start.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    start.setPpqPosition (6.0);
    start.setIsPlaying (true);

    // Half a bar in, from a phase a little short of it.
    const float target = wrapped (lfoTestPi + offset);
    lfo->generator.setPhase (target - 0.1f);
    lfo->syncToHost (start);
    EXPECT_NEAR (wrapped (lfo->generator.getPhase()), target, 1e-3f);

    // From just past it the whole turn would take 88000 samples: only 15000 are run.
    const float from = target + 0.01f;
    lfo->generator.setPhase (from);
    lfo->syncToHost (start);
    EXPECT_NEAR (wrapped (lfo->generator.getPhase()),
                 wrapped (from + 15000.0f * lfo->generator.getMasterIncrement()), 1e-3f);

    // Stopped, or not in measures: no jump.
    lfo->generator.setPhase (1.0f);
    start.setIsPlaying (false);
    lfo->syncToHost (start);
    EXPECT_EQ (lfo->generator.getPhase(), 1.0f);
}

// The shared transport at song sample t, 120 bpm in 4/4, playing or not.
void setSharedTime (MySharedData& shared, juce::int64 t, bool playing)
{
    juce::AudioPlayHead::PositionInfo p;
    p.setBpm (120.0);
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    p.setTimeInSamples (t);
    p.setPpqPosition ((double) t / lfoTestRate * 2.0);
    p.setIsPlaying (playing);
    shared.playHead.setPosition (p);
}

// While the transport plays, the phase follows the position in the run, not
// the blocks the LFO was given: an owner that passed a block by (its slot
// left it dry while the message thread swapped the effect) finds its LFO
// where a twin that ran every block has it. The transport's start begins the
// wave over, however many blocks ran before it, stopped.
TEST (WaveGenProcessor, ThePhaseFollowsThePositionInTheRunNotTheBlocksItWasGiven)
{
    const SharedDataHold shared;
    Lfo every, missing;

    // Their host's head is the shared one, as a slot gives an effect whose owner has none.
    for (auto* lfo : { &every, &missing })
    {
        runOnMessageThread ([&] { (*lfo)->setPlayHead (&(*shared).playHead); });
        lfo->param (WaveGenProcessor::freqIndex).setPlainValue (3.0f);
    }

    setSharedTime (*shared, 0, false);

    for (int b = 0; b < 3; ++b)
        every->getLfoValue (512);

    for (int b = 0; b < 11; ++b)
        missing->getLfoValue (512);

    constexpr int passedBy = 7;

    for (int b = 0; b < 20; ++b)
    {
        setSharedTime (*shared, 512 * b, true);
        const float expected = every->getLfoValue (512);

        if (b == passedBy)
            continue;

        EXPECT_EQ (missing->getLfoValue (512), expected) << "block " << b;
        EXPECT_EQ (missing->startedRun(), b == 0);
    }
}

// A host prepares its effects again before a bounce, after running them for as
// long as it liked, its transport playing or stopped at the last block. What
// the oscillator plays from the transport's start must not depend on that: the
// tremolo's LFO, the delay taps' sweeps, the ring modulator's carrier.
TEST (WaveGenProcessor, EffectsOnTheOscillatorBounceAlikeHoweverLongTheyRanBefore)
{
    constexpr int block = 512;
    const SharedDataHold shared;
    juce::Random noise (5);
    juce::AudioBuffer<float> input (2, 400 * block); // long enough for the longest echo

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, noise.nextFloat() - 0.5f);

    for (const int code : { (int) TremoloProcessor::tremoloTypeCode, (int) DelayProcessor::delayTypeCode, (int) RingModProcessor::ringModTypeCode })
    {
        SCOPED_TRACE ("type " + std::to_string (code));
        juce::AudioBuffer<float> first;

        const struct
        {
            int blocks;
            bool playing;
        } runsBefore[] = { { 12, false }, { 37, false }, { 37, true } };

        for (const auto& before : runsBefore)
        {
            SCOPED_TRACE (std::to_string (before.blocks) + (before.playing ? " blocks playing" : " blocks stopped"));
            setSharedPosition (*shared, 120.0, 4, 0.0, before.playing);
            FactoryEffect effect (code, lfoTestRate, block);
            ASSERT_NE (effect.get(), nullptr);

            runOnMessageThread ([&]
                                {
                                    juce::Random random (code);

                                    for (int i = 0; i < effect->getParameterCount(); ++i)
                                        effect->getParameterById (i)->setNormalisedValue (random.nextFloat(), false, 0.0);

                                    effect->enabledParam.setPlainValue (1.0f);
                                    effect->mixParam.setNormalisedValue (1.0f, false, 0.0);

                                    // The ring modulator's carrier alone: its members have their own tests.
                                    if (auto* ring = dynamic_cast<RingModProcessor*> (effect.get()))
                                        for (auto* member : { (InternalPlugin*) &ring->flanger, (InternalPlugin*) &ring->chorus, (InternalPlugin*) &ring->filter })
                                            member->enabledParam.setPlainValue (0.0f);
                                });

            runInBlocks (*effect, silence (before.blocks * block), { block });
            runOnMessageThread ([&] { effect->prepareToPlay (lfoTestRate, block); });
            setSharedPosition (*shared, 120.0, 4, 0.0, true);
            const auto out = runInBlocks (*effect, input, { block });

            if (first.getNumSamples() == 0)
            {
                first = out;
                EXPECT_GT (first.getRMSLevel (0, 0, first.getNumSamples()), 1.0e-4f) << "nothing to compare";
                continue;
            }

            int differsFrom = -1;

            for (int i = 0; i < out.getNumSamples() && differsFrom < 0; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    if (out.getSample (ch, i) != first.getSample (ch, i))
                        differsFrom = i;

            EXPECT_EQ (differsFrom, -1) << "the renders differ from this sample on";
        }
    }
}

TEST (WaveGenProcessor, AmpRampsTheGainAcrossTheBlock)
{
    Lfo lfo, reference;

    for (auto* l : { &lfo, &reference })
        (*l)->renderBlock (512); // both now at full gain

    lfo.param (WaveGenProcessor::ampIndex).setPlainValue (50.0f);
    lfo->renderBlock (512);
    reference->renderBlock (512);

    int compared = 0;

    for (int i = 0; i < 512; ++i)
    {
        const float full = reference->getWorkBuffer().getSample (1, i);

        if (std::abs (full) > 0.05f)
        {
            EXPECT_NEAR (lfo->getWorkBuffer().getSample (1, i) / full, 1.0f - 0.5f * (float) i / 512.0f, 1e-4f) << i;
            ++compared;
        }
    }

    EXPECT_GT (compared, 100);
}

TEST (WaveGenProcessor, StateChildHoldsTheGeneratorKeysAndLoadsBounded)
{
    Lfo lfo;
    lfo->generator.setWaveType (WaveGenerator::triangle);
    lfo->generator.setVolume (0.5f);

    juce::ValueTree state ("LFO");
    runOnMessageThread ([&] { lfo->saveExtraState (state); });

    const auto child = state.getChildWithName ("WaveGenProcessor");
    ASSERT_TRUE (child.isValid());
    const juce::StringArray keys { "waveType", "masterPitchOffset", "volume", "pan", "skew",
                                   "blepOvertoneDepth", "phaseAngleTarget", "stereo", "hardSync", "toneOffset" };
    ASSERT_EQ (child.getNumProperties(), keys.size());

    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ (child.getPropertyName (i).toString(), keys[i]);

    EXPECT_EQ ((int) child["waveType"], (int) WaveGenerator::triangle);

    // Saving again reuses the child.
    runOnMessageThread ([&] { lfo->saveExtraState (state); });
    EXPECT_EQ (state.getNumChildren(), 1);

    juce::ValueTree stored ("LFO");
    juce::ValueTree storedChild ("WaveGenProcessor");
    storedChild.setProperty ("waveType", 4, nullptr);
    storedChild.setProperty ("volume", 7.0, nullptr);
    storedChild.setProperty ("skew", -3.0, nullptr);
    storedChild.setProperty ("blepOvertoneDepth", 1000.0, nullptr);
    stored.addChild (storedChild, -1, nullptr);

    Lfo loaded;
    runOnMessageThread ([&] { loaded->loadExtraState (stored); });
    EXPECT_EQ (loaded->generator.getWaveType(), WaveGenerator::square);
    EXPECT_EQ (loaded->generator.getVolume(), 1.0f);
    EXPECT_EQ (loaded->generator.getSkew(), -1.0f);
    EXPECT_EQ (loaded->generator.getOvertoneDepth(), 128.0f);
}
} // namespace

namespace
{
// A rate in units the LFO does not know is taken as half a measure.
TEST (WaveGenProcessor, UnknownRateUnitsFallBackToHalfAMeasure)
{
    const SharedDataHold shared; // its play head: 120 bpm in 4/4
    Lfo lfo;
    lfo.param (WaveGenProcessor::freqIndex).setUnits ("bars");
    lfo->updateFrequency();

    EXPECT_EQ (lfo.param (WaveGenProcessor::freqIndex).getUnits(), "meas");
    EXPECT_NEAR (lfo->generator.getFrequencyHz(), 1.0f, 1e-4f) << "half a measure at 120 bpm in 4/4";
}
} // namespace
