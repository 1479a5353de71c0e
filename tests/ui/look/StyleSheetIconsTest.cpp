/*
 * Checks the style sheet's icons: that a number and a name lead to the same object, that the
 * shapes, sizes, colours and line widths are as agreed, and that icons drawn in palette colours
 * are recoloured when the seed changes. Each test makes its own sheet, so a new seed in one cannot
 * affect another.
 */
#include "ui/look/StyleSheet.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using juce::Colour;
using testing_support::runOnMessageThread;

namespace
{
TEST (StyleSheetIcons, NumberedAndNamedIconsAreTheSame)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        StyleSheet sheet;
        // Fatal, because the numbers below depend on the count: 82 must be the last valid one.
        // Whoever adds or moves an icon has to revisit them.
        ASSERT_EQ (StyleSheet::numIcons, 83);

        // Addresses are compared, so getIcon must hand out the named member itself. A copy with
        // equal contents would fail.
        EXPECT_EQ (&sheet.getIcon (0), &sheet.powerIcon);
        EXPECT_EQ (&sheet.getIcon (18), &sheet.downloadIcon);
        EXPECT_EQ (&sheet.getIcon (19), &sheet.savePresetIcon);
        EXPECT_EQ (&sheet.getIcon (21), &sheet.closeIcon);
        EXPECT_EQ (&sheet.getIcon (24), &sheet.loopOnIcon);
        EXPECT_EQ (&sheet.getIcon (72), &sheet.settingsIcon);
        EXPECT_EQ (&sheet.getIcon (75), &sheet.emptyIcon);
        EXPECT_EQ (&sheet.getIcon (82), &sheet.pulseIcon);

        // Tests both directions at once: number 75 must have an empty path, and no other icon may
        // have one.
        for (int i = 0; i < StyleSheet::numIcons; ++i)
            EXPECT_EQ (sheet.getIcon (i).getPath().isEmpty(), i == 75) << i;

        // An empty icon copies to an empty image.
        auto copy = sheet.getIcon (75).createCopy();
        EXPECT_TRUE (copy->getDrawableBounds().isEmpty());
    }));
}

TEST (StyleSheetIcons, SharedPathsBoxesColoursAndWidths)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        StyleSheet sheet;
        // These three read the icon anew at each call and return plain values, which keeps the
        // checks below to one line.
        auto stroke = [&] (int i) { return sheet.getIcon (i).getStrokeFill().colour; };
        auto width = [&] (int i) { return sheet.getIcon (i).getStrokeType().getStrokeThickness(); };
        auto box = [&] (int i) { return sheet.getIcon (i).getPath().getBounds(); };

        // Icons 0 and 1 share one shape and are told apart by the stroke colour alone, grey
        // against gold.
        EXPECT_TRUE (sheet.getIcon (0).getPath() == sheet.getIcon (1).getPath());
        EXPECT_EQ (stroke (0), Colour (0xff808080));
        EXPECT_EQ (stroke (1), Colour (0xffffd700));
        EXPECT_TRUE (sheet.getIcon (22).getPath() == sheet.getIcon (23).getPath());
        EXPECT_TRUE (sheet.getIcon (22).getPath() == sheet.getIcon (24).getPath());
        // A counter-check: without it, a comparison that held for any two paths would pass the
        // lines above.
        EXPECT_FALSE (sheet.getIcon (22).getPath() == sheet.getIcon (0).getPath());

        // The bounds are those of the path in its own units, before any scaling or stroke, and
        // each is a square.
        const std::pair<int, float> boxes[] = { { 0, 20.0f }, { 3, 45.0f }, { 13, 16.0f } };

        for (auto [icon, side] : boxes)
        {
            EXPECT_FLOAT_EQ (box (icon).getWidth(), side) << icon;
            EXPECT_FLOAT_EQ (box (icon).getHeight(), side) << icon;
        }

        const std::pair<int, float> widths[] = { { 3, 6.0f }, { 5, 8.0f }, { 19, 1.5f }, { 72, 1.2f }, { 0, 4.0f } };

        for (auto [icon, w] : widths)
            EXPECT_FLOAT_EQ (width (icon), w) << icon;

        // Icons made of open lines show only through their stroke.
        for (const int lines : { 55, 60 })
        {
            juce::Image image (juce::Image::ARGB, 20, 20, true);
            juce::Graphics g (image);
            sheet.getIcon (lines).drawWithin (g, { 0.0f, 0.0f, 20.0f, 20.0f }, juce::RectanglePlacement::centred, 1.0f);
            int marked = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x)
                    marked += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

            // More than 20 of the 400 pixels must be touched, so a stray dot is not enough. A lost
            // stroke would leave such an icon invisible.
            EXPECT_GT (marked, 20) << lines;
        }

        // Icon 3 has a half-transparent fill, while icon 0 has none and shows by its stroke alone.
        EXPECT_EQ (sheet.getIcon (3).getFill().colour, Colour (0xff8b0000).withAlpha (0.5f));
        EXPECT_EQ (sheet.getIcon (0).getFill().colour, Colour (0x00000000));
    }));
}

TEST (StyleSheetIcons, PaletteIconsFollowTheSeed)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        StyleSheet sheet;
        EXPECT_EQ (sheet.closeIcon.getStrokeFill().colour, sheet.findColour (StyleSheet::textColorId));
        const auto darkText = sheet.findColour (StyleSheet::textColorId);

        // A pale seed turns the default dark scheme into a light one, so the text colour is bound
        // to change.
        sheet.setSeedColor (Colour (0xffe0e0c0), 0.2f, 0.0f);
        const auto newText = sheet.findColour (StyleSheet::textColorId);
        // Fatal, because with an unchanged text colour the next check would also pass for an icon
        // that was never recoloured.
        ASSERT_NE (newText, darkText);
        EXPECT_EQ (sheet.closeIcon.getStrokeFill().colour, newText);
        EXPECT_EQ (sheet.shareIcon.getFill().colour, sheet.findColour (StyleSheet::backgroundColorId));
        EXPECT_EQ (sheet.addIcon.getStrokeFill().colour, sheet.findColour (StyleSheet::accentColorId));
        EXPECT_EQ (sheet.threeLinesIcon.getStrokeFill().colour, sheet.findColour (StyleSheet::controlColorId));
        // The power icon has a fixed grey outside the palette, so it must come through the new
        // seed untouched.
        EXPECT_EQ (sheet.powerIcon.getStrokeFill().colour, Colour (0xff808080));
    }));
}
} // namespace
