#include "effects/time/GrainRingBuffer.h"
#include "effects/time/RingBufferOps.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::AudioBuffer<float> numbered (int channels, int length, float base = 1.0f)
{
    juce::AudioBuffer<float> b (channels, length);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, base + (float) i + 1000.0f * (float) c);

    return b;
}

juce::AudioBuffer<float> constant (int channels, int length, float value)
{
    juce::AudioBuffer<float> b (channels, length);

    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, length);

    return b;
}

bool allZero (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (b.getSample (c, i) != 0.0f)
                return false;

    return true;
}

TEST (RingBufferOps, CopyToRingWrapsOnceAndRampsAcrossTheWrap)
{
    juce::AudioBuffer<float> ring (2, 10);
    ring.clear();
    const auto block = constant (2, 4, 1.0f);

    // Positions 8, 9 then 0, 1; the gain ramps 0 -> 1 over the four samples.
    copyToRingWithRamp (ring, 8, block, 0.0f, 1.0f);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_FLOAT_EQ (ring.getSample (c, 8), 0.0f);
        EXPECT_FLOAT_EQ (ring.getSample (c, 9), 0.25f);
        EXPECT_FLOAT_EQ (ring.getSample (c, 0), 0.5f);
        EXPECT_FLOAT_EQ (ring.getSample (c, 1), 0.75f);
        EXPECT_EQ (ring.getSample (c, 2), 0.0f);
        EXPECT_EQ (ring.getSample (c, 7), 0.0f);
    }

    // A block that ends exactly at the ring's end does not wrap.
    ring.clear();
    copyToRingWithRamp (ring, 6, numbered (2, 4), 1.0f, 1.0f);
    EXPECT_EQ (ring.getSample (0, 9), 4.0f);
    EXPECT_EQ (ring.getSample (0, 0), 0.0f);

    // Positions at or past the end write nothing.
    ring.clear();
    copyToRingWithRamp (ring, 10, block, 1.0f, 1.0f);
    copyToRingWithRamp (ring, 11, block, 1.0f, 1.0f);
    addToRingWithRamp (ring, 10, block, 1.0f, 1.0f);
    EXPECT_TRUE (allZero (ring));
}

TEST (RingBufferOps, UnitGainsCopyAndAddingTwiceDoubles)
{
    juce::AudioBuffer<float> ring (2, 16);
    ring.clear();
    const auto block = numbered (2, 6);

    copyToRingWithRamp (ring, 3, block, 1.0f, 1.0f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (ring.getSample (c, 3 + i), block.getSample (c, i));

    ring.clear();
    addToRingWithRamp (ring, 13, block, 1.0f, 1.0f);
    addToRingWithRamp (ring, 13, block, 1.0f, 1.0f);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (ring.getSample (1, (13 + i) % 16), 2.0f * block.getSample (1, i));

    // A constant zero gain clears on copy and adds nothing on add.
    copyToRingWithRamp (ring, 13, block, 0.0f, 0.0f);
    EXPECT_TRUE (allZero (ring));
    addToRingWithRamp (ring, 0, block, 0.0f, 0.0f);
    EXPECT_TRUE (allZero (ring));
}

TEST (RingBufferOps, ReadingFromTheRingWrapsAndRamps)
{
    const auto ring = numbered (2, 10);

    juce::AudioBuffer<float> dest (2, 4);
    copyFromRingWithRamp (dest, ring, 8, 1.0f, 1.0f);
    EXPECT_EQ (dest.getSample (0, 0), 9.0f);
    EXPECT_EQ (dest.getSample (0, 1), 10.0f);
    EXPECT_EQ (dest.getSample (0, 2), 1.0f);
    EXPECT_EQ (dest.getSample (1, 3), 1002.0f);

    // The ramp is split at the wrap: gain at the wrap = 1 + (0 - 1) * 2 / 4.
    copyFromRingWithRamp (dest, ring, 8, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ (dest.getSample (0, 0), 9.0f);
    EXPECT_FLOAT_EQ (dest.getSample (0, 1), 10.0f * 0.75f);
    EXPECT_FLOAT_EQ (dest.getSample (0, 2), 1.0f * 0.5f);
    EXPECT_FLOAT_EQ (dest.getSample (0, 3), 2.0f * 0.25f);

    // Adding keeps what was there.
    auto sum = constant (2, 4, 0.5f);
    addFromRingWithRamp (sum, ring, 9, 2.0f, 2.0f);
    EXPECT_FLOAT_EQ (sum.getSample (0, 0), 0.5f + 20.0f);
    EXPECT_FLOAT_EQ (sum.getSample (0, 1), 0.5f + 2.0f);

    // A negative or too large position leaves the destination as it was.
    auto untouched = constant (2, 4, 7.0f);
    copyFromRingWithRamp (untouched, ring, -1, 1.0f, 1.0f);
    copyFromRingWithRamp (untouched, ring, 10, 1.0f, 1.0f);
    addFromRingWithRamp (untouched, ring, -3, 1.0f, 1.0f);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (untouched.getSample (1, i), 7.0f);
}

TEST (RingBufferOps, BlocksLongerThanTheRingStayInsideIt)
{
    // Not supported by the callers, but must never touch memory outside the buffers.
    juce::AudioBuffer<float> ring (2, 8);
    ring.clear();
    const auto block = numbered (2, 20);

    copyToRingWithRamp (ring, 5, block, 1.0f, 1.0f);
    addToRingWithRamp (ring, 5, block, 1.0f, 0.5f);

    juce::AudioBuffer<float> dest (2, 20);
    dest.clear();
    copyFromRingWithRamp (dest, ring, 5, 1.0f, 1.0f);
    addFromRingWithRamp (dest, ring, 5, 1.0f, 1.0f);

    EXPECT_TRUE (std::isfinite (dest.getMagnitude (0, 20)));
}

TEST (GrainRingBuffer, PrepareSizesTenGrainsAndKeepsTheReadPosition)
{
    GrainRingBuffer grains;
    grains.prepare (4410);
    EXPECT_EQ (grains.getRing().getNumChannels(), 2);
    EXPECT_EQ (grains.getRing().getNumSamples(), 44100);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    grains.mixInto (block);
    EXPECT_EQ (grains.getReadPosition(), 512);

    grains.prepare (4410);
    EXPECT_EQ (grains.getReadPosition(), 512);

    // Shrinking the ring keeps the read position inside it.
    grains.prepare (40);
    EXPECT_LT (grains.getReadPosition(), 400);
    grains.mixInto (block);
    EXPECT_LT (grains.getReadPosition(), 400);
}

TEST (GrainRingBuffer, GrainsOutsideTheSourceWriteNothing)
{
    GrainRingBuffer grains;
    grains.prepare (100);
    const auto source = constant (2, 500, 0.5f);

    for (double start : { 0.0, -3.0, 500.0, 700.0 })
    {
        grains.writeGrain (start, source, 1.0f, 1.0f, 0);
        EXPECT_TRUE (allZero (grains.getRing())) << start;
    }
}

TEST (GrainRingBuffer, GrainFadesLinearlyInDecibels)
{
    const int grainLength = 200;
    GrainRingBuffer grains;
    grains.prepare (grainLength);
    const auto source = constant (2, 10000, 1.0f);

    grains.writeGrain (1000.0, source, 1.0f, 1.0f, 0);

    const auto& ring = grains.getRing();

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < grainLength; ++i)
        {
            const double expectedDb = -100.0 * i / grainLength;
            const double db = 20.0 * std::log10 (ring.getSample (c, i));
            ASSERT_NEAR (db, expectedDb, 0.001) << c << " " << i;
        }

        // Last sample at about -100 + 100 / grainLength dB; nothing after the grain.
        EXPECT_NEAR (20.0 * std::log10 (ring.getSample (c, grainLength - 1)), -100.0 + 100.0 / grainLength, 0.001);
        EXPECT_EQ (ring.getSample (c, grainLength), 0.0f);
    }

    // A quieter start fades from its own level; -6.02 dB at sample 0.
    grains.prepare (grainLength);
    grains.writeGrain (1000.0, source, 0.5f, 1.0f, 0);
    EXPECT_NEAR (ring.getSample (0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR (20.0 * std::log10 (ring.getSample (0, 100)), -6.0206 + (-100.0 + 6.0206) * 0.5, 0.001);
}

TEST (GrainRingBuffer, GrainReadsOneStepAheadAndLandsAtTheOffset)
{
    GrainRingBuffer grains;
    grains.prepare (50);
    const auto source = numbered (2, 1000, 0.0f); // value = index (+1000 on channel 1)

    juce::AudioBuffer<float> block (2, 30);
    block.clear();
    grains.mixInto (block); // read position 30

    grains.writeGrain (100.0, source, 1.0f, 0.5f, 7);

    const auto& ring = grains.getRing();
    // The first sample reads 100.5 and sits at the read position + 7.
    EXPECT_FLOAT_EQ (ring.getSample (0, 37), 100.5f);
    EXPECT_FLOAT_EQ (ring.getSample (1, 37), 1100.5f);
    EXPECT_EQ (ring.getSample (0, 36), 0.0f);

    // The grain is heard from sample 7 of the next block.
    juce::AudioBuffer<float> out (2, 16);
    out.clear();
    grains.mixInto (out);
    EXPECT_EQ (out.getSample (0, 6), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 7), 100.5f);
}

TEST (GrainRingBuffer, GrainStopsAtTheSourceEnd)
{
    GrainRingBuffer grains;
    grains.prepare (100);
    const auto source = constant (2, 1000, 1.0f);

    // From 950: 50 samples at most; read positions from source length - 2 on are skipped.
    grains.writeGrain (950.0, source, 1.0f, 1.0f, 0);

    const auto& ring = grains.getRing();
    int written = 0;

    for (int i = 0; i < ring.getNumSamples(); ++i)
        if (ring.getSample (0, i) != 0.0f)
            ++written;

    // pos = 951 .. 997 pass (pos + 1 < 999); 998 and 999 are skipped.
    EXPECT_EQ (written, 47);
    EXPECT_NE (ring.getSample (0, 46), 0.0f);
    EXPECT_EQ (ring.getSample (0, 47), 0.0f);

    // Reading backwards towards the start skips positions at or below 1.
    grains.prepare (100);
    grains.writeGrain (5.0, source, 1.0f, -1.0f, 0);
    EXPECT_NE (ring.getSample (0, 2), 0.0f); // pos 2
    EXPECT_EQ (ring.getSample (0, 3), 0.0f); // pos 1
}

TEST (GrainRingBuffer, MixAcrossTheRingEndAddsTailAndHeadAndClearsThem)
{
    GrainRingBuffer grains;
    grains.prepare (10); // ring of 100

    juce::AudioBuffer<float> block (2, 90);
    block.clear();
    grains.mixInto (block);
    ASSERT_EQ (grains.getReadPosition(), 90);

    // A grain of 10 written 5 ahead of the read position covers ring 95..99 and 0..4.
    const auto source = constant (2, 1000, 1.0f);
    grains.writeGrain (500.0, source, 1.0f, 1.0f, 5);
    // And one beyond the next block (ring 10..19): must survive.
    grains.writeGrain (500.0, source, 1.0f, 1.0f, 20);

    auto out = constant (2, 20, 0.25f);
    grains.mixInto (out);

    for (int i = 0; i < 20; ++i)
    {
        const float expected = i < 5 ? 0.0f : (i < 15 ? std::pow (10.0f, -100.0f * (float) (i - 5) / 10.0f / 20.0f) : 0.0f);
        ASSERT_NEAR (out.getSample (0, i), 0.25f + expected, 1e-6f) << i;
        ASSERT_NEAR (out.getSample (1, i), 0.25f + expected, 1e-6f) << i;
    }

    EXPECT_EQ (grains.getReadPosition(), 10);

    const auto& ring = grains.getRing();

    for (int i : { 90, 95, 99, 0, 4, 9 })
        EXPECT_EQ (ring.getSample (0, i), 0.0f) << i;

    EXPECT_EQ (ring.getSample (0, 10), 1.0f);
}

TEST (GrainRingBuffer, ClearRegionWrapsAtTheEnd)
{
    GrainRingBuffer grains;
    grains.prepare (2); // ring of 20
    const auto source = constant (2, 100, 1.0f);

    // Fill the ring with grain starts (value 1 at each grain's first sample).
    for (int offset = 0; offset < 20; ++offset)
        grains.writeGrain (50.0, source, 1.0f, 1.0f, offset);

    grains.clearRegion (17, 6); // 17, 18, 19, 0, 1, 2

    const auto& ring = grains.getRing();

    for (int i = 0; i < 20; ++i)
    {
        const bool cleared = i >= 17 || i <= 2;
        EXPECT_EQ (ring.getSample (1, i) == 0.0f, cleared) << i;
    }
}

TEST (GrainRingBuffer, WritingAndMixingAllocateNothing)
{
    GrainRingBuffer grains;
    grains.prepare (2205);
    const auto source = constant (2, 44100, 0.5f);
    juce::AudioBuffer<float> block (2, 512);

    testing_support::ScopedAllocationCounter counter;

    for (int n = 0; n < 100; ++n)
    {
        block.clear();
        grains.writeGrain (1000.0 + n, source, 0.8f, 1.25f, n % 512);
        grains.mixInto (block);
    }

    EXPECT_EQ (counter.allocations(), 0u);
}
} // namespace
