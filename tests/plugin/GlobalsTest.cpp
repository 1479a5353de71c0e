/*
 * Checks the sine table and the start values of the plug-in's global objects. The first test fills
 * the table before reading it, while the second only looks at globals and changes none.
 */
#include "plugin/Globals.h"

#include <gtest/gtest.h>

namespace
{
TEST (Globals, SineTableFillsOnceAndReadsWithWrap)
{
    fillSineTable();
    ASSERT_EQ (sineTable.size(), 100);
    EXPECT_NEAR (sineTable[0], 0.0f, 1e-6f);
    EXPECT_NEAR (sineTable[25], 1.0f, 1e-6f);
    EXPECT_NEAR (sineTable[75], -1.0f, 1e-6f);

    // A second fill must leave 100 entries; one that appended again would give 200.
    fillSineTable();
    EXPECT_EQ (sineTable.size(), 100);

    // A quarter turn falls on 100 / 4 = entry 25 itself, so this read tests the phase scaling with
    // next to no interpolation.
    EXPECT_NEAR (sineTableAt (juce::MathConstants<float>::halfPi), 1.0f, 1e-6f);

    // Between entry 99 and entry 0 the read interpolates across the wrap.
    const float phase = 99.5f / 100.0f * 6.2831855f;
    EXPECT_NEAR (sineTableAt (phase), 0.5f * (sineTable[99] + sineTable[0]), 1e-5f);
}

TEST (Globals, InitialValues)
{
    EXPECT_TRUE (apiUserData.isValid());
    EXPECT_TRUE (apiUserData.hasType ("userData"));
    EXPECT_EQ (apiUserData.getNumProperties(), 0);
    EXPECT_EQ (apiUserData.getNumChildren(), 0);

    EXPECT_EQ (limiterCompressColour.getARGB(), 0xff5f9ea0u);
    EXPECT_EQ (limiterExpandColour.getARGB(), 0xffdaa520u);
    EXPECT_EQ (limiterGateColour.getARGB(), 0xff8b008bu);
    EXPECT_EQ (limiterCompressColour, juce::Colours::cadetblue);
    EXPECT_EQ (limiterExpandColour, juce::Colours::goldenrod);
    EXPECT_EQ (limiterGateColour, juce::Colours::darkmagenta);

    EXPECT_TRUE (lastDownloadUrl.isEmpty());
    EXPECT_TRUE (openPluginWindows.isEmpty());
    EXPECT_TRUE (desktopSettingsWindows.isEmpty());
    EXPECT_TRUE (openEffectViewRows.isEmpty());
}
} // namespace
