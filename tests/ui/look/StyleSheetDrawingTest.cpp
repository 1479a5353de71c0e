/*
 * Draws with the style sheet's painters into off-screen images and judges the result by its
 * pixels: blank or not, the strongest alpha in an area, or equality with another drawing. A test
 * sets up a component, renders it through a small local lambda and compares the images, so it
 * needs no window. Each body runs in a single call on the message thread. The sheet is created
 * there before the components that use it, so it is destroyed after them. Colours are often set to
 * opaque white, which turns the peak alpha into a direct reading of the opacity the painter
 * applied.
 */
#include "ui/look/Painters.h"
#include "ui/look/StyleSheet.h"

#include "support/TestHelpers.h"

#include "support/ImageCompare.h"

#include <gtest/gtest.h>

using juce::Colour;
using juce::Image;
using testing_support::samePixels;
using testing_support::runOnMessageThread;

namespace
{
// Calls draw once on a new image and returns it. The callback gets nothing but the graphics
// context, so a caller that depends on a component's size must pass that size as w and h.
Image renderImage (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    // Cleared to transparent at the start, so an alpha above 0 can only come from draw. The
    // software image type keeps the rendering off the platform's native graphics.
    Image image (Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Finds the strongest alpha in an area. An empty rectangle means the whole image, so an area that
// shrinks to nothing by mistake is not reported as blank but scans everything.
int maxAlpha (const Image& image, juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();

    int most = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = juce::jmax (most, (int) image.getPixelAt (x, y).getAlpha());

    return most;
}

// Looks at alpha alone: a fully transparent image counts as blank whatever colour its pixels
// carry.
bool blank (const Image& image)
{
    return maxAlpha (image) == 0;
}

// The fixtures use the style sheet without making it the default.
struct SheetFixture
{
    StyleSheet sheet;
};

TEST (StyleSheetDrawing, ButtonPainter)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        SheetFixture f;
        juce::TextButton button;
        button.setLookAndFeel (&f.sheet);

        // Takes the image size from the button at the time of the call, so setSize must come
        // before paint.
        auto paint = [&] (bool highlighted, bool down, bool toggled)
        {
            return renderImage (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g)
                           { drawButtonBackground (g, button, highlighted, down, toggled); });
        };

        // Nine pixels in either direction are too few for a background. The width is tried first,
        // also with all three flags on, then the height.
        button.setSize (9, 20);
        EXPECT_TRUE (blank (paint (false, false, false)));
        EXPECT_TRUE (blank (paint (true, true, true)));
        button.setSize (20, 9);
        EXPECT_TRUE (blank (paint (false, false, false)));

        button.setSize (80, 24);
        // Both images are kept as references: toggled for the alwaysOn property, plain for the
        // variant painter at the end.
        const auto plain = paint (false, false, false);
        const auto toggled = paint (false, false, true);
        EXPECT_FALSE (blank (plain));
        EXPECT_FALSE (samePixels (plain, toggled));
        EXPECT_FALSE (samePixels (plain, paint (true, false, false)));

        // Present is what counts, not the value.
        button.getProperties().set ("alwaysOn", false);
        EXPECT_TRUE (samePixels (paint (false, false, false), toggled));
        // Removed rather than set to false, because a stored false would still draw the button as
        // on and spoil the comparisons that follow.
        button.getProperties().remove ("alwaysOn");

        EXPECT_EQ (paint (false, false, false).getPixelAt (1, 1).getAlpha(), 0); // rounded corner
        // Unlike alwaysOn, this property is read by its value: true fills the corner pixel and
        // false rounds it off again, with the property still present.
        button.getProperties().set ("square", true);
        EXPECT_GT (paint (false, false, false).getPixelAt (1, 1).getAlpha(), 0);
        button.getProperties().set ("square", false);
        EXPECT_EQ (paint (false, false, false).getPixelAt (1, 1).getAlpha(), 0);

        // The style sheet's entry takes the on colour while down, the variant never.
        button.setColour (juce::TextButton::buttonOnColourId, Colour (0xffff0000));
        // The on colour is now red, but plain was drawn before that. The variant must still match
        // plain, which shows that it ignores both the down flag and the on colour.
        const auto down = paint (false, true, false);
        const auto variantDown = renderImage (80, 24, [&] (juce::Graphics& g)
                                         { drawButtonBackgroundInButtonColour (g, button, false, true, false); });
        EXPECT_FALSE (samePixels (down, variantDown));
        EXPECT_TRUE (samePixels (variantDown, plain));
    }));
}

TEST (StyleSheetDrawing, ButtonText)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        SheetFixture f;
        juce::TextButton button ("HHHH");
        button.setLookAndFeel (&f.sheet);
        button.setColour (juce::TextButton::textColourOnId, Colour (0xffffffff));

        auto paint = [&]
        {
            return renderImage (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g)
                           { f.sheet.drawButtonText (g, button, false, false); });
        };

        // Eleven pixels of height are too few for text, although the width is the same as in the
        // drawing that succeeds.
        button.setSize (80, 11);
        EXPECT_TRUE (blank (paint()));
        button.setSize (80, 40);
        // The upright strokes of the H cover whole pixels, so the peak alpha is that of the opaque
        // text colour itself.
        EXPECT_EQ (maxAlpha (paint()), 255);
        button.setEnabled (false);
        // A disabled button writes at half opacity: 255 * 0.5 = 127.5, with one step allowed for
        // rounding.
        EXPECT_NEAR (maxAlpha (paint()), 128, 1);

        // The font does not grow in proportion to the button: doubling the height from 20 to 40
        // raises it only from 14 to 16.
        EXPECT_FLOAT_EQ (f.sheet.getTextButtonFont (button, 20).getHeight(), 14.0f);
        EXPECT_FLOAT_EQ (f.sheet.getTextButtonFont (button, 40).getHeight(), 16.0f);
    }));
}

TEST (StyleSheetDrawing, Labels)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        SheetFixture f;
        // Builds a new label for each call, so neither the name nor the enabled state carries over
        // from one image to the next.
        auto paint = [&] (const juce::String& name, const juce::String& text, bool enabled)
        {
            juce::Label label (name, text);
            label.setLookAndFeel (&f.sheet);
            label.setColour (StyleSheet::textColorId, Colour (0xffffffff));
            label.setFont (juce::Font (16.0f));
            label.setSize (160, 30);
            label.setEnabled (enabled);
            auto image = renderImage (160, 30, [&] (juce::Graphics& g) { f.sheet.drawLabel (g, label); });
            label.setLookAndFeel (nullptr);
            return image;
        };

        EXPECT_EQ (maxAlpha (paint ("name", "HHHH", true)), 255);
        // A disabled label fades further than a disabled button, to a quarter: 255 * 0.25 = 63.75,
        // rounded to 64.
        EXPECT_NEAR (maxAlpha (paint ("name", "HHHH", false)), 64, 1);

        // Masked whatever the text says, in any letter case of the name.
        const auto stars = paint ("plain", "***********", true);
        // Both hidden texts have eleven characters, as many as there are stars in the reference,
        // so one star for each character gives identical pixels.
        EXPECT_TRUE (samePixels (paint ("PasswordField", "mypassword1", true), stars));
        EXPECT_TRUE (samePixels (paint ("userPASSWORD", "abcdefghijk", true), stars));
        // The same text under a plain name is drawn as it stands. The name decides on the masking,
        // and a text that contains the word does not.
        EXPECT_FALSE (samePixels (paint ("plain", "mypassword1", true), stars));
    }));
}

TEST (StyleSheetDrawing, TableHeaderTitles)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        SheetFixture f;
        juce::TableHeaderComponent header;
        header.setLookAndFeel (&f.sheet);

        auto paint = [&] (const juce::String& name, int flags)
        {
            return renderImage (100, 24, [&] (juce::Graphics& g)
                           { f.sheet.drawTableHeaderColumn (g, header, name, 1, 100, 24, false, false, flags); });
        };

        // The ending _Name is dropped and the first letter raised, so user_Name is drawn as User.
        // User_Names below must differ, which rules out a plain cut at the underscore.
        EXPECT_TRUE (samePixels (paint ("user_Name", 0), paint ("User", 0)));
        EXPECT_TRUE (samePixels (paint ("title", 0), paint ("Title", 0)));
        EXPECT_FALSE (samePixels (paint ("user_Name", 0), paint ("User_Names", 0)));

        // The sort flag adds something to the title, and the two directions must be told apart
        // from each other as well as from the unsorted title.
        const auto forwards = paint ("Title", juce::TableHeaderComponent::sortedForwards);
        const auto backwards = paint ("Title", juce::TableHeaderComponent::sortedBackwards);
        EXPECT_FALSE (samePixels (forwards, paint ("Title", 0)));
        EXPECT_FALSE (samePixels (forwards, backwards));
    }));
}

TEST (StyleSheetDrawing, Sliders)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        SheetFixture f;
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&f.sheet);
        slider.setSize (60, 60);
        // The rotary entry draws nothing, even at half travel and with a real size.
        EXPECT_TRUE (blank (renderImage (60, 60, [&] (juce::Graphics& g)
                                    { f.sheet.drawRotarySlider (g, 0, 0, 60, 60, 0.5f, 0.0f, 6.0f, slider); })));

        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setRange (0.0, 1.0);
        slider.setSize (30, 200);

        // Only the position argument varies between calls. The value is read from the slider, so
        // the two can be made to disagree on purpose.
        auto thumb = [&] (float position)
        {
            return renderImage (30, 200, [&] (juce::Graphics& g)
                           {
                               f.sheet.drawLinearSliderThumb (g, 0, 0, 30, 200, position, 0.0f, 0.0f,
                                                              juce::Slider::LinearVertical, slider);
                           });
        };

        slider.setValue (0.25, juce::dontSendNotification);
        const auto quarter = thumb (10.0f);
        EXPECT_FALSE (blank (quarter));
        // Positions 10 and 180 give the same picture: the thumb is placed by the slider's value
        // and the position passed in is ignored.
        EXPECT_TRUE (samePixels (quarter, thumb (180.0f)));
        // A quarter up from the bottom: drawn around y = 150.
        EXPECT_GT (maxAlpha (quarter, { 0, 140, 30, 20 }), 0);
        EXPECT_EQ (maxAlpha (quarter, { 0, 0, 30, 100 }), 0);

        // At 0.75 the thumb moves to 200 * (1 - 0.75) = 50, inside the band from 40 to 60 checked
        // below.
        slider.setValue (0.75, juce::dontSendNotification);
        EXPECT_FALSE (samePixels (quarter, thumb (10.0f)));
        EXPECT_GT (maxAlpha (thumb (180.0f), { 0, 40, 30, 20 }), 0);
    }));
}

TEST (StyleSheetDrawing, ComboBoxAndChooserArrows)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        SheetFixture f;
        juce::ComboBox box;
        box.setLookAndFeel (&f.sheet);
        // With a transparent background the arrows are the only thing left that can leave alpha in
        // the image.
        box.setColour (StyleSheet::backgroundColorId, Colour (0x00000000));
        box.setColour (StyleSheet::textColorId, Colour (0xffffffff));
        box.setSize (100, 20);

        auto paint = [&]
        {
            return renderImage (100, 20, [&] (juce::Graphics& g)
                           { f.sheet.drawComboBox (g, 100, 20, false, 0, 0, 100, 20, box); });
        };

        const auto enabled = paint();
        // The square is as wide as the box is high, so in a box of 100 by 20 it starts at x = 80.
        EXPECT_EQ (maxAlpha (enabled, { 0, 0, 80, 20 }), 0); // arrows only in the right-most square
        EXPECT_EQ (maxAlpha (enabled, { 80, 0, 20, 20 }), 255);
        // The combo box must look exactly like the shared arrow painter given the same bounds and
        // colour, so a change to one has to reach the other.
        EXPECT_TRUE (samePixels (enabled, renderImage (100, 20, [] (juce::Graphics& g)
                                                  { drawChooserArrows (g, { 0.0f, 0.0f, 100.0f, 20.0f }, Colour (0xffffffff)); })));

        box.setEnabled (false);
        // Disabled arrows keep three tenths of their opacity: 255 * 0.3 = 76.5, rounded to 77.
        EXPECT_NEAR (maxAlpha (paint()), 77, 1);
    }));
}

TEST (StyleSheetDrawing, ShadedBackgroundIsAFrame)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        SheetFixture f;
        juce::Component c;
        c.setLookAndFeel (&f.sheet);

        // A width of seven draws nothing, even though the height is ample.
        c.setSize (7, 50);
        EXPECT_TRUE (blank (renderImage (7, 50, [&] (juce::Graphics& g) { drawShadedBackground (g, c); })));

        c.setSize (100, 40);
        const auto frame = renderImage (100, 40, [&] (juce::Graphics& g) { drawShadedBackground (g, c); });
        // Everything inside the one-pixel border must stay fully transparent, so the component's
        // own content is not tinted.
        EXPECT_EQ (maxAlpha (frame, { 1, 1, 98, 38 }), 0);

        // One strip for each side. The peak of a strip shows that the side is drawn, not that it
        // is unbroken along its length.
        for (auto edge : { juce::Rectangle<int> (0, 0, 100, 1), { 0, 39, 100, 1 }, { 0, 0, 1, 40 }, { 99, 0, 1, 40 } })
            EXPECT_GE (maxAlpha (frame, edge), 250);
        c.setLookAndFeel (nullptr);
    }));
}

TEST (StyleSheetDrawing, ToggleAndDrawableButtons)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        SheetFixture f;
        // This test does make the sheet the default, so the default has to be given back before
        // the sheet is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (&f.sheet);

        juce::ToggleButton toggle ("On");
        toggle.setLookAndFeel (&f.sheet);
        toggle.setSize (60, 20);
        toggle.setToggleState (true, juce::dontSendNotification);
        const auto on = renderImage (60, 20, [&] (juce::Graphics& g) { f.sheet.drawToggleButton (g, toggle, false, false); });
        // The alpha is forced to 255 first, so the frame may be translucent and only its hue is
        // compared. The pixel lies halfway along the top edge.
        EXPECT_EQ (on.getPixelAt (30, 1).withAlpha ((juce::uint8) 255), Colour (0xffffd700)); // gold frame

        // The icon of a drawable button is redrawn in grey shades of the scheme, 1.5 wide.
        juce::DrawablePath icon;
        juce::Path square;
        square.addRectangle (0.0f, 0.0f, 20.0f, 20.0f);
        icon.setPath (square);
        icon.setStrokeFill (Colour (0xffff0000));
        icon.setFill (Colour (0xff00ff00));
        icon.setStrokeType (juce::PathStrokeType (4.0f));

        juce::DrawableButton button ("icon", juce::DrawableButton::ImageFitted);
        button.setLookAndFeel (&f.sheet);
        // The button keeps its own copy of the drawable, so the results are read from the button
        // and not from icon.
        button.setImages (&icon);
        button.setSize (40, 40);
        // The returned image is dropped. Drawing recolours the button's copy of the icon, and that
        // lasting change is what is checked.
        renderImage (40, 40, [&] (juce::Graphics& g) { f.sheet.drawDrawableButton (g, button, false, false); });

        const auto* shape = dynamic_cast<juce::DrawableShape*> (button.getNormalImage());
        ASSERT_NE (shape, nullptr);
        // Worked through for a background brightness of 0.05: k is 0.38 and the stroke 0.38 * 0.8
        // + 0.2 = 0.504. The fill adds 0.5, wraps from 1.004 to 0.004 and ends near 0.2, well away
        // from the stroke.
        const auto k = std::fmod (f.sheet.findColour (StyleSheet::backgroundColorId).getBrightness() + 0.33f, 1.0f);
        const auto stroke = k * 0.8f + 0.2f; // off, dark scheme
        EXPECT_NEAR (shape->getStrokeFill().colour.getBrightness(), stroke, 1.0f / 255.0f);
        EXPECT_NEAR (shape->getFill().colour.getBrightness(), std::fmod (stroke + 0.5f, 1.0f) * 0.8f + 0.2f, 1.0f / 255.0f);
        EXPECT_FLOAT_EQ (shape->getStrokeType().getStrokeThickness(), 1.5f);

        button.setLookAndFeel (nullptr);
        toggle.setLookAndFeel (nullptr);
        // Done while the sheet is still alive, because a look-and-feel must not be destroyed while
        // it is the default.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }));
}
} // namespace
