// A drum loop for benchmarks that play the audio road: 120 bpm in 4/4 at
// 44.1 kHz, and a host transport that a player moves on by every block.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace bench_support
{
constexpr double drumLoopRate = 44100.0;
constexpr double drumLoopBpm = 120.0;

// A decaying 60 Hz kick on beats 1 and 3, a high noise burst on 2 and 4, over
// a faint noise floor. Called once per channel, the noise differs between them.
inline float drumLoop (juce::int64 t, juce::Random& noise)
{
    const int bar = (int) (60.0 / drumLoopBpm * 4.0 * drumLoopRate);
    const int beat = bar / 4;
    const auto inBar = (int) (t % bar);
    const int sinceBeat = inBar % beat;
    const bool kick = (inBar / beat) % 2 == 0;
    const double s = sinceBeat / drumLoopRate;
    float x = 0.003f * (2.0f * noise.nextFloat() - 1.0f);

    if (kick && s < 0.2)
        x += (float) (0.9 * std::exp (-s / 0.05) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * s));
    else if (! kick && s < 0.04)
        x += (float) ((2.0 * noise.nextFloat() - 1.0) * std::exp (-s / 0.012) * 0.6);

    return x;
}

// A playing host transport at the loop's tempo, at `samples`.
struct DrumLoopTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setBpm (drumLoopBpm);
        p.setTimeSignature (TimeSignature { 4, 4 });
        p.setTimeInSamples (samples);
        p.setPpqPosition ((double) samples / drumLoopRate * drumLoopBpm / 60.0);
        p.setIsPlaying (true);
        return p;
    }

    juce::int64 samples = 0;
};
} // namespace bench_support
