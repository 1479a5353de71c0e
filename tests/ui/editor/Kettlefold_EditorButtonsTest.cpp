// The tab and record buttons' pixels, drawn into software images.
#include "ui/editor/Kettlefold_Editor.h"

#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include "support/ImageCompare.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

namespace
{
// The image starts fully transparent, so pixels the component leaves unpainted read as alpha 0.
// The software image type keeps the pixels independent of the platform's own renderer. The
// component needs a size before it comes here, as the image takes its own from it.
juce::Image kettlefoldButtonImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

class KettlefoldButtons : public ::testing::Test
{
protected:
    // The buttons are built here without a processor or an editor, so the style sheet is made sure
    // of before each test.
    void SetUp() override { runOnMessageThread ([] { MySharedData::ensureStyleSheet(); }); }
};

// Finds the label by painting the same button twice with nothing but the text colour changed:
// pixels that differ belong to the label, and they must lie in its area.
TEST_F (KettlefoldButtons, RecordButtonPutsItsCircleLeftAndRecRight)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        Kettlefold_Editor::RecordButton button;
        button.setSize (60, 20);
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::black.withAlpha (0.15f));
        EXPECT_EQ (button.getButtonText(), "Rec");

        for (const bool on : { false, true })
        {
            SCOPED_TRACE (on);
            button.setToggleState (on, juce::dontSendNotification);
            // The toggle state decides which of the two text colours is in use. Setting the other
            // one would leave both paints alike.
            const auto textColour = on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;

            // The label: only pixels in (24, 4, 32, 12) follow the text colour.
            button.setColour (textColour, juce::Colour (0xff00ff00));
            const auto green = kettlefoldButtonImage (button);
            button.setColour (textColour, juce::Colour (0xff0000ff));
            const auto blue = kettlefoldButtonImage (button);
            // Without this, a label that was never drawn would pass the comparisons below.
            EXPECT_FALSE (testing_support::samePixels (green, blue));
            // A lit circle pulses with the clock, so two paints differ there
            // whenever a millisecond passes between them: compare right of it.
            const juce::Rectangle<int> rightOfCircle (18, 0, 42, 20);
            // The last argument is the area left out of the comparison. Clipping moves the origin
            // to x = 18, so the label's area moves with it, from (24, 4) to (6, 4).
            EXPECT_TRUE (testing_support::samePixels (green.getClippedImage (rightOfCircle),
                                                      blue.getClippedImage (rightOfCircle),
                                                      juce::Rectangle<int> (24, 4, 32, 12) - rightOfCircle.getPosition()));

            if (! on)
                EXPECT_TRUE (testing_support::samePixels (green, blue, { 24, 4, 32, 12 }));

            // The circle is filled at its centre, in its own red; its edge is not beyond the square.
            const auto centre = green.getPixelAt (10, 10);
            // The circle sits in the 20 by 20 square at the left, whose middle is (10, 10).
            EXPECT_GT (centre.getRed(), centre.getGreen());
            EXPECT_EQ (centre.getAlpha(), 255);

            // Only the unlit fill is constant enough to compare with a fixed colour; the lit one
            // changes with the clock.
            if (! on)
            {
                // Brightness 0.1 gives a red of about 25, and saturation 0.33 leaves green at
                // about two thirds of that, 17. The tolerance of 2 still keeps the channels apart.
                const auto fill = juce::Colour (0xff8b0000).withSaturation (0.33f).withBrightness (0.1f);
                EXPECT_NEAR (centre.getRed(), fill.getRed(), 2);
                EXPECT_NEAR (centre.getGreen(), fill.getGreen(), 2);
            }
        }
    }));
}

TEST_F (KettlefoldButtons, UnselectedTabIsDarkerAndClosedSelectedTabFadesOpen)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        const juce::Colour control (0xff3060c0), text (0xffe0e0a0);
        Kettlefold_Editor::TabButton tab ("LEARN");
        tab.setSize (100, 20);
        tab.setColour (StyleSheet::controlColorId, control);
        tab.setColour (StyleSheet::textColorId, text);
        EXPECT_EQ (tab.getName(), "LEARN");

        // Alpha is compared too, so a half-transparent pixel of the right colour does not pass.
        const auto near = [] (juce::Colour a, juce::Colour b)
        {
            return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3
                   && std::abs (a.getBlue() - b.getBlue()) <= 3 && std::abs (a.getAlpha() - b.getAlpha()) <= 3;
        };

        // Unselected: half-bright fill, a full-bright bottom line.
        const auto closed = kettlefoldButtonImage (tab);
        // Halving the brightness halves each channel: 0x3060c0 becomes about 0x183060. The sample
        // at x = 6 stays near the left edge, away from the centred name.
        const auto fill = control.withMultipliedBrightness (0.5f);
        EXPECT_TRUE (near (closed.getPixelAt (6, 10), fill)) << closed.getPixelAt (6, 10).toString();
        EXPECT_TRUE (near (closed.getPixelAt (50, 19), text)) << closed.getPixelAt (50, 19).toString();

        // Selected: full fill at the top fading to nothing, and no bottom line.
        tab.setToggleState (true, juce::dontSendNotification);
        const auto open = kettlefoldButtonImage (tab);
        // Three rows down the fade has already begun, hence the wide tolerance of 30.
        const auto top = open.getPixelAt (6, 3);
        EXPECT_NEAR (top.getRed(), control.getRed(), 30);
        EXPECT_NEAR (top.getBlue(), control.getBlue(), 30);
        // The unselected tab's line on this row was opaque, so a low alpha also shows that the
        // line is gone.
        EXPECT_LT (open.getPixelAt (50, 19).getAlpha(), 0x30);
        // The bottom must also be fainter than the middle: a fill that was faint throughout would
        // pass the limit above without fading.
        EXPECT_LT (open.getPixelAt (50, 19).getAlpha(), open.getPixelAt (50, 10).getAlpha());
    }));
}
} // namespace
