// Two plain drum sounds without a click, at 44.1 kHz: what a user records or
// loads into a pad, as opposed to the synthetic pattern's broadband attacks.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace testing_support
{
// A 200 ms kick: a decaying 60 Hz sine.
inline std::vector<float> makeKick (double rate = 44100.0)
{
    std::vector<float> kick ((size_t) (0.2 * rate));

    for (size_t i = 0; i < kick.size(); ++i)
    {
        const double t = (double) i / rate;
        kick[i] = (float) (0.9 * std::exp (-t / 0.05) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t));
    }

    return kick;
}

// A 40 ms hat: white noise through a second-order high-pass at 7 kHz, decaying.
inline std::vector<float> makeHat (double rate = 44100.0)
{
    std::vector<float> hat ((size_t) (0.04 * rate));
    juce::Random random (3);
    juce::IIRFilter highPass;
    highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 7000.0));

    for (size_t i = 0; i < hat.size(); ++i)
    {
        const double t = (double) i / rate;
        hat[i] = highPass.processSingleSampleRaw (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-t / 0.012) * 0.8f;
    }

    return hat;
}
} // namespace testing_support
