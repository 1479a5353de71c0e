// The decaying noise burst of the compressed test files (scripts/make-compressed-seeds.py
// wrote them with lame, twolame and oggenc from the same samples): silence, a burst
// from a tenth of the way in over six tenths, silence. Integer arithmetic, as the
// script's, so the samples are the same to the bit.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace noise_burst
{
inline juce::AudioBuffer<float> make (int frames, int channels)
{
    juce::AudioBuffer<float> audio (channels, frames);
    const int onset = frames / 10, length = frames * 6 / 10;
    std::uint32_t x = 1;

    for (int n = 0; n < frames; ++n)
    {
        for (int c = 0; c < channels; ++c)
        {
            x = (1103515245u * x + 12345u) & 0x7fffffffu;
            int value = 0;

            if (n >= onset && n < onset + length)
            {
                const int noise = (int) ((x >> 8) & 0xffffu) - 32768;
                const int envelope = 20000 - (n - onset) * 20000 / length;
                value = (noise * envelope) >> 15;
            }

            audio.setSample (c, n, (float) value / 32768.0f);
        }
    }

    return audio;
}

// The shift of b against a at which they match best, within maxLag either way:
// where a's sample i shows in b at i + lag.
inline int lagOf (const float* a, int aLength, const float* b, int bLength, int maxLag)
{
    int best = 0;
    double bestSum = -1.0e300;

    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;

        for (int i = juce::jmax (0, -lag); i < aLength && i + lag < bLength; ++i)
            sum += (double) a[i] * (double) b[i + lag];

        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }

    return best;
}
} // namespace noise_burst
