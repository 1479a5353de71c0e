/*
 * Checks a flanger whose delay is swept by an LFO and whose feedback time and ring lengths follow
 * the tempo. The audio tests send impulses, ramps and sines through a fresh effect and compare
 * positions and values with figures worked out for 48 kHz and 120 bpm, where a bar is 96000
 * samples. Tempo is shared state outside the effect, picked up while it processes blocks. Other
 * tests cover the display feed, the saved LFO state, recovery after a NaN, and block processing
 * that must not allocate, even when the tempo drops.
 */
#include "effects/modulation/FlangerProcessor.h"
#include "effects/modulation/ModulatedDelayEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace testing_support;
using Flanger = ModulatedDelayEffect<FlangerProcessor>;

constexpr int flangerCode = FlangerProcessor::flangerTypeCode;

// Searches depth first below "tree" and stops at the first hit. The type of "tree" itself is not
// tested, and a tree without children gives false.
bool flangerHasDescendant (const juce::ValueTree& tree, const juce::Identifier& name)
{
    for (const auto& child : tree)
        if (child.hasType (name) || flangerHasDescendant (child, name))
            return true;

    return false;
}

TEST (FlangerProcessor, IdentityAndParameters)
{
    Flanger f (flangerCode);
    ASSERT_NE (f.effect, nullptr);
    EXPECT_EQ (f.effect->getName(), "Flanger");
    EXPECT_EQ (f.effect->typeCode, 8);
    ASSERT_EQ (f.effect->getParameterCount(), 6);

    struct Row
    {
        int index;
        const char* name;
        const char* id;
        const char* units;
        float start, end, value;
    };

    const Row rows[] = {
        { FlangerProcessor::mixIndex, "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f },
        { FlangerProcessor::depthIndex, "Depth", "Amp", "ms", 0.025f, 10.0f, 8.0f },
        { FlangerProcessor::feedbackIndex, "Feedback", "Feedback", "%", 0.0f, 50.0f, 5.0f },
        { FlangerProcessor::freqIndex, "Freq", "Freq", "meas", 1.0f / 64.0f, 4.0f, 1.0f },
        { FlangerProcessor::warpIndex, "Warp", "Warp", "%", -100.0f, 100.0f, 0.0f },
        { FlangerProcessor::spreadIndex, "Spread", "Spread", "%", 0.0f, 200.0f, 150.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& p = f.param (row.index);
        EXPECT_EQ (p.getName (100), row.name);
        EXPECT_EQ (p.getParameterID(), row.id);
        EXPECT_EQ (p.getUnits(), row.units);
        EXPECT_NEAR (p.getCurrentRangeStart(), row.start, 1.0e-6f);
        EXPECT_NEAR (p.getCurrentRangeEnd(), row.end, 1.0e-6f);
        EXPECT_NEAR (p.getPlainValue(), row.value, 1.0e-4f);
    }

    // "Freq" is tempo-synced with half a measure in the middle of the control.
    auto& freq = f.param (FlangerProcessor::freqIndex);
    EXPECT_TRUE (freq.getValueObject()->isTempoMode());
    EXPECT_EQ (freq.getValueObject()->getBeatQuantisation(), 5);
    // A linear control from 1/64 to 4 would read about 2 in its middle; the skew brings that down
    // to 0.5.
    EXPECT_NEAR (freq.copyRange().convertFrom0to1 (0.5f), 0.5f, 1.0e-4f);

    // "Spread" opens at 150 but resets to 100.
    EXPECT_NEAR (f.param (FlangerProcessor::spreadIndex).getDefaultProportion(), 0.5f, 1.0e-6f);

    // The proxies are the LFO's values.
    EXPECT_EQ (f.param (FlangerProcessor::depthIndex).getValueObject(),
               f.effect->lfo.getParameterById (WaveGenProcessor::ampIndex)->getValueObject());
}

TEST (FlangerProcessor, ShallowDepthIsTheInputPlusItsCopyOneAndAFifthSamplesLater)
{
    Flanger f (flangerCode);
    // 0.025 ms is 1.2 samples, so the copy falls between two samples and its 0.7 is split: 0.8 *
    // 0.7 = 0.56 arrives one sample later and 0.2 * 0.7 = 0.14 two later.
    f.set (FlangerProcessor::depthIndex, 0.025f);
    f.set (FlangerProcessor::feedbackIndex, 0.0f);
    f.set (FlangerProcessor::spreadIndex, 100.0f);
    // Lets the changed settings settle on silence, so the impulse meets a steady delay.
    f.run (silence (512));

    const auto out = f.run (impulseAt (512, 100));

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE ("channel " + std::to_string (c));
        EXPECT_NEAR (out.getSample (c, 100), 0.7f, 1.0e-5f);
        EXPECT_NEAR (out.getSample (c, 101), 0.56f, 1.0e-5f);
        EXPECT_NEAR (out.getSample (c, 102), 0.14f, 1.0e-5f);
        EXPECT_NEAR (out.getSample (c, 99), 0.0f, 1.0e-5f);
        EXPECT_NEAR (out.getSample (c, 103), 0.0f, 1.0e-5f);
    }
}

TEST (FlangerProcessor, TheSweepSpansTheDepthAndTheChannelsRunAgainstEachOther)
{
    Flanger f (flangerCode);
    // Feedback would add older copies of the ramp, and a spread other than 100 % would mix the
    // channels; either way a wet value would no longer stand for one delay.
    f.set (FlangerProcessor::feedbackIndex, 0.0f);
    f.set (FlangerProcessor::spreadIndex, 100.0f);

    // 8 ms = 384 samples; one LFO cycle of 0.5 Hz is 96000 samples.
    constexpr int length = 120 * 1024;
    const auto input = slowRamp (length);
    const auto out = f.run (input);

    constexpr int from = 4096; // past the first glide from no delay
    // Leaves 118784 samples, more than one whole cycle, so the sweep passes both of its ends.
    const int n = length - from;
    std::vector<float> wet[2];

    for (int c = 0; c < 2; ++c)
        for (int i = from; i < length; ++i)
            wet[c].push_back ((out.getSample (c, i) - 0.7f * input.getSample (c, i)) / 0.7f);

    const auto left = delaysOf (wet[0].data(), from, n);
    const auto right = delaysOf (wet[1].data(), from, n);

    // About 217.4 samples, so the delay runs between about 166.6 and 601.4.
    const double swing = 384.0 * 0.708 * 0.7995;
    const auto [lo, hi] = std::minmax_element (left.begin(), left.end());
    EXPECT_GE (*lo, 384.0 - swing - 1.0);
    EXPECT_LE (*hi, 384.0 + swing + 1.0);
    EXPECT_NEAR (*lo, 384.0 - swing, 0.02 * swing) << "the sweep reaches its short end";
    EXPECT_NEAR (*hi, 384.0 + swing, 0.02 * swing) << "the sweep reaches its long end";

    // The channels mirror each other about 384, so their delays add up to 2 * 384 = 768 at any
    // moment. Steps of 97 keep the check short yet spread over the cycle.
    for (size_t i = 0; i < left.size(); i += 97)
        ASSERT_NEAR (left[i] + right[i], 768.0, 0.1) << "sample " << from + (int) i;
}

TEST (FlangerProcessor, FeedbackReturnsASixteenthOfABarLaterAndTheRingsNeverShrink)
{
    Flanger f (flangerCode);
    f.set (FlangerProcessor::depthIndex, 0.025f);
    f.set (FlangerProcessor::feedbackIndex, 50.0f);
    f.run (silence (512));

    // Gives the distance from the impulse to its first return through the feedback. The search
    // starts 10 samples after the impulse, past the dry sample and the direct copy right behind
    // it.
    auto firstReturn = [&f]
    {
        const auto out = f.run (impulseAt (40000, 10));
        return firstAbove (out, 10 + 10) - 10;
    };

    // Thirty trips round the longest feedback path used here let old echoes fade, so none is taken
    // for the next return.
    auto settle = [&f] { f.run (silence (30 * 12000)); };

    EXPECT_EQ (firstReturn(), 6001) << "the delayed tap at 1.2 samples, back 6000 later";
    // At 120 bpm a bar of 2 s is 96000 samples and a sixteenth of it 6000. At 60 bpm both double,
    // to 192000 and 12000.
    EXPECT_EQ (f.effect->getFeedbackRingLength(), 6000);
    EXPECT_EQ (f.effect->getDelayRingLength(), 96000);

    settle();
    setSharedTempo (60.0);
    // One stretch at the new tempo lets the rings grow before the impulse is timed.
    f.run (silence (512));
    EXPECT_EQ (firstReturn(), 12001);
    EXPECT_EQ (f.effect->getDelayRingLength(), 192000);

    settle();
    setSharedTempo (120.0);
    f.run (silence (512));
    EXPECT_EQ (firstReturn(), 12001) << "a faster tempo keeps the longer rings";
    EXPECT_EQ (f.effect->getFeedbackRingLength(), 12000);
}

TEST (FlangerProcessor, SpreadScalesTheSideOfTheDelayedSignal)
{
    // Left and right inputs differ, so the delayed signal has a side.
    const auto input = makeBuffer (2, 8192, [] (int c, int i) { return (float) std::sin (0.01 * i * (c + 1)); });

    // A new flanger for each spread starts from empty rings and the same LFO position, so the
    // three results can be compared sample by sample. Only the dry part is taken off; the 0.7 gain
    // stays in all of them and so cancels out of the comparison.
    auto wetOf = [&input] (float spread)
    {
        Flanger f (flangerCode);
        f.set (FlangerProcessor::feedbackIndex, 0.0f);
        f.set (FlangerProcessor::spreadIndex, spread);
        auto out = f.run (input);

        for (int c = 0; c < 2; ++c)
            out.addFrom (c, 0, input, c, 0, input.getNumSamples(), -0.7f);

        return out;
    };

    const auto unchanged = wetOf (100.0f), mono = wetOf (0.0f), wide = wetOf (200.0f);

    for (int i = 1024; i < 8192; ++i)
    {
        const double l = unchanged.getSample (0, i), r = unchanged.getSample (1, i);
        // With l 0.2 and r 0.6, mid is 0.4 and side 0.2. A spread of 0 drops the side and leaves
        // 0.4 in both channels; 200 doubles it and gives 0.0 and 0.8.
        const double mid = 0.5 * (l + r), side = 0.5 * (r - l);
        ASSERT_NEAR (mono.getSample (0, i), mid, 1.0e-5);
        ASSERT_NEAR (mono.getSample (1, i), mid, 1.0e-5);
        ASSERT_NEAR (wide.getSample (0, i), mid - 2.0 * side, 1.0e-5);
        ASSERT_NEAR (wide.getSample (1, i), mid + 2.0 * side, 1.0e-5);
    }
}

TEST (FlangerProcessor, DisplayFeedTakesEveryTenthDelayedSample)
{
    Flanger f (flangerCode);
    auto& left = f.effect->displayFifos[0];
    auto& right = f.effect->displayFifos[1];
    EXPECT_EQ (left.getTotalSize(), 1000);
    EXPECT_EQ (right.getTotalSize(), 1000);

    // From phase 0, 512 / 10 rounds down to 51 values. The phase then stands at 512 mod 10 = 2,
    // and 11 samples later at 3, which the next two runs build on.
    f.run (silence (512));
    EXPECT_EQ (left.getNumReady(), 51);
    EXPECT_EQ (right.getNumReady(), 51);

    f.run (silence (11), 11); // phase 2: 11 samples hold none of 2, 12, ...
    EXPECT_EQ (left.getNumReady(), 51);

    f.run (silence (17), 17); // phase 3: (17 - 3) / 10 = 1 of 3 and 13
    EXPECT_EQ (left.getNumReady(), 52);
}

TEST (FlangerProcessor, OneChannelBlocksTouchChannelZeroOnly)
{
    Flanger f (flangerCode);
    f.run (silence (512));

    // The default sweep never gets shorter than about 166 samples, so sample 5 holds the dry part
    // alone, 0.7 * 1.
    const auto mono = impulseAt (512, 5, 1);
    const auto out = f.run (mono);
    EXPECT_EQ (out.getNumChannels(), 1);
    EXPECT_NEAR (out.getSample (0, 5), 0.7f, 1.0e-5f);
}

TEST (FlangerProcessor, SteadyBlocksWithASquareLfoAllocateNothing)
{
    Flanger f (flangerCode);
    f.effect->lfo.generator.setWaveType (WaveGenerator::square);
    f.set (FlangerProcessor::freqIndex, 1.0f / 64.0f); // 32 Hz: a step every 750 samples
    const auto input = makeBuffer (2, 512, [] (int c, int i) { return 0.3f * (float) std::sin (0.05 * i + c); });

    // Whatever is set up on first use falls into these blocks, before the count. The 50 counted
    // blocks then hold 25600 samples, about 34 steps of the square wave, so the steps themselves
    // are covered.
    for (int b = 0; b < 20; ++b)
        f.run (input);

    EXPECT_EQ (f.allocationsOfBlocks (input, 50), 0u);
}

TEST (FlangerProcessor, ANonFiniteBlockResetsTheDelayLine)
{
    Flanger f (flangerCode);
    f.set (FlangerProcessor::feedbackIndex, 50.0f);
    // Puts a signal into the delay line and the feedback path, so a reset that missed either would
    // be heard in the silence below.
    f.run (slowRamp (4096));

    auto poisoned = silence (512);
    poisoned.setSample (0, 7, std::numeric_limits<float>::quiet_NaN());
    f.run (poisoned);

    // Two lengths of the 96000-sample ring, time enough for whatever is stored in it to be read.
    // Channel 0, the one that got the NaN, must then be exactly zero.
    const auto after = f.run (silence (96000 * 2));
    EXPECT_EQ (after.getMagnitude (0, 0, after.getNumSamples()), 0.0f) << "nothing of the NaN or the ramp is left";
}

TEST (FlangerProcessor, TheLfoStateRoundTripsAsAChild)
{
    juce::ValueTree state;

    {
        Flanger f (flangerCode);
        f.effect->lfo.generator.setWaveType (WaveGenerator::square);
        state = saveEffectState (*f.effect);
        EXPECT_TRUE (flangerHasDescendant (state, "WaveGenProcessor"));
    }

    Flanger g (flangerCode);
    // A new flanger starts on sine, so the square found after the restore can come only from the
    // state.
    EXPECT_EQ (g.effect->lfo.generator.getWaveType(), WaveGenerator::sine);
    restoreEffectState (*g.effect, state);
    // At once, not later on the member's own load-save thread.
    EXPECT_EQ (g.effect->lfo.generator.getWaveType(), WaveGenerator::square);
}
} // namespace

namespace
{
// The rings reserve the longest bar (a minute) at prepare: no tempo drop, down
// to the slowest a host may give, allocates on the audio thread.
TEST (FlangerProcessor, NoTempoDropAllocates)
{
    Flanger f (flangerCode);
    const auto block = makeBuffer (2, 512, [] (int c, int i) { return 0.3f * (float) std::sin (0.05 * i + c); });
    f.run (block);
    // Shows first that a steady tempo allocates nothing, so a count above 0 in the loop can be
    // laid to the tempo change.
    EXPECT_EQ (f.allocationsOfBlocks (block, 20), 0u);

    // Bars of four beats last 4, 2, 6 and 240 s at these tempos. The rings grow at 60 and 40 bpm,
    // keep their length at 120, and at 1 bpm stop at the limit of 60 s.
    for (const double bpm : { 60.0, 120.0, 40.0, 1.0 })
    {
        // No block runs uncounted after the change: the one in which the rings grow has to be
        // among the 20 that are measured.
        setSharedTempo (bpm);
        EXPECT_EQ (f.allocationsOfBlocks (block, 20), 0u) << bpm << " bpm";
    }

    EXPECT_EQ (f.effect->getDelayRingLength(), 60 * (int) modulationRate) << "a bar of at most a minute";
}
} // namespace
