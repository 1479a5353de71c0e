#include "effects/time/ShardmillUI.h"
#include "ui/look/StyleSheet.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using juce::Colour;
using testing_support::runOnMessageThread;

namespace
{
struct LabelBoxOwner : juce::Component
{
    LabelBoxOwner()
    {
        setColour (StyleSheet::accentShadeColorId, Colour (0xff204060));
        setColour (StyleSheet::accentContrastColorId, Colour (0xfff0e0d0));
    }
};

// Pixels of the image within tolerance of colour, counted inside r.
int labelBoxCount (const juce::Image& image, juce::Rectangle<int> r, Colour colour, int tolerance)
{
    int n = 0;

    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);

            if (std::abs (p.getRed() - colour.getRed()) <= tolerance
                && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (p.getBlue() - colour.getBlue()) <= tolerance && p.getAlpha() == 255)
                ++n;
        }

    return n;
}
} // namespace

// The box fills its rectangle in the accent shade with rounded corners, and
// the text sits inside it, centred, in the contrast colour.
TEST (LabelBox, FillsRoundedBoxAndCentresTextInPaletteColours)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        LabelBoxOwner owner;
        juce::Image image (juce::Image::ARGB, 120, 30, true, juce::SoftwareImageType());

        {
            juce::Graphics g (image);
            drawLabelBox (g, owner, { 10.0f, 10.0f, 100.0f, 10.0f }, "Grain");
        }

        const Colour shade (0xff204060), contrast (0xfff0e0d0);

        // Filled along its middle, away from the text, and nothing outside.
        EXPECT_EQ (image.getPixelAt (13, 15), shade);
        EXPECT_EQ (image.getPixelAt (106, 15), shade);
        EXPECT_EQ (image.getPixelAt (5, 15).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (60, 5).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (60, 25).getAlpha(), 0);

        // Rounded: the very corner pixel is not fully covered.
        EXPECT_LT (image.getPixelAt (10, 10).getAlpha(), 255);

        // The text is drawn, in the contrast colour, only near the middle.
        const auto left = labelBoxCount (image, { 10, 10, 50, 10 }, contrast, 40);
        const auto right = labelBoxCount (image, { 60, 10, 50, 10 }, contrast, 40);
        EXPECT_GT (left + right, 5);
        EXPECT_EQ (labelBoxCount (image, { 10, 10, 25, 10 }, contrast, 40), 0);
        EXPECT_EQ (labelBoxCount (image, { 85, 10, 25, 10 }, contrast, 40), 0);
        EXPECT_NEAR (left, right, (left + right) / 2);
    }));
}

// An empty text gives just the box.
TEST (LabelBox, EmptyTextDrawsOnlyTheBox)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        LabelBoxOwner owner;
        juce::Image image (juce::Image::ARGB, 60, 20, true, juce::SoftwareImageType());

        {
            juce::Graphics g (image);
            drawLabelBox (g, owner, { 0.0f, 0.0f, 60.0f, 20.0f }, {});
        }

        EXPECT_EQ (labelBoxCount (image, { 4, 4, 52, 12 }, Colour (0xff204060), 0), 52 * 12);
    }));
}
