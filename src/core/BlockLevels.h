// Levels of a block for the meters and guards every block loop runs. Any thread.
#pragma once

#include <cmath>

namespace BlockLevels
{
// The sum of the squares of n samples: each square in float and the sum in
// double, as juce's RMS takes it, but over eight partial sums, so the
// additions overlap instead of each waiting on the one before. Non-finite
// when a sample is (or its square overflows).
inline double sumOfSquares (const float* data, int n) noexcept
{
    constexpr int lanes = 8;
    double partial[lanes] {};
    int i = 0;

    for (; i + lanes <= n; i += lanes)
        for (int k = 0; k < lanes; ++k)
        {
            const float sample = data[i + k];
            partial[k] += sample * sample;
        }

    for (; i < n; ++i)
        partial[0] += data[i] * data[i];

    return ((partial[0] + partial[1]) + (partial[2] + partial[3])) + ((partial[4] + partial[5]) + (partial[6] + partial[7]));
}

// The RMS level of n samples; 0 for none.
inline float rms (const float* data, int n) noexcept
{
    return n > 0 ? (float) std::sqrt (sumOfSquares (data, n) / n) : 0.0f;
}
} // namespace BlockLevels
