/*
 * Checks the block level functions against JUCE's own RMS and against bad samples. The tests share
 * one list of lengths, so both the strided part of the sum and its remainder are exercised.
 */
#include "core/BlockLevels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Lengths around the partial sums' stride, and a block's.
constexpr int blockLevelsLengths[] = { 1, 7, 8, 9, 15, 64, 512, 517 };

TEST (BlockLevels, RmsReadsAsJuceRmsAtAnyLength)
{
    juce::AudioBuffer<float> buffer (1, 517);
    // A fixed seed gives the same samples on every run.
    juce::Random random (11);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);

    for (const int n : blockLevelsLengths)
    {
        const float expected = buffer.getRMSLevel (0, 0, n);
        EXPECT_NEAR (BlockLevels::rms (buffer.getReadPointer (0), n), expected, 1.0e-6f * expected) << n << " samples";
    }

    // Nine squares of 0.25 sum to 2.25, and 2.25 / 9 has the root 0.5. Floats hold these values
    // exactly, so equality is fair.
    const float half[] = { 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f };
    EXPECT_EQ (BlockLevels::rms (half, 9), 0.5f);
    EXPECT_EQ (BlockLevels::rms (half, 0), 0.0f) << "no samples";
}

// The guards rely on it: one bad sample anywhere, in the strided part or the
// rest, makes the sum non-finite.
TEST (BlockLevels, ABadSampleAnywhereMakesTheSumNonFinite)
{
    // The last value is finite, but its square, 1e40, is past the largest float, about 3.4e38.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e20f };

    for (const int n : blockLevelsLengths)
        for (const float b : bad)
            for (const int at : { 0, n / 2, n - 1 })
            {
                std::vector<float> data ((size_t) n, 0.25f);
                data[(size_t) at] = b;
                EXPECT_FALSE (std::isfinite (BlockLevels::sumOfSquares (data.data(), n))) << n << " samples, " << b << " at " << at;
            }

    // Large but harmless: 512 squares of 1e30 sum to about 5e32, which still fits a float.
    const std::vector<float> fine (512, 1.0e15f);
    EXPECT_TRUE (std::isfinite (BlockLevels::sumOfSquares (fine.data(), 512)));
}
} // namespace
