// The bar phase of a host position. Any thread; no allocation, no lock.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// In [0, 1): the position in quarter notes modulo one bar of `numerator`
// quarter notes (numerator clamped to 2..20, 4 when the host gives no meter).
// Before the song start (a pre-roll) the bars count back from it. 0 without
// a position, for a tempo of 0 and for positions that are not finite numbers.
double barPositionFraction (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept;
double barPositionFraction (const juce::AudioPlayHead::PositionInfo& position) noexcept;

// The sample of a bar of `samplesPerBar` (> 0) samples at bar phase `phase`.
// Rounded in double: a float phase truncated lands a sample early in some
// blocks, and a ring written there would jump by a sample.
int barSampleAt (double phase, int samplesPerBar) noexcept;
