/*
 * Checks the views' button background painter by rendering it into off-screen images and comparing
 * pixels. The first test draws the same component through the views' painter and the style sheet's
 * painter, state by state, then compares the views' results with one another to show that toggling
 * and forcing do change the picture. The second looks only at whether something was drawn, on both
 * sides of the size limit. Drawing runs inside a message thread call whose result is asserted.
 */
#include "ui/look/Painters.h"
#include "ui/look/ViewPainters.h"

#include "support/TestHelpers.h"

#include "support/ImageCompare.h"

#include <gtest/gtest.h>

#include <functional>

using testing_support::runOnMessageThread;

namespace
{
// Gives the draw callback a fresh, fully transparent image of the component's size, so a pixel
// with alpha above zero was put there by the callback.
juce::Image viewButtonRender (juce::Component& c, const std::function<void (juce::Graphics&)>& draw)
{
    // A component with no width or height still gets a 1 by 1 image, as an empty size would give
    // an invalid one.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

bool viewButtonBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

// The views' entry draws what the style sheet's entry draws for the same state:
// its toggle picks the on colour, its force (or "alwaysOn") lights it.
TEST (ViewButtonBackground, ToggleTakesTheOnColourAndForceLights)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        juce::Component button;
        button.setBounds (7, 3, 60, 24);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3060a0));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffa03030));

        // (highlighted, toggled, forceOn) against the style sheet's (highlighted, down, toggled).
        const struct
        {
            // The last two flags are the style sheet's arguments: in these rows down equals
            // toggled and lit equals forceOn, which is the mapping under test.
            bool highlighted, toggled, forceOn, down, lit;
        } cases[] = { { false, false, false, false, false }, { false, true, false, true, false },
                      { false, false, true, false, true }, { true, true, true, true, true },
                      { true, false, false, false, false } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String ((int) c.highlighted) + juce::String ((int) c.toggled) + juce::String ((int) c.forceOn));
            const auto view = viewButtonRender (button, [&] (juce::Graphics& g)
                                                { drawViewButtonBackground (g, button, c.highlighted, c.toggled, c.forceOn); });
            const auto sheet = viewButtonRender (button, [&] (juce::Graphics& g)
                                                 { drawButtonBackground (g, button, c.highlighted, c.down, c.lit); });
            EXPECT_FALSE (viewButtonBlank (view));
            EXPECT_TRUE (testing_support::samePixels (view, sheet));
        }

        const auto plain = viewButtonRender (button, [&] (juce::Graphics& g) { drawViewButtonBackground (g, button, false, false, false); });
        const auto toggled = viewButtonRender (button, [&] (juce::Graphics& g) { drawViewButtonBackground (g, button, false, true, false); });
        const auto forced = viewButtonRender (button, [&] (juce::Graphics& g) { drawViewButtonBackground (g, button, false, false, true); });
        EXPECT_FALSE (testing_support::samePixels (plain, toggled));
        EXPECT_FALSE (testing_support::samePixels (plain, forced));
        // Pixel (30, 12) is the middle of the 60 by 24 button. The normal colour has more blue
        // than red (a0 against 30) and the on colour the reverse, so red above blue shows which
        // one was used.
        EXPECT_GT (toggled.getPixelAt (30, 12).getRed(), toggled.getPixelAt (30, 12).getBlue()); // the on colour's red

        // "alwaysOn", whatever its value, lights it as the force does.
        button.getProperties().set ("alwaysOn", false);
        const auto always = viewButtonRender (button, [&] (juce::Graphics& g) { drawViewButtonBackground (g, button, false, false, false); });
        EXPECT_TRUE (testing_support::samePixels (always, forced));
    }));
}

TEST (ViewButtonBackground, NothingBelowTenPixels)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        juce::Component button;
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3060a0));

        for (auto size : { juce::Point<int> (9, 20), juce::Point<int> (20, 9), juce::Point<int> (10, 10) })
        {
            button.setSize (size.x, size.y);
            const auto image = viewButtonRender (button, [&] (juce::Graphics& g) { drawViewButtonBackground (g, button, true, true, true); });
            // The limit applies to each side alone: 9 by 20 and 20 by 9 must stay blank, while 10
            // by 10 must draw. The three flags are all true, so not even a lit button escapes the
            // limit.
            EXPECT_EQ (viewButtonBlank (image), size.x < 10 || size.y < 10) << size.toString();
        }
    }));
}
} // namespace
