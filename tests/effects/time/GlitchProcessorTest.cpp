// The glitch effect at 48 kHz, 120 BPM in 4/4 and playing: a bar is 96000
// samples, a step 6000 and the history 192000. Blocks of 500 samples keep
// every step boundary at a block's start.
#include "effects/EffectHarness.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/StutterViewer.h"
#include "plugin/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <malloc.h>
#include <limits>
#include <vector>

namespace
{
using namespace testing_support;

constexpr double glitchTestRate = 48000.0;
constexpr int glitchTestBlock = 500;
constexpr int glitchTestBar = 96000;
constexpr int glitchTestStep = 6000;

struct GlitchSharedHold
{
    GlitchSharedHold()
    {
        runOnMessageThread ([this]
                            {
                                shared = MySharedData::getInstance();
                                shared->sampleRate = glitchTestRate;
                            });
        setTransport (120.0, 4, true);
    }

    ~GlitchSharedHold()
    {
        setTransport (120.0, 4, true);
        runOnMessageThread ([this] { shared.reset(); });
    }

    void setTransport (double bpm, int numerator, bool playing)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (bpm);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        p.setPpqPosition (0.0);
        p.setIsPlaying (playing);
        shared->playHead.setPosition (p);
    }

    std::shared_ptr<MySharedData> shared;
};

GlitchProcessor& glitchOf (FactoryEffect& e)
{
    return *dynamic_cast<GlitchProcessor*> (e.get());
}

void setPlain (GlitchProcessor& g, int index, float value)
{
    g.getParameterById (index)->setPlainValue (value);
}

// Probability 1 at the listed steps, 0 elsewhere.
void fireAt (GlitchProcessor& g, std::initializer_list<int> steps)
{
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        g.chance.setProbability (i, 0.0f);

    for (int step : steps)
        g.chance.setProbability (step, 1.0f);
}

// A glitch that is heard alone: no dry signal, no filter, a sharp attack.
void isolateGlitch (GlitchProcessor& g)
{
    setPlain (g, GlitchProcessor::dryIndex, -80.0f);
    setPlain (g, GlitchProcessor::filterEnabledIndex, 0.0f);
    setPlain (g, GlitchProcessor::adsrAttackIndex, 0.1f);
    setPlain (g, GlitchProcessor::reverseChanceIndex, 0.0f);
    setPlain (g, GlitchProcessor::pitchChanceIndex, 0.0f);
}

juce::AudioBuffer<float> tone (int length, double hz, float amplitude = 0.5f)
{
    const double w = juce::MathConstants<double>::twoPi * hz / glitchTestRate;
    return makeBuffer (2, length, [=] (int, int i) { return amplitude * (float) std::sin (w * i); });
}

juce::AudioBuffer<float> noiseInput (int length, int seed)
{
    juce::Random random (seed);
    return makeBuffer (2, length, [&] (int, int) { return random.nextFloat() - 0.5f; });
}

juce::AudioBuffer<float> run (InternalPlugin& effect, const juce::AudioBuffer<float>& input)
{
    return runInBlocks (effect, input, { glitchTestBlock });
}

float rmsOf (const juce::AudioBuffer<float>& b, int channel, int from, int length)
{
    return b.getRMSLevel (channel, from, length);
}

// Hz from the rising zero crossings in [from, from + length).
double frequencyOf (const juce::AudioBuffer<float>& b, int from, int length)
{
    const float* x = b.getReadPointer (0);
    int first = -1, last = -1, count = 0;

    for (int i = from + 1; i < from + length; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (first < 0)
                first = i;

            last = i;
            ++count;
        }
    }

    return count > 1 ? (count - 1) * glitchTestRate / (last - first) : 0.0;
}

// The step test follows each block's recording, so the glitch of step 1 in the
// second bar starts with the block that brings the write position to 102000:
// at output sample 101000 when one warm-up block of 500 samples came first.
constexpr int secondBarStepOne = glitchTestBar + glitchTestStep - 2 * glitchTestBlock;

//==============================================================================
TEST (GlitchProcessor, IdentityParametersAndTheirSettings)
{
    GlitchSharedHold hold;
    FactoryEffect e (11, glitchTestRate, glitchTestBlock);
    ASSERT_NE (e.get(), nullptr);
    auto& g = glitchOf (e);

    EXPECT_EQ (g.typeCode, 11);
    EXPECT_EQ (g.getName(), "Shardmill");

    const char* identifiers[] = { "intPlugEnabled", "Dry", "Wet", "Length", "Repeats", "Decay", "GlitchPan",
                                  "ReverseChance", "PitchChance", "PitchShift", "PitchRamp", "FilterEnabled",
                                  "FilterMix", "FilterFreq", "FilterRes", "FilterLFOFreq", "FilterLFO", "FilterWarp",
                                  "FilterPhase", "ADSRAttack", "ADSRDecay", "ADSRSustain", "ADSRRelease" };
    ASSERT_EQ (g.getParameterCount(), (int) std::size (identifiers));

    for (int i = 0; i < g.getParameterCount(); ++i)
        EXPECT_EQ (g.getParameterById (i)->getIdentifier().toString(), identifiers[i]) << i;

    EXPECT_EQ (g.getParameterById (GlitchProcessor::panIndex)->getName (100), "Pan");
    EXPECT_EQ (g.getParameterById (GlitchProcessor::filterLfoFreqIndex)->getName (100), "Filter LFO F");
    EXPECT_EQ (g.getParameterById (GlitchProcessor::filterLfoAmpIndex)->getName (100), "Filter LFO %");
    EXPECT_EQ (g.getParameterById (GlitchProcessor::panIndex)->getValueObject(), g.node.pan.getValueObject());

    for (int index : { (int) GlitchProcessor::dryIndex, (int) GlitchProcessor::wetIndex })
    {
        auto& p = *g.getParameterById (index);
        EXPECT_EQ (p.getUnits(), "dB");
        EXPECT_EQ (p.getRangeStart(), -80.0f);
        EXPECT_EQ (p.getRangeEnd(), 0.0f);
        EXPECT_FLOAT_EQ (p.copyRange().skew, 3.0f);
        EXPECT_EQ (p.getPlainValue(), 0.0f);
        EXPECT_FLOAT_EQ (p.getDefaultProportion(), 1.0f);
    }

    auto& length = *g.getParameterById (GlitchProcessor::lengthIndex);
    EXPECT_EQ (length.getUnits(), "meas");
    EXPECT_FLOAT_EQ (length.getRangeStart(), 1.0f / 64.0f);
    EXPECT_FLOAT_EQ (length.getRangeEnd(), 1.0f);
    EXPECT_EQ (length.getValueObject()->getBeatQuantisation(), 3);
    EXPECT_EQ (length.getValueTextPrefix(), "1/");
    EXPECT_FLOAT_EQ (length.getPlainValue(), 0.5f);
    EXPECT_FLOAT_EQ (length.getDefaultProportion(), 0.5f);

    auto& repeats = *g.getParameterById (GlitchProcessor::repeatsIndex);
    EXPECT_EQ (repeats.getRangeStart(), 1.0f);
    EXPECT_EQ (repeats.getRangeEnd(), 16.0f);
    EXPECT_TRUE (repeats.getValueObject()->usesWholeNumbers());
    EXPECT_EQ (repeats.getPlainValue(), 8.0f);

    auto& decay = *g.getParameterById (GlitchProcessor::decayIndex);
    EXPECT_EQ (decay.getUnits(), "dB");
    EXPECT_EQ (decay.getRangeEnd(), 3.0f);
    EXPECT_FLOAT_EQ (decay.getPlainValue(), 0.2f);

    auto& shift = *g.getParameterById (GlitchProcessor::pitchShiftIndex);
    EXPECT_EQ (shift.getUnits(), "semis");
    EXPECT_EQ (shift.getRangeStart(), -12.0f);
    EXPECT_EQ (shift.getRangeEnd(), 12.0f);
    EXPECT_EQ (shift.getValueObject()->getPitchQuantisation(), 4095);

    EXPECT_FLOAT_EQ (g.getParameterById (GlitchProcessor::pitchRampIndex)->getPlainValue(), 50.0f);
    EXPECT_EQ (g.filter.getFilterType(), 4);
    EXPECT_FLOAT_EQ (g.mixParam.getNormalisedValue(), 1.0f);
}

//==============================================================================
// With nothing firing the output is the input times "Dry": ramped up from 0
// over the first block, exact from the second.
TEST (GlitchProcessor, WithNothingFiringTheOutputIsTheDryInput)
{
    for (const float dryDb : { 0.0f, -6.0f })
    {
        SCOPED_TRACE ("Dry " + std::to_string (dryDb));
        GlitchSharedHold hold;
        FactoryEffect e (11, glitchTestRate, glitchTestBlock);
        auto& g = glitchOf (e);
        setPlain (g, GlitchProcessor::dryIndex, dryDb);

        const auto input = noiseInput (8 * glitchTestBlock, 3);
        const auto out = run (g, input);
        const float gain = std::pow (10.0f, dryDb / 20.0f);

        if (dryDb == -6.0f)
            EXPECT_NEAR (gain, 0.501187f, 1.0e-6f);

        EXPECT_EQ (out.getSample (0, 0), 0.0f);
        EXPECT_NEAR (out.getSample (0, glitchTestBlock - 1) / input.getSample (0, glitchTestBlock - 1), gain, 0.01f);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = glitchTestBlock; i < input.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i) * gain) << "sample " << i;
    }
}

TEST (GlitchProcessor, WithTheTransportStoppedNothingIsRecorded)
{
    GlitchSharedHold hold;
    hold.setTransport (120.0, 4, false);
    FactoryEffect e (11, glitchTestRate, glitchTestBlock);
    auto& g = glitchOf (e);
    fireAt (g, { 0, 1, 2, 3 });
    setPlain (g, GlitchProcessor::dryIndex, -6.0f);

    const auto input = noiseInput (30 * glitchTestBlock, 4);
    const auto out = run (g, input);

    EXPECT_EQ (g.getHistoryWritePosition(), 0);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (g.getHistory().findMinMax (ch, 0, g.getHistoryLength()), juce::Range<float>());

    const float gain = std::pow (10.0f, -6.0f / 20.0f);

    for (int i = glitchTestBlock; i < input.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), input.getSample (0, i) * gain) << "sample " << i;
}

//==============================================================================
// Step 1 fires in each bar; the second bar's glitch replays the first bar's
// tone four times, 3 dB quieter each time.
TEST (GlitchProcessor, RepeatsLoseDecayEachTime)
{
    GlitchSharedHold hold;
    FactoryEffect e (11, glitchTestRate, glitchTestBlock);
    auto& g = glitchOf (e);
    fireAt (g, { 1 });
    isolateGlitch (g);
    setPlain (g, GlitchProcessor::lengthIndex, 1.0f / 64.0f);
    setPlain (g, GlitchProcessor::repeatsIndex, 4.0f);
    setPlain (g, GlitchProcessor::decayIndex, 3.0f);

    run (g, tone (glitchTestBlock, 1000.0)); // warm-up
    const auto out = run (g, tone (2 * glitchTestBar, 1000.0));

    constexpr int repeatLength = glitchTestBar / 64; // 1500
    const int start = secondBarStepOne;
    const float first = rmsOf (out, 0, start + repeatLength / 2, repeatLength / 2);
    ASSERT_GT (first, 0.1f);

    // The first bar's glitch ended long before: no tail of it joins the new one.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rmsOf (out, 0, start + 50, repeatLength / 2 - 50) / first), 0.0f, 0.25f);

    for (int r = 1; r < 4; ++r)
    {
        const float level = rmsOf (out, 0, start + r * repeatLength + repeatLength / 2, repeatLength / 2);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (level / first), -3.0f * (float) r, 0.5f) << "repeat " << r;
    }

    // After the fourth repeat the glitch is over and only its fading tail is left.
    EXPECT_LT (rmsOf (out, 0, start + 4 * repeatLength + 2400, 1000), 1.0e-3f);
}

//==============================================================================
// A recorded rising ramp comes back rising, or falling when the reverse roll
// always fires.
TEST (GlitchProcessor, ReverseChanceReplaysBackwards)
{
    for (const bool reversed : { false, true })
    {
        SCOPED_TRACE (reversed ? "reversed" : "forwards");
        GlitchSharedHold hold;
        FactoryEffect e (11, glitchTestRate, glitchTestBlock);
        auto& g = glitchOf (e);
        fireAt (g, { 1 });
        isolateGlitch (g);
        setPlain (g, GlitchProcessor::lengthIndex, 1.0f / 16.0f);
        setPlain (g, GlitchProcessor::repeatsIndex, 1.0f);
        setPlain (g, GlitchProcessor::reverseChanceIndex, reversed ? 100.0f : 0.0f);

        run (g, silence (glitchTestBlock));
        const auto ramp = makeBuffer (2, 2 * glitchTestBar, [] (int, int i) { return 0.25f + (float) (i % glitchTestBar) / glitchTestBar; });
        const auto out = run (g, ramp);

        // Past the attack and before the end of the one repeat of 6000 samples.
        const int from = secondBarStepOne + 100, to = secondBarStepOne + glitchTestStep - 100;
        EXPECT_GT (out.getSample (0, from), 0.1f);

        for (int i = from + 1; i <= to; ++i)
            ASSERT_EQ (out.getSample (0, i) < out.getSample (0, i - 1), reversed) << "sample " << i;
    }
}

// A pitched glitch plays a 1 kHz tone an octave up, and forwards even when the
// reverse roll fires too.
TEST (GlitchProcessor, PitchChanceReplaysAnOctaveUpAndForwards)
{
    for (const float reverse : { 0.0f, 100.0f })
    {
        SCOPED_TRACE ("Reverse Chance " + std::to_string (reverse));
        GlitchSharedHold hold;
        FactoryEffect e (11, glitchTestRate, glitchTestBlock);
        auto& g = glitchOf (e);
        fireAt (g, { 1 });
        isolateGlitch (g);
        setPlain (g, GlitchProcessor::lengthIndex, 1.0f / 16.0f);
        setPlain (g, GlitchProcessor::repeatsIndex, 1.0f);
        setPlain (g, GlitchProcessor::reverseChanceIndex, reverse);
        setPlain (g, GlitchProcessor::pitchChanceIndex, 100.0f);
        setPlain (g, GlitchProcessor::pitchShiftIndex, 12.0f);
        setPlain (g, GlitchProcessor::pitchRampIndex, 0.0f);

        run (g, tone (glitchTestBlock, 1000.0));
        const auto out = run (g, tone (glitchTestBar + 2 * glitchTestStep, 1000.0));

        // The span is twice the length long and is read at twice the speed.
        EXPECT_NEAR (frequencyOf (out, secondBarStepOne + 100, glitchTestStep - 200), 2000.0, 40.0);
        EXPECT_FLOAT_EQ (g.getSpeed(), 2.0f);
        EXPECT_EQ (g.getGrainEnd() - g.getGrainStart(), 2 * glitchTestStep);
        EXPECT_EQ (g.getPlayPosition(), (float) g.getGrainStart()) << "a repeat played forwards ends back at the start";
    }
}

//==============================================================================
TEST (GlitchProcessor, ATempoChangeResizesAndClearsTheHistory)
{
    GlitchSharedHold hold;
    FactoryEffect e (11, glitchTestRate, glitchTestBlock);
    auto& g = glitchOf (e);

    run (g, noiseInput (20 * glitchTestBlock, 5));
    EXPECT_EQ (g.getHistoryLength(), 2 * glitchTestBar);

    // The overview follows what was written: noise of RMS 1 / sqrt 12 in the
    // first 10000 samples, nothing beyond.
    const double history = 2.0 * glitchTestBar;
    EXPECT_NEAR (g.getOverview().getLevel (0.0, 10000.0 / history), 1.0 / std::sqrt (12.0), 0.01);
    EXPECT_EQ (g.getOverview().getLevel (11000.0 / history, 1.0), 0.0f);

    // A slower tempo, down to the longest bar, takes storage reserved at
    // prepare: the audio thread allocates nothing for it.
    juce::AudioBuffer<float> block (2, glitchTestBlock);
    juce::MidiBuffer midi;

    auto allocationsOfOneBlock = [&]
    {
        block.clear();
        ScopedAllocationCounter counter (true);
        g.processBlock (block, midi);
        return counter.allocations();
    };

    hold.setTransport (100.0, 4, true);
    EXPECT_EQ (allocationsOfOneBlock(), 0u);

    EXPECT_EQ (g.getHistory().getNumSamples(), 230400);
    EXPECT_EQ (g.getHistoryLength(), 230400);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (g.getHistory().findMinMax (ch, 0, 230400), juce::Range<float>());

    EXPECT_EQ (g.getOverview().getLevel (0.0, 1.0), 0.0f);

    // 1 BPM in 20/4 would be a bar of twenty minutes: bars stop at one minute.
    hold.setTransport (1.0, 20, true);
    EXPECT_EQ (allocationsOfOneBlock(), 0u);
    EXPECT_EQ (g.getHistoryLength(), 2 * 60 * (int) glitchTestRate);

    // The viewer places its lines in the same minute-long bar.
    runOnMessageThread ([&]
                        {
                            StutterViewer viewer (&g);
                            EXPECT_EQ (viewer.readFrame().samplesPerBar, 60.0 * glitchTestRate);
                        });
}

// A bar that shrinks to an eighth while a glitch plays beyond the new history,
// and prepares at other rates during glitches: every position stays inside the
// history and the output stays finite. Run it under AddressSanitizer too.
TEST (GlitchProcessor, GlitchReadsStayInsideAHistoryThatShrinks)
{
    GlitchSharedHold hold;
    FactoryEffect e (11, glitchTestRate, glitchTestBlock);
    auto& g = glitchOf (e);

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        g.chance.setProbability (i, 1.0f);

    setPlain (g, GlitchProcessor::lengthIndex, 1.0f);
    setPlain (g, GlitchProcessor::repeatsIndex, 16.0f);
    setPlain (g, GlitchProcessor::reverseChanceIndex, 50.0f);
    setPlain (g, GlitchProcessor::pitchChanceIndex, 50.0f);
    setPlain (g, GlitchProcessor::pitchShiftIndex, 7.0f);

    auto expectInside = [&] (const char* when)
    {
        const int length = g.getHistoryLength();
        EXPECT_EQ (length, g.getHistory().getNumSamples()) << when;
        EXPECT_GE (g.getPlayPosition(), 0.0f) << when;
        EXPECT_LT (g.getPlayPosition(), (float) length) << when;
        EXPECT_GE (g.getGrainStart(), 0) << when;
        EXPECT_LT (g.getGrainStart(), length) << when;
        EXPECT_GE (g.getGrainEnd(), 0) << when;
        EXPECT_LT (g.getGrainEnd(), length) << when;
        EXPECT_GE (g.getHistoryWritePosition(), 0) << when;
        EXPECT_LT (g.getHistoryWritePosition(), length) << when;
    };

    auto runChecked = [&] (int blocks, const char* when)
    {
        const auto input = noiseInput (glitchTestBlock, 6);
        juce::AudioBuffer<float> block (2, glitchTestBlock);
        juce::MidiBuffer midi;
        bool finite = true;

        for (int b = 0; b < blocks; ++b)
        {
            block.makeCopyOf (input, true);
            g.processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < glitchTestBlock; ++i)
                    finite = finite && std::isfinite (block.getSample (ch, i));
        }

        EXPECT_TRUE (finite) << when;
        expectInside (when);
    };

    // 8/4 at 60 BPM: a bar of 384000 samples; play into its second half.
    hold.setTransport (60.0, 8, true);
    runChecked (1200, "in the long bar");
    ASSERT_NE (g.chance.getCurrentStep(), -1);
    ASSERT_GT (g.getPlayPosition(), 48000.0f);

    // No new glitch from here: the one playing goes on in the shorter history.
    const auto chances = [&]
    {
        std::vector<float> p;

        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            p.push_back (g.chance.getProbability (i));

        return p;
    }();

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        g.chance.setProbability (i, 0.0f);

    // 2/4 at 240 BPM: 24000 samples, a history of 48000.
    hold.setTransport (240.0, 2, true);
    runChecked (1, "right after the bar shrank");
    EXPECT_EQ (g.getHistoryLength(), 48000);
    EXPECT_NE (g.chance.getCurrentStep(), -1);
    runChecked (300, "in the short bar");

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        g.chance.setProbability (i, chances[(size_t) i]);

    // A prepare at 96 kHz, a glitch, then a prepare at 44.1 kHz.
    hold.setTransport (120.0, 4, true);
    runOnMessageThread ([&]
                        {
                            hold.shared->sampleRate = 96000.0;
                            g.prepareToPlay (96000.0, glitchTestBlock);
                        });
    runChecked (700, "at 96 kHz");
    ASSERT_NE (g.chance.getCurrentStep(), -1);

    runOnMessageThread ([&]
                        {
                            hold.shared->sampleRate = 44100.0;
                            g.prepareToPlay (44100.0, glitchTestBlock);
                        });
    runChecked (1, "right after the prepare at 44.1 kHz");
    runChecked (400, "at 44.1 kHz");
}

// A NaN recorded during a glitch would be replayed for two bars: the block
// that carries one resets the effect, and the next blocks are clean.
TEST (GlitchProcessor, ANonFiniteBlockClearsTheHistoryAndEndsTheGlitch)
{
    GlitchSharedHold hold;
    FactoryEffect e (11, glitchTestRate, glitchTestBlock);
    auto& g = glitchOf (e);

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        g.chance.setProbability (i, 1.0f);

    setPlain (g, GlitchProcessor::repeatsIndex, 16.0f);
    run (g, noiseInput (glitchTestBar + 3 * glitchTestStep, 10));
    ASSERT_NE (g.chance.getCurrentStep(), -1);

    auto poisoned = noiseInput (glitchTestBlock, 11);
    poisoned.setSample (0, 7, std::numeric_limits<float>::quiet_NaN());
    poisoned.setSample (1, 9, std::numeric_limits<float>::infinity());
    run (g, poisoned);

    EXPECT_EQ (g.chance.getCurrentStep(), -1);
    EXPECT_EQ (g.getPlayPosition(), 0.0f);
    EXPECT_EQ (g.getGrainStart(), 0);
    EXPECT_EQ (g.getGrainEnd(), 0);
    EXPECT_EQ (g.getRepeatCount(), 0);
    EXPECT_EQ (g.getEnvelopeLevel(), 0.0f);
    EXPECT_EQ (g.getOverview().getLevel (0.0, 1.0), 0.0f);
    EXPECT_EQ (g.getInputLevel (0), 0.0f);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (g.getHistory().findMinMax (ch, 0, g.getHistoryLength()), juce::Range<float>());

    const auto after = run (g, noiseInput (glitchTestBar, 12));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < after.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (after.getSample (ch, i))) << "sample " << i;

    EXPECT_GT (g.getOverview().getLevel (0.0, 1.0), 0.05f);
}

//==============================================================================
TEST (GlitchProcessor, StateKeepsTheChancesThePanAndTheParameterSettings)
{
    GlitchSharedHold hold;
    FactoryEffect original (11, glitchTestRate, glitchTestBlock), restored (11, glitchTestRate, glitchTestBlock);
    auto& a = glitchOf (original);
    auto& b = glitchOf (restored);

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        a.chance.setProbability (i, (float) i / 16.0f);

    setPlain (a, GlitchProcessor::panIndex, -40.0f);
    setPlain (a, GlitchProcessor::lengthIndex, 0.125f);
    setPlain (a, GlitchProcessor::repeatsIndex, 3.0f);
    setPlain (a, GlitchProcessor::pitchShiftIndex, -5.0f);

    const auto saved = saveEffectState (a);
    ASSERT_TRUE (saved.getChildWithName ("AutoFilter").isValid());

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        EXPECT_FLOAT_EQ ((float) saved.getProperty ("prob" + juce::String (i)), (float) i / 16.0f);

    EXPECT_FLOAT_EQ ((float) saved.getChildWithName ("GlitchPan").getProperty ("value", 0.0f), -40.0f)
        << saved.toXmlString();

    // Settings a slider's menu may have changed in the meantime.
    runOnMessageThread ([&]
                        {
                            b.getParameterById (GlitchProcessor::lengthIndex)->setBeatQuantisation (0);
                            b.getParameterById (GlitchProcessor::repeatsIndex)->setRange (1.0f, 4.0f);
                            b.getParameterById (GlitchProcessor::repeatsIndex)->getValueObject()->setWholeNumbers (false);
                            b.getParameterById (GlitchProcessor::pitchShiftIndex)->setPitchQuantisation (1);
                        });

    restoreEffectState (b, saved);

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        EXPECT_FLOAT_EQ (b.chance.getProbability (i), (float) i / 16.0f);

    EXPECT_FLOAT_EQ (b.getParameterById (GlitchProcessor::panIndex)->getPlainValue(), -40.0f);
    EXPECT_FLOAT_EQ (b.node.pan.getPlainValue(), -40.0f);

    auto& length = *b.getParameterById (GlitchProcessor::lengthIndex);
    EXPECT_EQ (length.getUnits(), "meas");
    EXPECT_EQ (length.getValueObject()->getBeatQuantisation(), 3);
    EXPECT_FLOAT_EQ (length.getRangeStart(), 1.0f / 64.0f);
    EXPECT_FLOAT_EQ (length.getPlainValue(), 0.125f);

    auto& repeats = *b.getParameterById (GlitchProcessor::repeatsIndex);
    EXPECT_EQ (repeats.getRangeEnd(), 16.0f);
    EXPECT_TRUE (repeats.getValueObject()->usesWholeNumbers());
    EXPECT_EQ (repeats.getPlainValue(), 3.0f);

    auto& shift = *b.getParameterById (GlitchProcessor::pitchShiftIndex);
    EXPECT_EQ (shift.getUnits(), "semis");
    EXPECT_EQ (shift.getValueObject()->getPitchQuantisation(), 4095);
    EXPECT_FLOAT_EQ (shift.getPlainValue(), -5.0f);
}

TEST (GlitchProcessor, TheTailIsNoneWhileTheSharedRateIsZero)
{
    GlitchSharedHold hold;
    FactoryEffect e (11, glitchTestRate, glitchTestBlock);
    auto& g = glitchOf (e);
    fireAt (g, { 1 });
    run (g, noiseInput (30 * glitchTestBlock, 7));
    ASSERT_GT (g.getTailLengthSeconds(), 0.0);

    hold.shared->sampleRate = 0.0;
    EXPECT_EQ (g.getTailLengthSeconds(), 0.0);
    hold.shared->sampleRate = glitchTestRate;
}

//==============================================================================
// "Filter Mix" 0 gives the unfiltered glitch (as the filter switched off does),
// 100 the filtered one, and a change crosses over in one block.
TEST (GlitchProcessor, FilterMixCrossesBetweenTheUnfilteredAndTheFilteredGlitch)
{
    GlitchSharedHold hold;
    FactoryEffect off (11, glitchTestRate, glitchTestBlock), dry (11, glitchTestRate, glitchTestBlock),
        wet (11, glitchTestRate, glitchTestBlock), moved (11, glitchTestRate, glitchTestBlock);
    auto& gOff = glitchOf (off);
    auto& gDry = glitchOf (dry);
    auto& gWet = glitchOf (wet);
    auto& gMoved = glitchOf (moved);

    for (auto* g : { &gOff, &gDry, &gWet, &gMoved })
    {
        fireAt (*g, { 1, 5, 9, 13 });
        isolateGlitch (*g);
        setPlain (*g, GlitchProcessor::filterEnabledIndex, 1.0f);
        setPlain (*g, GlitchProcessor::filterLfoAmpIndex, 0.0f);
        setPlain (*g, GlitchProcessor::filterFreqIndex, 8000.0f);
    }

    setPlain (gOff, GlitchProcessor::filterEnabledIndex, 0.0f);
    setPlain (gDry, GlitchProcessor::filterMixIndex, 0.0f);
    setPlain (gWet, GlitchProcessor::filterMixIndex, 100.0f);
    setPlain (gMoved, GlitchProcessor::filterMixIndex, 0.0f);

    const auto input = tone (glitchTestBar + 2 * glitchTestStep, 500.0);
    const auto a = run (gOff, input), b = run (gDry, input), c = run (gWet, input);

    // The blocks up to the change, then the block of the change.
    const int change = glitchTestBar + glitchTestStep + 4 * glitchTestBlock;
    juce::AudioBuffer<float> before (2, change), atChange (2, glitchTestBlock);

    for (int ch = 0; ch < 2; ++ch)
    {
        before.copyFrom (ch, 0, input, ch, 0, change);
        atChange.copyFrom (ch, 0, input, ch, change, glitchTestBlock);
    }

    run (gMoved, before);
    gMoved.getParameterById (GlitchProcessor::filterMixIndex)->setNormalisedValue (1.0f, false, 0.0);
    const auto d = run (gMoved, atChange);

    const int from = glitchTestBar + glitchTestStep - glitchTestBlock;
    EXPECT_GT (rmsOf (b, 0, from, glitchTestStep), 0.1f);
    EXPECT_LT (rmsOf (c, 0, from + 1000, glitchTestStep - 1000), 0.3f * rmsOf (b, 0, from + 1000, glitchTestStep - 1000))
        << "a band-pass at 8 kHz takes most of a 500 Hz glitch away";

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "sample " << i;

    for (int i = 0; i < glitchTestBlock; ++i)
    {
        const float r = (float) i / glitchTestBlock;
        const float expected = b.getSample (0, change + i) * (1.0f - r) + c.getSample (0, change + i) * r;
        ASSERT_NEAR (d.getSample (0, i), expected, 1.0e-5f) << "sample " << i;
    }
}

//==============================================================================
// A pitched, reversing glitch with the filter sweeping, through repeats, new
// hits and tails: nothing allocates, the level overview included.
TEST (GlitchProcessor, SteadyBlocksOfAGlitchDoNotAllocate)
{
    GlitchSharedHold hold;
    FactoryEffect e (11, glitchTestRate, 512);
    auto& g = glitchOf (e);

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        g.chance.setProbability (i, i % 2 == 0 ? 1.0f : 0.5f);

    setPlain (g, GlitchProcessor::lengthIndex, 1.0f / 32.0f);
    setPlain (g, GlitchProcessor::reverseChanceIndex, 50.0f);
    setPlain (g, GlitchProcessor::pitchChanceIndex, 50.0f);
    setPlain (g, GlitchProcessor::pitchShiftIndex, 5.0f);
    setPlain (g, GlitchProcessor::filterLfoAmpIndex, 80.0f);

    const auto input = noiseInput (512, 9);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    auto runBlocks = [&] (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            block.makeCopyOf (input, true);
            g.processBlock (block, midi);
        }
    };

    runBlocks (20);

    ScopedAllocationCounter counter (true);
    runBlocks (600); // more than three bars
    EXPECT_EQ (counter.allocations(), 0u);
}

// The history holds two of the longest bars a tempo may ask for (a minute
// each): megabytes an effect takes on every load and frees when it goes. It
// comes from the system's pages, never from the heap, which would keep such
// blocks for itself once one is freed.
TEST (GlitchProcessor, TheHistoryTakesNothingFromTheHeap)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator replaces the heap measured here";
#endif
    GlitchSharedHold hold;
    const auto heapInUse = []
    {
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const auto before = heapInUse();
    FactoryEffect e (11, glitchTestRate, glitchTestBlock);
    const auto history = (std::size_t) glitchOf (e).getHistory().getNumChannels() * sizeof (float) * 2 * 60 * (std::size_t) glitchTestRate;

    EXPECT_EQ (glitchOf (e).getHistoryLength(), 2 * glitchTestBar);
    EXPECT_LT (heapInUse(), before + history / 4);

    // A tempo change within the reserved storage keeps to it.
    hold.setTransport (60.0, 4, true);
    run (glitchOf (e), tone (glitchTestBlock, 440.0));
    EXPECT_EQ (glitchOf (e).getHistoryLength(), 4 * glitchTestBar);
    EXPECT_LT (heapInUse(), before + history / 4);
}
} // namespace
