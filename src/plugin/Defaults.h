// Process-wide defaults: folders, file-type lists, value ranges and the
// frequency-scale functions.  Built once when the module loads, read-only after.
// Any thread may read them; the functions are pure (no allocation, no lock).
#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>

// Folders. Path values only: nothing is created on disk until a user writes there.
extern const juce::File userRoot;
extern const juce::File downloadsDir;
extern const juce::File apiMediaDir;
extern const juce::File settingsDir;
extern const juce::File midiMapsDir;
extern const juce::File updatesDir;
extern const juce::File libraryDir;
extern const juce::File userPresetsDir;
extern const juce::File sampleBanksDir;

// Remap functions in the framework's NormalisableRange form; they ignore start and end.
float buttonSnap (float start, float end, float value) noexcept;
float convertSpectrumFullRange_Mel (float start, float end, float proportion) noexcept;
float convertSpectrumNormalized_Mel (float start, float end, float frequency) noexcept;

extern const juce::NormalisableRange<float> buttonRange;
extern const juce::NormalisableRange<float> melSpectrumRange;

extern const juce::StringArray audioFileExtensions;
extern const juce::StringArray imageFileExtensions;

// Mel scale, single precision.
constexpr float melOf20Hz = 31.748415f;
constexpr float melOf20kHz = 3816.9136f;
constexpr float melSpan20HzTo20kHz = 3785.165f;

float melToHz (float mel) noexcept;
float hzToMel (float hz) noexcept;

// A spectrum position is 0..1 on a three-decade log axis from 20 Hz to 20 kHz;
// a fraction is a frequency divided by 20 kHz.
double spectrumPositionToFraction (double position) noexcept;
double fractionToSpectrumPosition (double fraction) noexcept;
