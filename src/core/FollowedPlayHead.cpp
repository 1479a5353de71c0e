#include "core/FollowedPlayHead.h"

#include <cmath>

void FollowedPlayHead::follow (int numSamples, double sampleRate) noexcept
{
    auto* host = source.load();
    position = host != nullptr ? host->getPosition() : juce::nullopt;

    if (! position.hasValue())
    {
        following = false;
        return;
    }

    auto& p = *position;
    const auto ppq = p.getPpqPosition();
    const double bpm = p.getBpm().orFallback (0.0);

    if (! p.getIsPlaying() || ! ppq.hasValue() || ! std::isfinite (*ppq) || ! (bpm > 0.0) || ! std::isfinite (bpm)
        || ! (sampleRate > 0.0))
    {
        following = false;
        return;
    }

    const double quartersPerSample = bpm / (60.0 * sampleRate);
    double followed = *ppq;

    // The host's sample clock, where it runs on from the last block and tells
    // the same position: exact, with no rounding at all (a steady tempo from
    // the song's start), before the song's start too, where it is negative. A
    // clock that stands still while the host plays (some hosts count no
    // samples before the song's start, and give 0 there) tells nothing.
    const auto samples = p.getTimeInSamples();
    const bool clockRuns = samples.hasValue() && (following ? endSamples.hasValue() && *samples == *endSamples : *samples != 0);

    if (clockRuns && std::abs ((double) *samples * quartersPerSample - *ppq) <= roundingTolerance)
        followed = (double) *samples * quartersPerSample;
    else if (following && std::abs (*ppq - endPpq) <= roundingTolerance)
        followed = endPpq;
    else
        // Taken as the host gives it, at the nearest whole sample: a block
        // starts at one, and one half way between two would leave each later
        // block's place in the history to the last bit of a rounding.
        followed = std::round (*ppq / quartersPerSample) * quartersPerSample;

    if (followed != *ppq)
    {
        p.setPpqPosition (followed);

        // The bar the block starts in, should the rounding have put the host's
        // position on the other side of a bar line.
        if (const auto barStart = p.getPpqPositionOfLastBarStart())
        {
            const double numerator = juce::jmax (1, p.getTimeSignature().orFallback (TimeSignature {}).numerator);
            double bar = *barStart;

            if (followed < bar)
                bar -= numerator;
            else if (followed >= bar + numerator)
                bar += numerator;

            p.setPpqPositionOfLastBarStart (bar);
        }
    }

    endPpq = followed + (double) numSamples * quartersPerSample;
    endSamples = samples.hasValue() ? juce::makeOptional (*samples + numSamples) : juce::nullopt;
    following = true;
}
