// A buffer that a test can shrink and grow back to its first size without an
// allocation: the framework's constructor reserves a few bytes less than
// setSize asks for the same size, so a constructed buffer reallocates the
// first time it grows back, which an allocation count would blame on the code
// under test.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace testing_support
{
inline juce::AudioBuffer<float> resizableBuffer (int channels, int samples)
{
    juce::AudioBuffer<float> b;
    b.setSize (channels, samples);
    return b;
}
} // namespace testing_support
