/*
 * Checks how ColorShiftingComponent derives its own colours from the style sheet: a hue shift that
 * depends on where the view stands on the monitor, and a brightness that drops with each nested
 * view. shiftColors() does the work and must be called again after a move or a new setting;
 * shiftColor() is the step for a single colour. The expected shift is computed from the real
 * monitor's width, so the tests do not depend on one screen size.
 */
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/StyleSheet.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using juce::Colour;
using testing_support::runOnMessageThread;

namespace
{
// Must be called on the message thread, and needs a primary display, as the pointer is used
// unchecked.
juce::Rectangle<int> userArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}

TEST (ColorShiftingComponent, HueShiftGrowsWithDistanceFromTheMonitorCentre)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        StyleSheet sheet;
        ColorShiftingComponent view;
        view.setLookAndFeel (&sheet);
        view.setSize (100, 100);

        const auto area = userArea();
        auto bounds = juce::Rectangle<int> (100, 100).withCentre (area.getCentre());
        {
            // The window lasts only for this scope, so the same view can be shown again elsewhere
            // below.
            testing_support::ShownView shown (view, bounds);
            // The base shift can only be read alone if the view really stands at the centre; a
            // window placed elsewhere would add its distance.
            ASSERT_EQ (view.getScreenBounds().getCentre(), area.getCentre());
            view.shiftColors();
            EXPECT_NEAR (view.hueShift, 0.02f, 1.0e-6f);
        }

        {
            testing_support::ShownView shown (view, bounds.translated (128, 0));
            view.shiftColors();
            // The distance is taken as a share of the monitor's width. On 1280 pixels, 128 is a
            // tenth, so 0.1 * 0.15 = 0.015 comes on top of 0.02.
            EXPECT_NEAR (view.hueShift, 0.02f + 128.0f * 0.15f / (float) area.getWidth(), 1.0e-5f);

            if (area.getWidth() == 1280)
                EXPECT_NEAR (view.hueShift, 0.035f, 1.0e-5f);

            // Replaces the base of 0.02. The next shift starts from -0.1 and does not add to the
            // earlier result: on 1280 pixels it gives -0.085.
            view.setColorShift (-0.1f, 1.05f);
            view.shiftColors();
            EXPECT_NEAR (view.hueShift, -0.1f + 128.0f * 0.15f / (float) area.getWidth(), 1.0e-5f);
            EXPECT_FLOAT_EQ (view.saturationFactor, 1.05f);
        }

        view.setLookAndFeel (nullptr);
    }));
}

TEST (ColorShiftingComponent, ShadesDeepenWithEveryLevel)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        StyleSheet sheet;
        juce::Component parent;
        parent.setLookAndFeel (&sheet);
        parent.setBounds (0, 0, 400, 400);
        ColorShiftingComponent views[3];
        juce::Component* holder = &parent;

        // Nests each view in the one before, 10 pixels in from every side, which makes three
        // levels. The plain parent does not count as one.
        for (auto& v : views)
        {
            holder->addAndMakeVisible (v);
            v.setBounds (10, 10, holder->getWidth() - 20, holder->getHeight() - 20);
            holder = &v;
        }

        constexpr int unlistedId = juce::TextEditor::backgroundColourId;
        views[2].setColour (unlistedId, Colour (0xff123456));
        // This id is among those the shift writes, so the value set here is overwritten, while the
        // unlisted one above stays.
        views[2].setColour (StyleSheet::textColorId, Colour (0xff123456));

        // Runs from the outermost view inwards, so every parent is shifted before its child.
        for (auto& v : views)
            v.shiftColors();

        const auto panel = sheet.findColour (StyleSheet::panelColorId).getBrightness();
        // 0.95 cubed is about 0.857, so a panel brightness of 0.40 ends near 0.34. The tolerance
        // allows one 8-bit rounding step per level.
        EXPECT_NEAR (views[2].findColour (StyleSheet::panelColorId).getBrightness(),
                     panel * 0.95f * 0.95f * 0.95f, 3.0f / 255.0f);
        EXPECT_NEAR (views[0].findColour (StyleSheet::panelColorId).getBrightness(), panel * 0.95f, 1.0f / 255.0f);
        EXPECT_EQ (views[2].findColour (unlistedId), Colour (0xff123456));
        EXPECT_NE (views[2].findColour (StyleSheet::textColorId), Colour (0xff123456));
        EXPECT_TRUE (views[2].isColourSpecified (juce::ListBox::textColourId));
        EXPECT_FALSE (views[2].isColourSpecified (StyleSheet::paleColorId));

        parent.setLookAndFeel (nullptr);
    }));
}

TEST (ColorShiftingComponent, ShiftColorKeepsGreysAndFullSaturation)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        ColorShiftingComponent view;
        // Set directly, so the result depends neither on a window nor on the monitor.
        view.hueShift = 0.1f;

        const auto grey = view.shiftColor (Colour (0xff808080), 0.0f, 1.0f);
        // A grey has no hue to turn, so it must come out without any tint; only its brightness
        // drops, from 0.502 to about 0.477.
        EXPECT_EQ (grey.getSaturation(), 0.0f);
        EXPECT_NEAR (grey.getBrightness(), Colour (0xff808080).getBrightness() * 0.95f, 1.0f / 255.0f);

        EXPECT_FLOAT_EQ (view.shiftColor (Colour (0xffff0000), 0.0f, 1.0f).getSaturation(), 1.0f);
        EXPECT_EQ (view.shiftColor (Colour (0x80ff0000), 0.0f, 1.0f).getAlpha(), 0x80);

        const Colour blue (0xff3366cc);
        // The last argument scales the saturation: 0 removes it completely, even with 0.3 as the
        // second argument.
        const auto unscaled = view.shiftColor (blue, 0.3f, 0.0f);
        EXPECT_EQ (unscaled.getSaturation(), 0.0f);
        EXPECT_NEAR (unscaled.getBrightness(), blue.getBrightness() * 0.95f, 1.0f / 255.0f);

        // This blue has a hue of about 0.611, which becomes 0.711. The fmod wraps sums that reach
        // 1, since hue is a circle.
        EXPECT_NEAR (view.shiftColor (blue, 0.0f, 1.0f).getHue(), std::fmod (blue.getHue() + 0.1f, 1.0f), 0.01f);
    }));
}
} // namespace
