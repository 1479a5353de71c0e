// Builds test audio from a function of (channel, index).
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <vector>

namespace testing_support
{
inline juce::AudioBuffer<float> makeBuffer (int channels, int length, const std::function<float (int, int)>& value)
{
    juce::AudioBuffer<float> b (channels, length);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, value (c, i));

    return b;
}

// White noise at a quarter of full scale, the same for every run from t = 0.
inline float whiteNoise (int channel, juce::int64 t)
{
    auto x = (juce::uint64) (t * 2 + channel + 1) * 0x9e3779b97f4a7c15ull;
    x ^= x >> 31;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 29;
    return 0.25f * ((float) (x >> 40) / (float) (1ull << 23) - 1.0f);
}
} // namespace testing_support

namespace testing_support
{
// Which of the frequencies (Hz) is strongest in a channel, by the power a
// Goertzel filter finds at each; -1 for a silent channel.
inline double strongestTone (const juce::AudioBuffer<float>& audio, int channel, double rate, const std::vector<double>& frequencies)
{
    double strongest = -1.0, largestPower = 1.0e-9;

    for (const auto frequency : frequencies)
    {
        const auto coefficient = 2.0 * std::cos (juce::MathConstants<double>::twoPi * frequency / rate);
        double previous = 0.0, beforePrevious = 0.0;

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto next = (double) audio.getSample (channel, i) + coefficient * previous - beforePrevious;
            beforePrevious = previous;
            previous = next;
        }

        const auto power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;

        if (power > largestPower)
        {
            largestPower = power;
            strongest = frequency;
        }
    }

    return strongest;
}
} // namespace testing_support
