/*
 * Checks default ranges, frequency and position conversions, file type lists and folder paths
 * against fixed expected values. Most numeric checks loop over small case tables and stream the
 * input, so a failure names its row. The folder test depends on the environment and the disk:
 * XDG_CONFIG_HOME must be set, and nothing may have created the folders beforehand.
 */
#include "plugin/Defaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
struct SnapCase { float in, out; };

// A tie goes up: 0.5 gives 1 while 0.49 gives 0.
TEST (Defaults, ButtonRangeSnapsAtHalf)
{
    for (auto c : { SnapCase { 0.49f, 0.0f }, SnapCase { 0.5f, 1.0f }, SnapCase { 0.75f, 1.0f },
                    SnapCase { 0.0f, 0.0f }, SnapCase { 1.0f, 1.0f } })
        EXPECT_EQ (buttonRange.snapToLegalValue (c.in), c.out) << c.in;

    // NaN has to come out as 0; a NaN result would fail here, since it equals nothing.
    EXPECT_EQ (buttonSnap (0.0f, 1.0f, std::nanf ("")), 0.0f);
}

struct MelCase { float proportion, hz, tolerance; };

// Equal steps in proportion are equal steps in mel, not in hertz. Halfway between 31.75 and
// 3816.91 mel is 1924.33 mel, which is 3160.6 Hz rather than the linear 10010.
TEST (Defaults, MelSpectrumRangeMapsProportionToFrequency)
{
    for (auto c : { MelCase { 0.0f, 20.0f, 1e-3f }, MelCase { 0.25f, 967.2f, 0.1f },
                    MelCase { 0.5f, 3160.6f, 0.1f }, MelCase { 1.0f, 20000.0f, 0.01f } })
        EXPECT_NEAR (melSpectrumRange.convertFrom0to1 (c.proportion), c.hz, c.tolerance) << c.proportion;

    EXPECT_NEAR (melSpectrumRange.convertTo0to1 (1000.0f), 0.2558f, 1e-4f);
    EXPECT_NEAR (melSpectrumRange.convertTo0to1 (20.0f), 0.0f, 1e-6f);

    for (float hz : { 20.0f, 55.0f, 440.0f, 1000.0f, 5000.0f, 12345.0f, 20000.0f })
    {
        const float back = melSpectrumRange.convertFrom0to1 (melSpectrumRange.convertTo0to1 (hz));
        // The tolerance grows with the value, as float spacing does: 0.0002 at 20 Hz, 0.2 at 20000
        // Hz.
        EXPECT_NEAR (back, hz, hz * 1e-5f) << hz;
    }

    // Outside the range the framework clamps.
    EXPECT_EQ (melSpectrumRange.snapToLegalValue (5.0f), 20.0f);
    EXPECT_EQ (melSpectrumRange.snapToLegalValue (30000.0f), 20000.0f);
}

TEST (Defaults, MelFunctions)
{
    EXPECT_NEAR (hzToMel (20.0f), 31.748415f, 1e-4f);
    EXPECT_NEAR (hzToMel (20000.0f), 3816.9136f, 1e-3f);

    for (float hz : { 20.0f, 100.0f, 1000.0f, 8000.0f, 20000.0f })
        EXPECT_NEAR (melToHz (hzToMel (hz)), hz, hz * 1e-5f) << hz;
}

struct PositionCase { double in, out, tolerance; };

TEST (Defaults, SpectrumPositionAndFraction)
{
    for (auto c : { PositionCase { 0.0, 0.001, 1e-9 }, PositionCase { 1.0, 1.0, 1e-9 },
                    PositionCase { 1.0 / 3.0, 0.01, 1e-6 } })
        EXPECT_NEAR (spectrumPositionToFraction (c.in), c.out, c.tolerance) << c.in;

    // The way back clamps to 0..1: inputs 0 and -1 give 0, and 2 gives 1. Fraction 0 therefore
    // doesn't round-trip, as position 0 maps to 0.001.
    for (auto c : { PositionCase { 0.001, 0.0, 1e-12 }, PositionCase { 0.0, 0.0, 0.0 },
                    PositionCase { 1.0, 1.0, 1e-12 }, PositionCase { 2.0, 1.0, 0.0 },
                    PositionCase { -1.0, 0.0, 0.0 }, PositionCase { 0.01, 1.0 / 3.0, 1e-12 } })
        EXPECT_NEAR (fractionToSpectrumPosition (c.in), c.out, c.tolerance) << c.in;
}

TEST (Defaults, FileTypeLists)
{
    // Arrays compare element by element, so order and case count too.
    EXPECT_EQ (audioFileExtensions, juce::StringArray ({ ".wav", ".aif", ".aiff", ".flac", ".mp3" }));
    EXPECT_EQ (imageFileExtensions, juce::StringArray ({ ".jpg", ".jpeg", ".png" }));
}

TEST (Defaults, FoldersLieUnderThePrivateHomeAndAreNotCreated)
{
    const char* xdg = std::getenv ("XDG_CONFIG_HOME");
    ASSERT_NE (xdg, nullptr) << "tests run with a private home";

    const auto base = juce::File (juce::String (xdg));
    EXPECT_EQ (userRoot, base.getChildFile ("Application Support").getChildFile ("Tarnhollow Software"));

    struct FolderCase { const juce::File& folder; const char* relative; };
    const FolderCase folders[] = {
        { downloadsDir, "Downloads" },   { apiMediaDir, "Downloads/API/Media" },
        { settingsDir, "Settings" },     { midiMapsDir, "Midi Maps" },
        { updatesDir, "Updates" },       { libraryDir, "Library" },
        { userPresetsDir, "Presets" },   { sampleBanksDir, "SampleBanks" },
    };

    for (const auto& f : folders)
    {
        // Slashes in the relative path name nested folders.
        EXPECT_EQ (f.folder, userRoot.getChildFile (f.relative)) << f.relative;
        EXPECT_FALSE (f.folder.exists()) << f.relative;
    }

    EXPECT_FALSE (userRoot.exists());
}
} // namespace
