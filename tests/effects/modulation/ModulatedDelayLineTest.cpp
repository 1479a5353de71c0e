/*
 * Tests the parts of a modulated delay one at a time: reading a ring at changing speeds, deriving
 * those speeds, resizing the ring, correcting steps, widening and feeding a display. In a block
 * the input goes into the ring first, the oscillator buffer is then overwritten with read speeds,
 * and the reader follows them from one start position per channel. The run struct repeats this
 * order and carries the last oscillator values, delay and write position from block to block. Many
 * test signals are ramps or numbered samples, so an output value tells where it was read.
 */
#include "effects/modulation/ModulatedDelayLine.h"
#include "effects/time/RingBufferOps.h"
#include "engine/SampleFifo.h"
#include "support/AllocationCounter.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;

constexpr int ringLength = 64;

// Ring sample k of channel c is 1 + k + 100 c, so every read names its source.
juce::AudioBuffer<float> numberedRing()
{
    return makeBuffer (2, ringLength, [] (int c, int k) { return 1.0f + (float) k + 100.0f * (float) c; });
}

juce::AudioBuffer<float> constantSpeeds (int n, float speed)
{
    return makeBuffer (2, n, [=] (int, int) { return speed; });
}

juce::AudioBuffer<float> markedOutput (int n)
{
    return makeBuffer (2, n, [] (int, int) { return -7.0f; }); // what an unwritten sample keeps
}

float ringAt (const juce::AudioBuffer<float>& ring, int c, int k)
{
    // The % operator keeps the sign of a negative k, so the length is added and the remainder
    // taken again: -1 stays -1, then becomes 63.
    return ring.getSample (c, ((k % ringLength) + ringLength) % ringLength);
}

//==============================================================================
TEST (ReadRingAtSpeeds, WholeStartsAtUnitSpeedCopyTheRingDelayedExactly)
{
    const auto ring = numberedRing();
    const auto speeds = constantSpeeds (100, 1.0f);
    auto out = markedOutput (100);
    // Both channels wrap within the 100 samples: channel 0 at sample 14, where 50 + 14 = 64, and
    // channel 1 at sample 61.
    const float starts[] = { 50.0f, 3.0f };

    readRingAtSpeeds (ring, out, speeds, starts, 100);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (out.getSample (c, i), ringAt (ring, c, (int) starts[c] + i)) << "channel " << c << " sample " << i;
}

// The edge cases of the read, one row each: start, speed, and what the first
// samples of both channels must hold.
struct ReadCase
{
    const char* name;
    float start0, start1, speed;
    std::function<float (const juce::AudioBuffer<float>&, int c, int i)> expected;
};

TEST (ReadRingAtSpeeds, WrapNeighbourAndWeightRules)
{
    const auto ring = numberedRing();
    const float N = (float) ringLength;

    // Reading forwards from 10.25 on channel 0 starts with 0.75 x 11 + 0.25 x 12 = 11.25, while
    // standing there gives 0.25 x 11 + 0.75 x 10 = 10.25. A speed of 0 thus follows the backwards
    // rule, with the neighbour below.
    const ReadCase cases[] = {
        // The fraction keeps its sign while the index wraps to N - 1.
        { "start -0.5, forward", -0.5f, -0.5f, 1.0f,
          [] (const auto& r, int c, int i)
          {
              // On channel 0 the first sample is 1.5 x 64 - 0.5 x 1 = 95.5, beyond any value in
              // that channel. From sample 1 on the position is positive and the mix ordinary.
              return i == 0 ? 1.5f * ringAt (r, c, ringLength - 1) - 0.5f * ringAt (r, c, 0)
                            : 0.5f * ringAt (r, c, i - 1) + 0.5f * ringAt (r, c, i);
          } },
        // A fraction read forwards weights the next sample by f.
        { "start 10.25, forward", 10.25f, 10.25f, 1.0f,
          [] (const auto& r, int c, int i) { return 0.75f * ringAt (r, c, 10 + i) + 0.25f * ringAt (r, c, 11 + i); } },
        // At a speed of 0 or below the sample below gets the weight 1 - f.
        { "start 10.25, standing", 10.25f, 10.25f, 0.0f,
          [] (const auto& r, int c, int) { return 0.25f * ringAt (r, c, 10) + 0.75f * ringAt (r, c, 9); } },
        { "start 10.25, backwards", 10.25f, 10.25f, -1.0f,
          [] (const auto& r, int c, int i) { return 0.25f * ringAt (r, c, 10 - i) + 0.75f * ringAt (r, c, 9 - i); } },
        // Reads wrap at the ring's end in both directions.
        { "start N - 1, forward", N - 1.0f, N - 1.0f, 1.0f,
          [] (const auto& r, int c, int i) { return ringAt (r, c, ringLength - 1 + i); } },
    };

    for (const auto& rc : cases)
    {
        SCOPED_TRACE (rc.name);
        const auto speeds = constantSpeeds (8, rc.speed);
        auto out = markedOutput (8);
        const float starts[] = { rc.start0, rc.start1 };

        readRingAtSpeeds (ring, out, speeds, starts, 8);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 8; ++i)
                EXPECT_NEAR (out.getSample (c, i), rc.expected (ring, c, i), 1.0e-4f) << "channel " << c << " sample " << i;
    }
}

TEST (ReadRingAtSpeeds, AStartMoreThanARingOutStopsTheRead)
{
    const auto ring = numberedRing();
    const auto speeds = constantSpeeds (16, 1.0f);

    {
        SCOPED_TRACE ("channel 0 at 2N: no channel is written");
        auto out = markedOutput (16);
        // 128 less one ring length is 64, still outside. Channel 0 comes first, so its stop also
        // keeps channel 1 from being read, although that start is in range.
        const float starts[] = { 2.0f * ringLength, 0.0f };
        readRingAtSpeeds (ring, out, speeds, starts, 16);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ (out.getSample (c, i), -7.0f);
    }

    {
        SCOPED_TRACE ("channel 1 at 2N: only channel 1 stays unwritten");
        auto out = markedOutput (16);
        const float starts[] = { 0.0f, 2.0f * ringLength };
        readRingAtSpeeds (ring, out, speeds, starts, 16);

        for (int i = 0; i < 16; ++i)
        {
            ASSERT_EQ (out.getSample (0, i), ringAt (ring, 0, i));
            ASSERT_EQ (out.getSample (1, i), -7.0f);
        }
    }

    {
        SCOPED_TRACE ("a position that is not a number reads nothing");
        auto out = markedOutput (16);
        const float starts[] = { std::numeric_limits<float>::quiet_NaN(), 0.0f };
        readRingAtSpeeds (ring, out, speeds, starts, 16);
        // Ordered comparisons with NaN are false, so a check that only asks whether a position is
        // too large would let it through.
        ASSERT_EQ (out.getSample (0, 0), -7.0f);
    }
}

//==============================================================================
// The delay line as the effects run it, block after block: write, speeds, read.
struct DelayLineRun
{
    explicit DelayLineRun (int length) : ring (length) {}

    // Writes the block, reads it back with a zero oscillator and the given delay.
    void block (const juce::AudioBuffer<float>& input, int start, int n, double delay, float* firstStart = nullptr)
    {
        juce::AudioBuffer<float> in (2, n);

        for (int c = 0; c < 2; ++c)
            in.copyFrom (c, 0, input, c, start, n);

        // Written before it is read, because a delay shorter than the block, such as 100 in 256
        // samples, reaches into the samples just added.
        copyToRingWithRamp (ring.get(), (int) writePosition, in, 1.0f, 1.0f);

        juce::AudioBuffer<float> lfo (2, n);
        lfo.clear();
        float starts[2];

        // Each channel has its own last oscillator value, but both glide from the same previous
        // delay, so that is moved on only after the loop.
        for (int c = 0; c < 2; ++c)
            starts[c] = ModulatedDelay::computeSpeeds (lfo.getWritePointer (c), n, previousLfo[c], previousDelay, delay,
                                                       writePosition, ring.getLength(), {});

        if (firstStart != nullptr)
            *firstStart = starts[0];

        juce::AudioBuffer<float> out (2, n);
        out.clear();
        readRingAtSpeeds (ring.get(), out, lfo, starts, n);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, out, c, 0, n);

        previousDelay = delay;
        writePosition += n;

        // One subtraction is enough as long as a block is no longer than the ring.
        if (writePosition >= ring.getLength())
            writePosition -= ring.getLength();
    }

    ModulatedDelay::Ring ring;
    juce::AudioBuffer<float> output { 2, 4096 };
    double previousLfo[2] {};
    double previousDelay = 0.0;
    double writePosition = 0.0;
};

TEST (ModulatedDelaySpeeds, ADelayStepGlidesAcrossOneBlockAndThenHolds)
{
    constexpr int n = 256;
    // A ramp: the delay of each output sample is read straight off its value.
    const auto input = makeBuffer (2, 4096, [] (int, int i) { return (float) i; });
    DelayLineRun run (1024);

    // The first block glides from delay 0 to 100. Four blocks of 256 fill the ring once, so the
    // write position is back at 0 for the step.
    for (int b = 0; b < 4; ++b)
        run.block (input, b * n, n, 100.0);

    float start = 0.0f;
    // 4 x 256 - 100 = 924. Seen from the write position the start is 0 - 100, which one ring
    // length brings to the same 924.
    const double readEnd = 4 * n - 100.0; // where the previous block's read ended, plus one
    run.block (input, 4 * n, n, 200.0, &start);
    EXPECT_NEAR (start, std::fmod (readEnd, 1024.0), 1.0e-3) << "the read continues where the last one ended";

    for (int i = 0; i < n; ++i)
    {
        // The read speed is 1 + (100 - 200) / 256 = 0.609, so the delay grows evenly and stands at
        // 150 at sample 128.
        const double delay = (4 * n + i) - run.output.getSample (0, 4 * n + i);
        ASSERT_NEAR (delay, 100.0 + 100.0 * i / n, 1.0e-2) << "sample " << i << " of the stepped block";
    }

    for (int b = 5; b < 8; ++b)
        run.block (input, b * n, n, 200.0);

    for (int i = 5 * n; i < 8 * n; ++i)
        ASSERT_EQ ((double) i - run.output.getSample (0, i), 200.0) << "sample " << i;
}

TEST (ModulatedDelaySpeeds, StartWrapsFollowEachEffectsRule)
{
    using ModulatedDelay::StartWrap;
    float values[4] = {};
    double lfo = 0.0;

    struct Row
    {
        StartWrap wrap;
        double write, delay;
        float expected;
    };

    const Row rows[] = {
        { StartWrap::once, 10.0, 30.0, 80.0f },                  // -20 + 100
        { StartWrap::once, 10.0, 230.0, -120.0f },               // once only: still outside
        { StartWrap::repeated, 10.0, 230.0, 80.0f },             // -220 + 300
        { StartWrap::repeated, 950.0, 0.0, 50.0f },              // 950 - 900
        { StartWrap::repeatedThenClamped, 10.0, 230.0, 80.0f },
    };

    for (const auto& row : rows)
    {
        // Each call leaves its last oscillator value here and the next start depends on it, so
        // every row begins from 0.
        lfo = 0.0;
        const float start = ModulatedDelay::computeSpeeds (values, 4, lfo, row.delay, row.delay, row.write, 100, { false, row.wrap });
        EXPECT_NEAR (start, row.expected, 1.0e-4f);
    }

    // Adding or subtracting the ring length leaves infinity as it is, so wrapping alone could not
    // bring this start back; the clamp has to.
    lfo = std::numeric_limits<double>::infinity();
    const float start = ModulatedDelay::computeSpeeds (values, 4, lfo, 0.0, 0.0, 0.0, 100, { true, StartWrap::repeatedThenClamped });
    EXPECT_TRUE (start >= 0.0f && start <= 100.0f) << "a start that is not finite comes back into the ring";
}

TEST (ModulatedDelaySpeeds, SpeedsFollowTheScaledOscillator)
{
    // speed[i] = L[i] - L[i - 1] + 1 + (Dprev - D) / n, L[-1] the previous block's last value.
    float values[] = { 1.0f, 3.0f, 2.0f, 2.0f };
    double lfo = 0.5;
    // The delay term is (8 - 4) / 4 = 1. With 0.5 carried in, the values 1, 3, 2, 2 become the
    // speeds 2.5, 4, 1, 2.
    ModulatedDelay::computeSpeeds (values, 4, lfo, 8.0, 4.0, 0.0, 1000, { true, ModulatedDelay::StartWrap::once });

    const float expected[] = { 0.5f + 1.0f + 1.0f, 2.0f + 2.0f, -1.0f + 2.0f, 0.0f + 2.0f };

    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (values[i], expected[i]);

    // The next block's first difference needs the oscillator value, and the buffer now holds
    // speeds instead.
    EXPECT_EQ (lfo, 2.0) << "the last scaled value, not its speed";
}

//==============================================================================
TEST (ModulatedDelayRing, ResizingKeepsContentAndStorage)
{
    ModulatedDelay::Ring ring (16);
    // Storage for the longest ring is taken here, before counting starts, so that later length
    // changes need none.
    ring.reserve (1000);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i)
            ring.get().setSample (c, i, (float) (i + 1));

    ScopedAllocationCounter counter (true);
    // Shrinking to 8 drops the values 9 to 16. Growing again has to clear their places, or the old
    // samples would be heard once more.
    ring.setLength (8);
    ring.setLength (600);
    ring.setLength (1000);
    EXPECT_EQ (counter.allocations(), 0u);

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (ring.get().getSample (c, i), (float) (i + 1));

        for (int i = 8; i < 1000; ++i)
            ASSERT_EQ (ring.get().getSample (c, i), 0.0f) << "what a ring gains is silent";
    }
}

TEST (ModulatedDelayStepCorrection, TheHandOffAllocatesNothing)
{
    BlepCorrector generator;
    ModulatedDelay::StepCorrection correction;
    correction.setBandwidth (2.0f, 48000.0, 8192.0f);
    juce::AudioBuffer<float> work (2, 512);
    work.clear();

    ScopedAllocationCounter counter (true);

    for (int b = 0; b < 4; ++b)
    {
        for (int e = 0; e < 40; ++e)
            generator.addEvent ({ -(float) e * 10.0f, 0.0f, 1.0f, 0.0f });

        correction.process (generator, work, 512);
    }

    EXPECT_EQ (counter.allocations(), 0u);
    // Events left behind would pile up, 40 to a block, and reach 160 after the fourth.
    EXPECT_EQ (generator.getNumEvents(), 0) << "the generator's events are taken once per block";
    // 2 x 2 / 48000 x 8192 is about 0.683.
    EXPECT_NEAR (correction.getCorrector (0).getBandwidth(), 2.0f * 2.0f / 48000.0f * 8192.0f, 1.0e-6f);
}
} // namespace

namespace
{
TEST (ModulatedDelaySpread, WidthScalesTheSideAroundAnUnchangedMid)
{
    const auto source = makeBuffer (2, 256, [] (int c, int i) { return (float) std::sin (0.07 * i * (c + 1)) * (0.3f + 0.5f * (float) c); });

    for (const double width : { 0.0, 1.0, 2.0 })
    {
        SCOPED_TRACE ("width " + std::to_string (width));
        auto work = source;
        ModulatedDelay::applySpread (work, 256, width);

        for (int i = 0; i < 256; ++i)
        {
            const double l = source.getSample (0, i), r = source.getSample (1, i);
            // For l = 0.2 and r = 0.6 the mid is 0.4 and the unscaled side 0.2: width 0 gives 0.4
            // twice, width 1 returns the input, and width 2 gives 0.0 and 0.8.
            const double mid = 0.5 * (l + r), side = 0.5 * (r - l) * width;
            ASSERT_NEAR (work.getSample (0, i), mid - side, 1.0e-7) << "sample " << i;
            ASSERT_NEAR (work.getSample (1, i), mid + side, 1.0e-7) << "sample " << i;
        }
    }
}

TEST (ModulatedDelayDisplayFeed, EveryTenthSampleFromThePhaseOn)
{
    SampleFifo left, right;
    left.setSize (1000);
    right.setSize (1000);
    const auto block = makeBuffer (2, 512, [] (int c, int i) { return (float) (i + 1000 * c); });

    // From phase 0, 512 samples give 51 values, taken at samples 0 to 500, and a new phase of 2.
    // Both phases expected here equal (phase + count) mod 10: 512 gives 2, and 2 + 11 gives 3.
    EXPECT_EQ (ModulatedDelay::feedDisplay (&left, &right, block, 512, 0), 2);
    EXPECT_EQ (left.getNumReady(), 51);
    EXPECT_EQ (right.getNumReady(), 51);

    float values[51];
    // This also empties the right queue, which the final check for 0 depends on; the left one
    // keeps its 51.
    right.read (values, 51);
    EXPECT_EQ (values[0], 1000.0f);
    EXPECT_EQ (values[50], 1500.0f);

    EXPECT_EQ (ModulatedDelay::feedDisplay (&left, &right, block, 11, 2), 3) << "11 samples at phase 2 push none";
    EXPECT_EQ (left.getNumReady(), 51);

    juce::AudioBuffer<float> mono (1, 512);
    mono.clear();
    ModulatedDelay::feedDisplay (&left, &right, mono, 512, 0);
    EXPECT_EQ (left.getNumReady(), 102);
    EXPECT_EQ (right.getNumReady(), 0) << "a mono block feeds the left only";
}
} // namespace
