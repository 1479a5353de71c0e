#include "effects/EffectHarness.h"
#include "effects/time/DelayProcessor.h"
#include "plugin/MySharedData.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
using namespace testing_support;
using P = DelayProcessor;

constexpr double delayTestRate = 48000.0;
constexpr int delayTestBlock = 512;

// 48 kHz, 4/4, playing on the shared clock.
struct DelayRig
{
    explicit DelayRig (double bpm = 120.0, int blockSize = delayTestBlock)
    {
        runOnMessageThread ([&]
                            {
                                shared = MySharedData::getInstance();
                                shared->sampleRate = delayTestRate;
                                juce::AudioPlayHead::PositionInfo p;
                                p.setBpm (bpm);
                                p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
                                p.setPpqPosition (0.0);
                                p.setIsPlaying (true);
                                shared->playHead.setPosition (p);
                            });

        effect = std::make_unique<FactoryEffect> (P::delayTypeCode, delayTestRate, blockSize);
        // Tap 2 stays out of the way: quiet, late and without feedback.
        set (P::tapIndex (1, P::tapGain), -80.0f);
        set (P::tapIndex (1, P::tapTime), 1.0f);
        set (P::tapIndex (1, P::tapFeedback), 0.0f);
    }

    ~DelayRig()
    {
        effect.reset();
        runOnMessageThread ([this] { shared.reset(); });
    }

    P& delay() { return *dynamic_cast<P*> (effect->get()); }

    void set (int index, float plain)
    {
        runOnMessageThread ([&] { delay().getParameterById (index)->setPlainValue (plain); });
    }

    // Runs the input in blocks; beforeBlock (block number) runs before each.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int blockSize = delayTestBlock,
                                  const std::function<void (int)>& beforeBlock = {})
    {
        const int channels = input.getNumChannels();
        juce::AudioBuffer<float> out (channels, input.getNumSamples());
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0, b = 0; start < input.getNumSamples(); start += blockSize, ++b)
        {
            const int n = juce::jmin (blockSize, input.getNumSamples() - start);
            block.setSize (channels, n, false, false, true);

            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, input, ch, start, n);

            if (beforeBlock)
                beforeBlock (b);

            delay().processBlock (block, midi);

            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, start, block, ch, 0, n);
        }

        return out;
    }

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<FactoryEffect> effect;
};

// Impulses of 0.5 on both channels at the given samples.
juce::AudioBuffer<float> delayImpulses (int length, std::initializer_list<int> at, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, length);
    b.clear();

    for (int i : at)
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, i, 0.5f);

    return b;
}

float delayPeak (const juce::AudioBuffer<float>& b, int from, int to)
{
    float m = 0.0f;

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        m = juce::jmax (m, b.getMagnitude (ch, from, to - from));

    return m;
}

// The first sample from `from` on above the given fraction of the output's
// peak over the same span: an echo's onset, leaving the quiet tap 2 out.
int delayOnset (const juce::AudioBuffer<float>& b, int from, float fraction = 0.01f)
{
    const float threshold = fraction * delayPeak (b, from, b.getNumSamples());

    for (int i = from; i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            if (std::abs (b.getSample (ch, i)) > threshold)
                return i;

    return -1;
}

double delayEnergy (const juce::AudioBuffer<float>& b, int ch, int from, int to)
{
    double e = 0.0;

    for (int i = from; i < to; ++i)
        e += (double) b.getSample (ch, i) * b.getSample (ch, i);

    return e;
}

//==============================================================================
TEST (DelayProcessor, IdentityAndParameters)
{
    DelayRig rig;
    auto& d = rig.delay();

    EXPECT_EQ (d.getName(), "Delay");
    EXPECT_EQ (d.typeCode, 4);
    EXPECT_EQ (d.getTailLengthSeconds(), 10.0);
    ASSERT_EQ (d.getParameterCount(), 21);

    const char* ids[] = { "intPlugEnabled", "Wet", "Dry",
                          "Gain1", "Feedback1", "Time1", "Offset1", "Pan1", "Sweep1", "Res1", "LFOF1", "LFOAmt1",
                          "Gain2", "Feedback2", "Time2", "Offset2", "Pan2", "Sweep2", "Res2", "LFOF2", "LFOAmt2" };

    for (int i = 0; i < 21; ++i)
        EXPECT_EQ (d.getParameterById (i)->getIdentifier().toString(), ids[i]) << i;

    EXPECT_EQ (d.getParameterById (P::tapIndex (0, P::tapFreq))->getName (100), "Freq 1");
    EXPECT_EQ (d.getParameterById (P::tapIndex (1, P::tapFreq))->getName (100), "Freq 2");

    // A fresh effect, as the factory makes it (the rig moved tap 2).
    FactoryEffect fresh (P::delayTypeCode, delayTestRate);
    const struct
    {
        int index;
        const char* units;
        float start, end, value, defaultProportion;
    } rows[] = {
        { P::wetIndex, "dB", -80.0f, 0.0f, 0.0f, 0.7f },
        { P::dryIndex, "dB", -80.0f, 0.0f, 0.0f, 1.0f },
        { P::tapIndex (0, P::tapGain), "dB", -80.0f, 0.0f, -10.0f, 74.0f / 80.0f },
        { P::tapIndex (0, P::tapFeedback), "%", 0.0f, 100.0f, 0.5f, 0.0f },
        { P::tapIndex (0, P::tapTime), "meas", 0.0f, 1.0f, 0.5f, 0.25f },
        { P::tapIndex (1, P::tapTime), "meas", 0.0f, 1.0f, 0.25f, 0.25f },
        { P::tapIndex (0, P::tapOffset), "meas", 0.0f, 1.0f, 0.0f, 0.0f },
        { P::tapIndex (0, P::tapPan), "%", -100.0f, 100.0f, 0.0f, 0.5f },
        { P::tapIndex (0, P::tapFreq), "Hz", 20.0f, 20000.0f, 3000.0f, -1.0f },
        { P::tapIndex (1, P::tapFreq), "Hz", 20.0f, 20000.0f, 18000.0f, -1.0f },
        { P::tapIndex (0, P::tapRes), "", 0.1f, 2.0f, 0.5f, -1.0f },
        { P::tapIndex (1, P::tapRes), "", 0.1f, 2.0f, 0.48f, -1.0f },
        { P::tapIndex (0, P::tapLfoFreq), "meas", 1.0f / 64.0f, 2.0f, 1.0f, -1.0f },
    };

    for (const auto& r : rows)
    {
        auto* p = fresh->getParameterById (r.index);
        SCOPED_TRACE (p->getName (100).toStdString());
        EXPECT_EQ (p->getUnits(), r.units);
        EXPECT_NEAR (p->getCurrentRangeStart(), r.start, 1.0e-5f);
        EXPECT_NEAR (p->getCurrentRangeEnd(), r.end, 1.0e-5f);
        EXPECT_NEAR (p->getPlainValue(), r.value, 1.0e-4f * juce::jmax (1.0f, std::abs (r.value)));

        if (r.defaultProportion >= 0.0f)
            EXPECT_NEAR (p->getDefaultProportion(), r.defaultProportion, 1.0e-5f);
    }

    EXPECT_NEAR (fresh->getParameterById (P::wetIndex)->copyRange().skew, 3.0, 1.0e-6);
    EXPECT_NEAR (fresh->getParameterById (P::tapIndex (0, P::tapGain))->copyRange().convertFrom0to1 (0.5f), -12.0f, 0.01f);

    auto& made = *dynamic_cast<P*> (fresh.get());

    for (int t = 0; t < P::numTaps; ++t)
    {
        EXPECT_EQ (made.getTap (t).getFilterType(), 4);
        EXPECT_EQ (made.getTap (t).enabledParam.getPlainValue(), 1.0f);
        EXPECT_FALSE (made.getTap (t).isRoot);
        EXPECT_EQ (made.getParameterById (P::tapIndex (t, P::tapFreq))->getValueObject(), made.getTap (t).freqParam->getValueObject());
    }

    EXPECT_EQ (made.mixParam.getNormalisedValue(), 1.0f);
    EXPECT_EQ (made.getParameterById (P::enabledIndex)->getValueObject(), made.enabledParam.getValueObject());
}

// The times are converted at the first block, at every "Time" change and at
// every tempo: the echo of an impulse comes after exactly delay (+ offset).
TEST (DelayProcessor, EchoesAtTheConvertedTimes)
{
    const struct
    {
        double bpm;
        float time, offset;
        int expected;
    } cases[] = {
        { 120.0, -1.0f, 0.0f, 48000 }, // as made: 1/2 bar
        { 120.0, 0.25f, 0.0f, 24000 },
        { 60.0, 0.25f, 0.0f, 48000 },
        { 120.0, 0.25f, 0.5f, 72000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        DelayRig rig (c.bpm);

        if (c.time > 0.0f)
            rig.set (P::tapIndex (0, P::tapTime), c.time);

        rig.set (P::tapIndex (0, P::tapOffset), c.offset);
        const auto out = rig.run (delayImpulses (c.expected + 4096, { 0 }));
        EXPECT_EQ (delayOnset (out, 1), c.expected);
    }
}

TEST (DelayProcessor, OffsetDelaysOnlyTheFirstEchoAndFeedbackRepeatsAtTheTime)
{
    DelayRig rig;
    rig.set (P::tapIndex (0, P::tapTime), 0.25f);
    rig.set (P::tapIndex (0, P::tapOffset), 0.5f);
    rig.set (P::tapIndex (0, P::tapFeedback), 50.0f);
    rig.set (P::tapIndex (0, P::tapLfoAmount), 0.0f);

    const auto out = rig.run (delayImpulses (130000, { 0 }));
    int from = 1;
    float previous = 0.0f;

    for (int expected : { 72000, 96000, 120000 })
    {
        const int onset = delayOnset (out, from, 0.001f);
        EXPECT_EQ (onset, expected);
        const float level = delayPeak (out, expected, expected + 2000);

        // Each repeat at half the level of the one before.
        if (previous > 0.0f)
            EXPECT_NEAR (level / previous, 0.5f, 0.01f);

        previous = level;
        from = expected + 20000;
        EXPECT_LT (delayPeak (out, expected + 20000, juce::jmin (out.getNumSamples(), expected + 23999)), 1.0e-3f * level);
    }
}

// Pan centre puts both channels at -3 dB, far left 0 dB left and -24 dB right.
TEST (DelayProcessor, EchoIsSummedToMonoAndPanned)
{
    auto render = [] (float pan)
    {
        DelayRig rig;
        rig.set (P::tapIndex (0, P::tapLfoAmount), 0.0f);
        rig.set (P::tapIndex (0, P::tapPan), pan);
        return rig.run (delayImpulses (52000, { 0 }));
    };

    const auto left = render (-100.0f), centre = render (0.0f);
    auto db = [] (double a, double b) { return 10.0 * std::log10 (a / b); };
    const int from = 48000, to = 52000;

    EXPECT_NEAR (db (delayEnergy (centre, 0, from, to), delayEnergy (left, 0, from, to)), -3.0, 0.01);
    EXPECT_NEAR (db (delayEnergy (centre, 1, from, to), delayEnergy (left, 0, from, to)), -3.0, 0.01);
    EXPECT_NEAR (db (delayEnergy (left, 1, from, to), delayEnergy (left, 0, from, to)), -24.0, 0.01);

    // Only one channel in gives the same echo on both: it is summed.
    DelayRig rig;
    rig.set (P::tapIndex (0, P::tapLfoAmount), 0.0f);
    auto oneSide = delayImpulses (52000, { 0 });
    oneSide.clear (1, 0, 52000);
    const auto summed = rig.run (oneSide);
    EXPECT_NEAR (delayEnergy (summed, 0, from, to) * 4.0, delayEnergy (centre, 0, from, to), 1.0e-3 * delayEnergy (centre, 0, from, to));
}

// G = tap gain x wet: 0.0001 still plays, 10^-8 skips the tap.
TEST (DelayProcessor, QuietTapPlaysAndSilentTapIsSkipped)
{
    const struct
    {
        float wet;
        bool plays;
    } cases[] = { { 0.0f, true }, { -80.0f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wet);
        DelayRig rig;
        rig.set (P::tapIndex (0, P::tapGain), -80.0f);
        rig.set (P::wetIndex, c.wet);
        const auto out = rig.run (delayImpulses (50000, { 0 }));
        const float echo = delayPeak (out, 47990, 50000);

        if (c.plays)
            EXPECT_GT (echo, 1.0e-7f);
        else
            EXPECT_EQ (echo, 0.0f);

        EXPECT_EQ (delayPeak (out, 1, 47990), 0.0f);
    }
}

// A block longer than the delay raises the delay to the block length.
TEST (DelayProcessor, BlockLongerThanTheDelayRaisesIt)
{
    DelayRig rig (120.0, 2048);
    rig.set (P::tapIndex (0, P::tapTime), 1.0f / 64.0f); // 1500 samples
    const auto out = rig.run (delayImpulses (8192, { 0 }), 2048);
    EXPECT_EQ (delayOnset (out, 1), 2048);
}

// A "Time" change at block 100 fades the old read out and the new one in over
// that block: an echo at sample j of it comes at (1 - j / 512) of its level
// from the old read, at j / 512 from the new one.
TEST (DelayProcessor, TimeChangeCrossfadesOverOneBlock)
{
    constexpr int changeBlock = 100, at = changeBlock * delayTestBlock;

    const struct
    {
        int impulse, index;
        float changedFrom, changedTo, reference;
        double expectedRatio;
    } cases[] = {
        { at - 48000 + 100, 100, 0.5f, 0.25f, 0.5f, 1.0 - 100.0 / 512.0 },  // the old read fading out
        { at - 24000 + 300, 300, 0.5f, 0.25f, 0.25f, 300.0 / 512.0 },       // the new read fading in
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        auto render = [&] (bool change)
        {
            DelayRig rig;
            rig.set (P::tapIndex (0, P::tapLfoAmount), 0.0f);
            rig.set (P::tapIndex (0, P::tapTime), change ? c.changedFrom : c.reference);
            return rig.run (delayImpulses (at + delayTestBlock, { c.impulse }), delayTestBlock,
                            [&] (int b)
                            {
                                if (change && b == changeBlock)
                                    rig.set (P::tapIndex (0, P::tapTime), c.changedTo);
                            });
        };

        const auto changed = render (true), reference = render (false);
        const float expected = reference.getSample (0, at + c.index);
        ASSERT_GT (std::abs (expected), 1.0e-4f);
        EXPECT_NEAR (changed.getSample (0, at + c.index) / expected, c.expectedRatio, 1.0e-3);
        EXPECT_EQ (delayPeak (changed, c.impulse + 1, at), 0.0f) << "no echo before the changed block";
    }
}

// The transport stopping and starting again between two blocks clears the
// lines, as does a prepare before a playing block (a host that stops calling
// while stopped, then prepares for a bounce); blocks that keep coming while it
// plays or stays stopped (live input) keep the echoes, however long they took.
TEST (DelayProcessor, ATransportThatStartsAgainClearsTheLines)
{
    const struct
    {
        const char* name;
        bool stopAt10, startAt12;
        bool echoes;
        bool prepareAt12 = false;
    } cases[] = {
        { "playing throughout", false, false, true },
        { "stopped from block 10 on", true, false, true },
        { "stopped at 10, playing again at 12", true, true, false },
        { "playing throughout, prepared again at 12", false, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayRig rig;
        const auto out = rig.run (delayImpulses (50000, { 0 }), delayTestBlock,
                                  [&] (int b)
                                  {
                                      if (b == 12 && c.prepareAt12)
                                          runOnMessageThread ([&] { rig.delay().prepareToPlay (delayTestRate, delayTestBlock); });

                                      auto p = rig.shared->playHead.getStoredPosition();

                                      if (b == 10 && c.stopAt10)
                                          p.setIsPlaying (false);
                                      else if (b == 12 && c.startAt12)
                                          p.setIsPlaying (true);
                                      else
                                          return;

                                      rig.shared->playHead.setPosition (p);
                                  });

        EXPECT_EQ (delayPeak (out, 47990, 50000) > 1.0e-3f, c.echoes);
    }
}

// A NaN in channel 0, or +Inf in channel 1 alone: lines, work buffers and the
// block are cleared, the next block is finite, and no echo of before returns.
TEST (DelayProcessor, NonFiniteBlockClearsEverything)
{
    const struct
    {
        int channel;
        float value;
    } cases[] = { { 0, std::numeric_limits<float>::quiet_NaN() }, { 1, std::numeric_limits<float>::infinity() } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channel);
        DelayRig rig;
        rig.set (P::tapIndex (0, P::tapFeedback), 50.0f);
        auto input = delayImpulses (50000, { 0 });
        constexpr int poisonedBlock = 20;
        input.setSample (c.channel, poisonedBlock * delayTestBlock + 10, c.value);

        juce::AudioBuffer<float> work0, work1;
        const auto out = rig.run (input, delayTestBlock,
                                  [&] (int b)
                                  {
                                      if (b == poisonedBlock + 1)
                                      {
                                          work0.makeCopyOf (rig.delay().getTap (0).work);
                                          work1.makeCopyOf (rig.delay().getTap (1).work);
                                      }
                                  });

        EXPECT_EQ (delayPeak (out, poisonedBlock * delayTestBlock, (poisonedBlock + 1) * delayTestBlock), 0.0f);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = (poisonedBlock + 1) * delayTestBlock; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));

        EXPECT_EQ (delayPeak (work0, 0, work0.getNumSamples()), 0.0f);
        EXPECT_EQ (delayPeak (work1, 0, work1.getNumSamples()), 0.0f);
        EXPECT_EQ (delayPeak (out, 47990, 50000), 0.0f) << "the echo of before came back";

        // The lines are whole again: a new impulse echoes.
        const auto after = rig.run (delayImpulses (50000, { 0 }));
        EXPECT_GT (delayPeak (after, 47990, 50000), 1.0e-3f);
    }
}

// At 20 BPM a bar is 576000 samples and the line 480000: an offset of a bar
// is held to what the line holds, and the echoes then keep their spacing.
TEST (DelayProcessor, DelayAndOffsetStayInsideTheLine)
{
    DelayRig rig (20.0);
    rig.set (P::tapIndex (0, P::tapTime), 0.5f);
    rig.set (P::tapIndex (0, P::tapOffset), 1.0f);
    rig.set (P::tapIndex (0, P::tapFeedback), 50.0f);
    rig.set (P::tapIndex (0, P::tapLfoAmount), 0.0f);
    rig.set (P::tapIndex (1, P::tapGain), -80.0f);
    rig.set (P::wetIndex, 0.0f);

    const auto out = rig.run (delayImpulses (1060000, { 0 }));
    const int first = 479488; // line - block

    EXPECT_EQ (delayOnset (out, 1, 0.001f), first);
    EXPECT_EQ (delayOnset (out, first + 20000, 0.01f), first + 288000);
    EXPECT_EQ (delayOnset (out, first + 288000 + 20000, 0.05f), first + 2 * 288000);
}

// A mono block replaces what the right channel of the line held: a right
// channel heard once echoes once, and is not read again a line later.
TEST (DelayProcessor, MonoBlocksLeaveNoOldRightChannelBehind)
{
    DelayRig rig;
    rig.set (P::tapIndex (0, P::tapFeedback), 0.0f);
    auto right = delayImpulses (delayTestBlock, { 0 });
    right.clear (0, 0, delayTestBlock);
    rig.run (right);

    const int lineLength = 480000;
    const auto out = rig.run (delayImpulses (lineLength + 50000, {}, 1));
    EXPECT_GT (delayPeak (out, 47000, 49000), 1.0e-3f);
    EXPECT_EQ (delayPeak (out, lineLength + 40000, out.getNumSamples()), 0.0f);
}

// Steady blocks allocate nothing, the C library's malloc included: not with
// MIDI coming in, delays changing and crossfading every block, both taps
// feeding back, a tempo change, nor a block that trips the guard.
TEST (DelayProcessor, SteadyBlocksDoNotAllocate)
{
    DelayRig rig;
    auto& d = rig.delay();

    for (int t = 0; t < P::numTaps; ++t)
    {
        rig.set (P::tapIndex (t, P::tapGain), -6.0f);
        rig.set (P::tapIndex (t, P::tapFeedback), 60.0f);
    }

    juce::AudioBuffer<float> block (2, delayTestBlock);
    juce::MidiBuffer midi;
    juce::Random random (5);

    auto fill = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < delayTestBlock; ++i)
                block.setSample (ch, i, random.nextFloat() - 0.5f);
    };

    for (int b = 0; b < 20; ++b)
    {
        fill();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
        d.processBlock (block, midi);
    }

    ScopedAllocationCounter counter (true);

    for (int b = 0; b < 200; ++b)
    {
        fill();

        if (b == 100)
            block.setSample (1, 7, std::numeric_limits<float>::infinity());

        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
        d.getParameterById (P::tapIndex (b % 2, P::tapTime))->setNormalisedValue (random.nextFloat(), false, 0.0);
        d.getParameterById (P::tapIndex (1 - b % 2, P::tapOffset))->setNormalisedValue (random.nextFloat(), false, 0.0);

        if (b == 150)
        {
            juce::AudioPlayHead::PositionInfo p;
            p.setBpm (97.0);
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
            p.setIsPlaying (true);
            rig.shared->playHead.setPosition (p);
        }

        d.processBlock (block, midi);
    }

    EXPECT_EQ (counter.allocations(), 0u);
}

// A legacy "Mix" child sets "Wet" and records it as "wet"; a "Wet" range
// from before the dB levels is made -80..0 dB again, "Dry" with it.
TEST (DelayProcessor, LegacyStatesLoad)
{
    DelayRig rig;
    auto& d = rig.delay();

    juce::ValueTree legacy ("state");
    legacy.appendChild (juce::ValueTree ("Mix").setProperty ("value", 50.0, nullptr), nullptr);
    runOnMessageThread ([&] { d.loadExtraState (legacy); });
    waitFor ([&] { return ! d.isLoadingState(); }, 10000);

    auto* wet = d.getParameterById (P::wetIndex);
    EXPECT_NEAR (wet->getNormalisedValue(), 0.5f, 1.0e-4f);
    ASSERT_TRUE (legacy.getChildWithName ("wet").isValid());
    EXPECT_NEAR ((float) legacy.getChildWithName ("wet")["value"], wet->getPlainValue(), 1.0e-4f);

    runOnMessageThread ([&]
                        {
                            wet->getValueObject()->setRange (0.0f, 100.0f);
                            wet->getValueObject()->setCurrentRange (0.0f, 100.0f);
                            wet->setUnits ("%");
                            d.loadExtraState (juce::ValueTree ("state"));
                        });
    waitFor ([&] { return ! d.isLoadingState(); }, 10000);

    for (int index : { (int) P::wetIndex, (int) P::dryIndex })
    {
        auto* p = d.getParameterById (index);
        EXPECT_EQ (p->getCurrentRangeStart(), -80.0f);
        EXPECT_EQ (p->getCurrentRangeEnd(), 0.0f);
        EXPECT_EQ (p->getUnits(), "dB");
    }

    EXPECT_EQ (d.mixParam.getNormalisedValue(), 1.0f);
}

// The state holds each tap's filter; a restored delay echoes at its restored "Time".
TEST (DelayProcessor, StateKeepsTheTapsAndTheTimes)
{
    juce::ValueTree saved;

    {
        DelayRig rig;
        rig.set (P::tapIndex (0, P::tapTime), 0.25f);
        runOnMessageThread ([&] { rig.delay().getTap (1).setFilterType (2); });
        saved = saveEffectState (rig.delay());
    }

    const auto node = saved.getChildWithName (saved.getType()).isValid() ? saved.getChildWithName (saved.getType()) : saved;
    EXPECT_TRUE (node.getChildWithName ("filter0").isValid()) << node.toXmlString();
    EXPECT_TRUE (node.getChildWithName ("filter1").isValid());

    DelayRig restored;
    restoreEffectState (restored.delay(), saved);
    EXPECT_EQ (restored.delay().getTap (1).getFilterType(), 2);

    const auto out = restored.run (delayImpulses (30000, { 0 }));
    EXPECT_EQ (delayOnset (out, 1), 24000);
}
} // namespace
