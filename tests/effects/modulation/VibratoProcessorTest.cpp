/*
 * Checks a delay modulated by an LFO, with a separate feedback ring whose length is a sixteenth of
 * a bar. Tests set parameters and shared tempo, run some silence where a settled start matters,
 * then send in impulses, ramps or sines and look at when and how the sound returns. Ring lengths
 * are read after a run, since a tempo change is taken up while processing. The delay ring holds
 * one bar and both lengths follow the tempo.
 */
#include "effects/modulation/ModulatedDelayEffects.h"
#include "effects/modulation/VibratoProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
using Vibrato = ModulatedDelayEffect<VibratoProcessor>;

constexpr int vibratoCode = VibratoProcessor::vibratoTypeCode;

TEST (VibratoProcessor, IdentityAndParameters)
{
    Vibrato f (vibratoCode);
    ASSERT_NE (f.effect, nullptr);
    EXPECT_EQ (f.effect->getName(), "Vibrato");
    EXPECT_EQ (f.effect->typeCode, 35);
    ASSERT_EQ (f.effect->getParameterCount(), 6);

    struct Row
    {
        int index;
        const char* name;
        const char* id;
        const char* units;
        float start, end, value;
    };

    // Skew is the one row whose identifier, Warp, differs from its shown name.
    const Row rows[] = {
        { VibratoProcessor::mixIndex, "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f },
        { VibratoProcessor::depthIndex, "Depth", "Depth", "ms", 0.05f, 10.0f, 5.0f },
        { VibratoProcessor::feedbackIndex, "Feedback", "Feedback", "%", 0.0f, 50.0f, 5.0f },
        { VibratoProcessor::freqIndex, "Freq", "Freq", "meas", 1.0f / 64.0f, 2.0f, 0.25f },
        { VibratoProcessor::skewIndex, "Skew", "Warp", "%", -100.0f, 100.0f, 0.0f },
        { VibratoProcessor::spreadIndex, "Spread", "Spread", "%", 0.0f, 200.0f, 150.0f },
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

    // The tempo range is linear.
    EXPECT_NEAR (f.param (VibratoProcessor::freqIndex).copyRange().convertFrom0to1 (0.5f), (1.0f / 64.0f + 2.0f) / 2.0f, 1.0e-4f);
    // The LFO gives both channels one common sweep, so the stereo width tested below comes from
    // the spread.
    EXPECT_FALSE (f.effect->lfo.generator.isStereo());
}

TEST (VibratoProcessor, TheOutputHoldsOnlyTheDelayedSignal)
{
    Vibrato f (vibratoCode);
    // Without feedback the impulse returns once, and with Mix at its default of 100% no dry sound
    // covers it.
    f.set (VibratoProcessor::feedbackIndex, 0.0f);
    f.run (silence (512));

    const auto out = f.run (impulseAt (2048, 100));

    // 5 ms = 240 samples, swinging by at most 0.708 of that either way.
    for (int c = 0; c < 2; ++c)
    {
        // 0.708 of 240 is about 170, so the impulse can come back at sample 170 at the earliest;
        // stopping at 169 leaves a sample to spare. The comparison is exact because nothing else
        // may sound before it.
        for (int i = 0; i < 100 + 240 - 171; ++i)
            ASSERT_EQ (out.getSample (c, i), 0.0f) << "channel " << c << " sample " << i;

        // Searches samples 160 to 639, which include the latest possible return at about 100 + 240
        // + 170 = 510.
        EXPECT_GT (out.getMagnitude (c, 100 + 60, 480), 0.3f) << "the impulse comes back delayed";
    }
}

// A mono block has no side: the spread leaves its channel alone rather than
// mix in the ring's other channel, silent or left from an earlier stereo block.
TEST (VibratoProcessor, AMonoBlockGetsTheLeftDelayedSignalAndFeedsTheLeftScopeOnly)
{
    Vibrato stereo (vibratoCode), mono (vibratoCode);
    // The channels differ in phase, so there is a real side signal that a wrongly applied spread
    // would mix in.
    const auto input = makeBuffer (2, 4096, [] (int c, int i) { return (float) std::sin (0.02 * i + c); });
    juce::AudioBuffer<float> left (1, 4096);
    left.copyFrom (0, 0, input, 0, 0, 4096);

    // Spread at 100% leaves the stereo signal as it is, which makes its left channel the
    // reference. The mono effect keeps its default of 150%, which would change the left channel if
    // it were applied.
    stereo.set (VibratoProcessor::spreadIndex, 100.0f);
    stereo.run (input);
    mono.run (input); // the ring's right channel holds audio from here on
    const auto one = mono.run (left);
    // Both effects have had the same 4096 samples before this run, so their LFOs and left rings
    // agree and the outputs can be compared sample by sample.
    const auto twoThen = stereo.run (input);

    for (int i = 0; i < 4096; ++i)
        ASSERT_NEAR (one.getSample (0, i), twoThen.getSample (0, i), 1.0e-6f) << "sample " << i;

    float drained[512];

    // The earlier stereo block left samples in both scopes. They are emptied first, so that what
    // is counted below comes from the mono run alone.
    for (auto& fifo : mono.effect->displayFifos)
        fifo.read (drained, 512);

    mono.run (left);
    EXPECT_GT (mono.effect->displayFifos[0].getNumReady(), 400);
    EXPECT_EQ (mono.effect->displayFifos[1].getNumReady(), 0);
    EXPECT_EQ (mono.effect->displayFifos[0].getTotalSize(), 512);
}

TEST (VibratoProcessor, FeedbackReturnsASixteenthOfABarLaterAtEveryTempo)
{
    for (const double bpm : { 120.0, 240.0 })
    {
        SCOPED_TRACE ("bpm " + std::to_string (bpm));
        Vibrato f (vibratoCode);
        setSharedTempo (bpm);
        // The shortest delay keeps the echo next to its impulse, so the distance between echoes is
        // nearly all feedback time.
        f.set (VibratoProcessor::depthIndex, 0.05f);
        f.set (VibratoProcessor::feedbackIndex, 50.0f);
        f.effect->lfo.getParameterById (WaveGenProcessor::ampIndex)->setPlainValue (0.0f); // a steady delay
        f.run (silence (512));

        // Four beats last 240 / bpm seconds: at 120 BPM a bar is 96000 samples and a sixteenth
        // 6000, at 240 BPM 3000.
        const int sixteenth = (int) (modulationRate * 240.0 / bpm) / 16;
        EXPECT_EQ (f.effect->getFeedbackRingLength(), sixteenth);

        const auto out = f.run (impulseAt (sixteenth + 1024, 10));
        // The output is only the delayed signal: the return enters the input a
        // sixteenth later and is heard after the same short delay again.
        const int tap = firstAbove (out, 0);
        // The delay of 2.4 samples falls between two samples, so the first echo covers more than
        // one; the search restarts four samples on to get past it. At 120 BPM the impulse at 10 is
        // heard at 12 and again at 12 + 6000 + 2 = 6014.
        const int back = firstAbove (out, tap + 4);
        EXPECT_EQ (tap - 10, 2) << "0.05 ms is 2.4 samples";
        EXPECT_EQ (back - tap, sixteenth + (tap - 10));
    }
}

TEST (VibratoProcessor, TheRingsFollowTheTempoBothWays)
{
    Vibrato f (vibratoCode);
    f.run (silence (512));
    // One bar at 120 BPM lasts two seconds, hence 96000 samples. Halving the tempo doubles this
    // and doubling it halves it, and the feedback ring stays at a sixteenth throughout.
    EXPECT_EQ (f.effect->getDelayRingLength(), 96000);

    setSharedTempo (60.0);
    f.run (silence (512));
    EXPECT_EQ (f.effect->getDelayRingLength(), 192000);
    EXPECT_EQ (f.effect->getFeedbackRingLength(), 12000);

    setSharedTempo (240.0);
    // These 96000 samples are two bars at the new tempo, so the shortened rings are also run
    // through in full.
    f.run (slowRamp (96000));
    EXPECT_EQ (f.effect->getDelayRingLength(), 48000);
    EXPECT_EQ (f.effect->getFeedbackRingLength(), 3000);
}

// The feedback ring (4000 samples) is shorter than the block: run under
// AddressSanitizer this shows that no read or write leaves a ring.
TEST (VibratoProcessor, BlocksLongerThanTheFeedbackRingStayInsideIt)
{
    // The block size given here must match the one passed to run below. At 180 BPM a bar is 64000
    // samples and its sixteenth 4000, 96 fewer than a block.
    Vibrato f (vibratoCode, 4096);
    setSharedTempo (180.0);
    f.set (VibratoProcessor::feedbackIndex, 50.0f);

    const auto input = makeBuffer (2, 20 * 4096, [] (int c, int i) { return 0.5f * (float) std::sin (0.01 * i + c); });
    const auto out = f.run (input, 4096);

    EXPECT_EQ (f.effect->getFeedbackRingLength(), 4000);
    // A loose ceiling for an input that peaks at 0.5: it catches feedback that keeps growing, not
    // small differences in level.
    EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 4.0f);
}

TEST (VibratoProcessor, SpreadZeroIsMonoAndTwoHundredDoublesTheSide)
{
    const auto input = makeBuffer (2, 8192, [] (int c, int i) { return (float) std::sin (0.01 * i * (c + 1)); });

    // Each call builds a new effect, so the three renders start from the same LFO and ring state
    // and differ in spread alone.
    auto outputWith = [&input] (float spread)
    {
        Vibrato f (vibratoCode);
        f.set (VibratoProcessor::feedbackIndex, 0.0f);
        f.set (VibratoProcessor::spreadIndex, spread);
        return f.run (input);
    };

    const auto unchanged = outputWith (100.0f), mono = outputWith (0.0f), wide = outputWith (200.0f);

    // The longest delay is about 410 samples, so from 1024 on each output holds delayed input
    // rather than the empty start of the ring.
    for (int i = 1024; i < 8192; ++i)
    {
        const double l = unchanged.getSample (0, i), r = unchanged.getSample (1, i);
        // With l = 0.2 and r = 0.6, mid is 0.4 and side 0.2: spread zero gives 0.4 on both
        // channels, and 200% gives 0.0 and 0.8.
        const double mid = 0.5 * (l + r), side = 0.5 * (r - l);
        ASSERT_NEAR (mono.getSample (0, i), mid, 1.0e-6);
        ASSERT_NEAR (mono.getSample (1, i), mid, 1.0e-6);
        ASSERT_NEAR (wide.getSample (0, i), mid - 2.0 * side, 1.0e-6);
        ASSERT_NEAR (wide.getSample (1, i), mid + 2.0 * side, 1.0e-6);
    }
}

// The rings reserve the longest bar (a minute) at prepare: no tempo drop, down
// to the slowest a host may give, allocates on the audio thread.
TEST (VibratoProcessor, NoTempoDropAllocates)
{
    Vibrato f (vibratoCode);
    const auto block = makeBuffer (2, 512, [] (int c, int i) { return 0.3f * (float) std::sin (0.05 * i + c); });
    // Run once before counting, so that work done just for the first block is not taken for a
    // steady cost.
    f.run (block);

    EXPECT_EQ (f.allocationsOfBlocks (block, 50), 0u) << "steady blocks";

    // The tempo moves in both directions, so the rings have to shrink and grow again as well as
    // reach their longest.
    for (const double bpm : { 60.0, 120.0, 40.0, 1.0 })
    {
        setSharedTempo (bpm);
        EXPECT_EQ (f.allocationsOfBlocks (block, 20), 0u) << bpm << " bpm";
    }

    // At 1 BPM a bar would last 240 seconds, or 11520000 samples; the length stops at 60 seconds,
    // 2880000 samples.
    EXPECT_EQ (f.effect->getDelayRingLength(), 60 * (int) modulationRate) << "a bar of at most a minute";
}

// The wave type is not one of the six parameters, so it can come across only with the LFO's own
// state.
TEST (VibratoProcessor, TheLfoStateRoundTripsAsAChild)
{
    // Declared outside the inner scope so that it outlives f: the restore has to work from the
    // saved tree after the effect that wrote it has gone.
    juce::ValueTree state;

    {
        Vibrato f (vibratoCode);
        f.effect->lfo.generator.setWaveType (WaveGenerator::square);
        state = saveEffectState (*f.effect);
    }

    Vibrato g (vibratoCode);
    restoreEffectState (*g.effect, state);
    EXPECT_EQ (g.effect->lfo.generator.getWaveType(), WaveGenerator::square);
}
} // namespace
