/*
 * Drives the step editor with a pointer and paints it into an image to check both directions of
 * its link to a ChanceSequence. Presses and drags have to write probabilities into the sequence,
 * and painting has to reflect its probabilities and its last fired step. The view works on a
 * sequence it is given by pointer, so the tests declare the sequence first and it outlives the
 * view.
 */
#include "effects/time/ChanceSequence.h"
#include "effects/time/ChanceSequenceUI.h"
#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// The view painted alone into an image first filled with a marker colour.
juce::Image chanceViewPainted (ChanceSequenceUI& view, juce::Colour marker)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    // Pixels that paint leaves alone keep the marker, which makes an empty paint detectable.
    image.clear (image.getBounds(), marker);
    juce::Graphics g (image);
    // Calls paint directly, so no parent or window contributes to the image.
    view.paint (g);
    return image;
}

// A press handed to the view directly: the display routes no press on its right edge.
void chanceViewPress (ChanceSequenceUI& view, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
                              0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, now, at, now, 1, false);
    view.mouseDown (e);
}

TEST (ChanceSequenceUI, PressesAndDragsSetTheBarUnderThePointer)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        ChanceSequence sequence (1);
        ChanceSequenceUI view (&sequence);
        view.setSize (320, 160);
        ShownView shown (view, { 60, 60, 320, 160 });

        // The right edge still counts: step 15.
        chanceViewPress (view, { 320.0f, 80.0f });
        EXPECT_EQ (sequence.getProbability (15), 0.5f);
        // Half a pixel past the edge is outside. Had it counted, step 15 would now hold 1 - 20 /
        // 160 = 0.875.
        chanceViewPress (view, { 320.5f, 20.0f });
        EXPECT_EQ (sequence.getProbability (15), 0.5f);

        // (160, 40): step 8 at three quarters.
        shown.click ({ 160, 40 });
        EXPECT_NEAR (sequence.getProbability (8), 0.75f, 1e-6f);

        // Above the view 1, below it 0.
        shown.mouseDown ({ 30, 80 });
        // The drag began inside the view, so it goes on setting step 1 outside it, with the value
        // held between 0 and 1.
        shown.mouseDrag ({ 30, -50 });
        EXPECT_EQ (sequence.getProbability (1), 1.0f);
        shown.mouseDrag ({ 30, 400 });
        EXPECT_EQ (sequence.getProbability (1), 0.0f);
        shown.mouseUp ({ 30, 400 });

        // Right of the view changes nothing.
        std::array<float, 16> before {};

        // Taken before the press, so a change to a step other than the pressed one shows up.
        for (int i = 0; i < 16; ++i)
            before[(size_t) i] = sequence.getProbability (i);

        // The press itself sets step 10, which is why the comparison leaves that step out. The
        // drag to x = 330 must not spill into step 15.
        shown.mouseDown ({ 200, 80 });
        shown.mouseDrag ({ 330, 10 });
        shown.mouseUp ({ 330, 10 });

        for (int i = 0; i < 16; ++i)
            if (i != 10)
                EXPECT_EQ (sequence.getProbability (i), before[(size_t) i]) << i;
    }));
}

TEST (ChanceSequenceUI, PaintsNothingNarrowAndTheFiredStepInTheAccent)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        ChanceSequence sequence (1);
        ChanceSequenceUI view (&sequence);
        const auto marker = juce::Colour (0xff123456);

        view.setSize (79, 160);
        const auto narrow = chanceViewPainted (view, marker);

        for (int y = 0; y < narrow.getHeight(); y += 7)
            for (int x = 0; x < narrow.getWidth(); x += 7)
                ASSERT_EQ (narrow.getPixelAt (x, y), marker) << x << " " << y;

        view.setSize (320, 160);
        sequence.setProbability (5, 1.0f);
        // Step 6 has the same full height but does not fire, so it serves as the comparison for
        // step 5.
        sequence.setProbability (6, 1.0f);
        // A probability of 1 makes the hit certain and step 5 the current one, which the painting
        // depends on.
        ASSERT_TRUE (sequence.shouldTrigger (5));

        const auto image = chanceViewPainted (view, marker);
        const float b = (320.0f - 8.0f) / 16.0f;
        // Bars are 312 / 16 = 19.5 wide after a margin of 4, so step 5 is sampled at x = 111. At y
        // = 120 a full bar covers the pixel.
        const auto centreOf = [&] (int step) { return image.getPixelAt ((int) (4.0f + b * step + b / 2), 120); };
        const auto accent = view.findColour (StyleSheet::accentColorId);

        // Compares the hue alone, which leaves the brightness of the bar free to differ from the
        // accent.
        EXPECT_NEAR (centreOf (5).getHue(), accent.getHue(), 0.03f);
        EXPECT_NE (centreOf (5), centreOf (6));
    }));
}
} // namespace
