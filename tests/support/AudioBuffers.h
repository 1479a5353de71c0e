// Builds test audio from a function of (channel, index).
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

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
