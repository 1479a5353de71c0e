/*
 * Derives every shared folder from one root, picked once from the environment or JUCE, and
 * supplies two frequency scales. The mel range plugs its two adaptor functions into JUCE, and
 * these rest on melToHz and hzToMel. The log-axis pair at the end is separate and works on
 * fractions of 20 kHz.
 */
#include "plugin/Defaults.h"

#include <cstdlib>

namespace
{
// The per-user application-data folder.  JUCE 7.0.5 only reads XDG_CONFIG_HOME
// from user-dirs.dirs, so the environment variable is honoured here first.
juce::File userApplicationDataFolder()
{
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"))
    {
        const auto path = juce::String::fromUTF8 (xdg);

        // A relative or empty value is skipped, so the root never depends on the host's working
        // directory.
        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}
} // namespace

// Built in this order, each folder after its parent; nothing else reads them
// during static initialisation.
const juce::File userRoot = userApplicationDataFolder().getChildFile ("Application Support")
                                                      .getChildFile ("Tarnhollow Software");
const juce::File downloadsDir = userRoot.getChildFile ("Downloads");
const juce::File apiMediaDir = downloadsDir.getChildFile ("API").getChildFile ("Media");
const juce::File settingsDir = userRoot.getChildFile ("Settings");
const juce::File midiMapsDir = userRoot.getChildFile ("Midi Maps");
const juce::File updatesDir = userRoot.getChildFile ("Updates");
const juce::File libraryDir = userRoot.getChildFile ("Library");
const juce::File userPresetsDir = userRoot.getChildFile ("Presets");
const juce::File sampleBanksDir = userRoot.getChildFile ("SampleBanks");

float buttonSnap (float, float, float value) noexcept
{
    return value >= 0.5f ? 1.0f : 0.0f; // NaN compares false and gives 0
}

// Interpolates linearly in mel, not in Hz: proportion 0.5 gives about 1924 mel, roughly 3160 Hz,
// far below the 10 kHz midpoint.
float convertSpectrumFullRange_Mel (float, float, float proportion) noexcept
{
    return melToHz (melOf20Hz + proportion * melSpan20HzTo20kHz);
}

// Must stay the exact inverse of convertSpectrumFullRange_Mel, or a value would drift when
// converted there and back.
float convertSpectrumNormalized_Mel (float, float, float frequency) noexcept
{
    return (hzToMel (frequency) - melOf20Hz) / melSpan20HzTo20kHz;
}

// Null conversions leave JUCE's linear mapping; only the snap forces 0 or 1.
const juce::NormalisableRange<float> buttonRange (0.0f, 1.0f, nullptr, nullptr, buttonSnap);
const juce::NormalisableRange<float> melSpectrumRange (20.0f, 20000.0f,
                                                        convertSpectrumFullRange_Mel,
                                                        convertSpectrumNormalized_Mel,
                                                        nullptr);

// Entries carry the leading dot, as juce::File::getFileExtension returns it.
const juce::StringArray audioFileExtensions { ".wav", ".aif", ".aiff", ".flac", ".mp3" };
const juce::StringArray imageFileExtensions { ".jpg", ".jpeg", ".png" };

float melToHz (float mel) noexcept
{
    return 700.0f * (std::pow (10.0f, mel / 2595.0f) - 1.0f);
}

float hzToMel (float hz) noexcept
{
    return 2595.0f * std::log10 (1.0f + hz / 700.0f);
}

double spectrumPositionToFraction (double position) noexcept
{
    // The exponent runs from 1 to 4, so doubling the power spans 20 Hz to 20 kHz: position 0.5
    // gives about 632 Hz, a fraction of 0.0316.
    const float power = std::pow (10.0f, 3.0f * (float) position + 1.0f);
    return juce::jlimit (0.0, 1.0, 2.0 * (double) power / 20000.0);
}

double fractionToSpectrumPosition (double fraction) noexcept
{
    if (! (fraction > 0.001))
        return 0.0; // also covers 0, negatives and NaN, where log10 has no answer

    // Undoes the doubling and the exponent: fraction 0.1 is 2000 Hz, log10 of 1000 is 3, and the
    // position is 2/3. Fractions above 1 clamp to 1.
    return juce::jlimit (0.0, 1.0, (std::log10 (fraction * 20000.0 * 0.5) - 1.0) / 3.0);
}
