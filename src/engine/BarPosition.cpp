#include "engine/BarPosition.h"

double barPositionFraction (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept
{
    return position.hasValue() ? barPositionFraction (*position) : 0.0;
}

double barPositionFraction (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    if (const auto bpm = position.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0;

    const double quarterNotes = position.getPpqPosition().orFallback (0.0);
    const auto meter = position.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});
    const double numerator = juce::jlimit (2, 20, meter.numerator);

    double r = std::fmod (quarterNotes, numerator) / numerator;

    if (! std::isfinite (r))
        return 0.0;

    // A host compensating latency rolls before the song start: its bars count
    // back from there, so every block of the pre-roll lands at its own phase.
    if (r < 0.0)
        r += 1.0;

    return r >= 1.0 ? 0.0 : r;
}

int barSampleAt (double phase, int samplesPerBar) noexcept
{
    return (int) std::floor ((double) samplesPerBar * phase + 0.5) % samplesPerBar;
}
