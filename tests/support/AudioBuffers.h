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
} // namespace testing_support
