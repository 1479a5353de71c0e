/*
 * Checks what the style sheet hands to the framework: the typeface it substitutes for a requested
 * font, and the palette it derives from a seed colour, a saturation and a contrast. The typefaces
 * are shared between living sheets, so one test follows their reference count as sheets come and
 * go. The palette tests call setSeedColor and read the results back through findColour, both for
 * the sheet's own ids and for the framework's.
 */
#include "ui/look/StyleSheet.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>

using juce::Colour;
using testing_support::runOnMessageThread;

namespace
{
// One step of an 8-bit channel. Brightness is worked out from such channels, so a computed value
// can miss the exact fraction by about this much.
constexpr float byteTolerance = 1.0f / 255.0f;

TEST (StyleSheetTypefaces, EveryFontIsSetInTheEmbeddedFaces)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        StyleSheet sheet;
        // The family and weight asked for are ignored: Arial bold comes back as the embedded
        // SemiBold. Only a slanted style changes the choice.
        const auto upright = sheet.getTypefaceForFont (juce::Font ("Arial", 20.0f, juce::Font::bold));
        ASSERT_NE (upright, nullptr);
        EXPECT_EQ (upright->getName(), "Poppins");
        EXPECT_EQ (upright->getStyle(), "SemiBold");

        // The cast gives both list elements the type int; an enum value beside an int would leave
        // the loop's list without a single type.
        for (int style : { (int) juce::Font::italic, juce::Font::italic | juce::Font::bold })
        {
            const auto italic = sheet.getTypefaceForFont (juce::Font ("Arial", 20.0f, style));
            ASSERT_NE (italic, nullptr);
            EXPECT_EQ (italic->getName(), "Poppins");
            EXPECT_EQ (italic->getStyle(), "SemiBold Italic");
        }

        // Here the slant comes as a style name instead of a flag, and Oblique must count as
        // italic.
        juce::Font oblique ("Courier", 12.0f, juce::Font::plain);
        oblique.setTypefaceStyle ("Oblique");
        EXPECT_EQ (sheet.getTypefaceForFont (oblique)->getStyle(), "SemiBold Italic");
    }));
}

TEST (StyleSheetTypefaces, OneHolderWhileAnyStyleSheetLives)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        // Held by raw pointers so that each can be deleted at a chosen point between the checks.
        auto* first = new StyleSheet();
        auto* second = new StyleSheet();
        juce::Typeface::Ptr kept = first->getTypefaceForFont (juce::Font (20.0f));
        // Two sheets alive together return the same typeface object, not two loads of the same
        // face.
        EXPECT_EQ (kept.get(), second->getTypefaceForFont (juce::Font (20.0f)).get());

        delete first;
        // The second sheet still keeps the faces alive, so kept is not yet the sole owner.
        EXPECT_GT (kept->getReferenceCount(), 1);
        delete second;
        // With the last sheet gone the shared faces are released, and the reference held here is
        // the only one left.
        EXPECT_EQ (kept->getReferenceCount(), 1);

        StyleSheet third;
        // The old face is still alive through kept, so its address cannot have been reused, and a
        // different pointer really means a new load.
        EXPECT_NE (third.getTypefaceForFont (juce::Font (20.0f)).get(), kept.get());
        EXPECT_EQ (third.getTypefaceForFont (juce::Font (20.0f))->getName(), "Poppins");
    }));
}

TEST (StyleSheetPalette, DefaultSeedGivesTheDarkScheme)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        StyleSheet sheet;
        const auto seed = Colour (0xff87ceeb).withBrightness (0.1f).withSaturation (0.25f);
        EXPECT_EQ (sheet.findColour (StyleSheet::seedColorId), seed);
        EXPECT_LT (seed.getBrightness(), 0.5f);
        // In a dark scheme the background has half the seed's brightness: 0.1 / 2 = 0.05.
        EXPECT_NEAR (sheet.findColour (StyleSheet::backgroundColorId).getBrightness(), 0.05f, byteTolerance);
        EXPECT_FLOAT_EQ (sheet.saturation, 0.1f);
        EXPECT_FLOAT_EQ (sheet.contrast, 0.0f);
        // A dark scheme's text is light.
        EXPECT_GT (sheet.findColour (StyleSheet::textColorId).getBrightness(), 0.7f);
        EXPECT_EQ (sheet.findColour (StyleSheet::labelColorId), sheet.findColour (StyleSheet::textColorId));
    }));
}

TEST (StyleSheetPalette, SeedsChooseTheSchemeAndFixedColoursStay)
{
    // One seed with the results expected from it. A zero marks a colour that is left unchecked, so
    // a case cannot expect fully transparent black.
    struct Case
    {
        juce::uint32 seed;
        bool light;
        float backgroundBrightness;
        juce::uint32 background; // 0: not checked
        juce::uint32 outline;    // 0: not checked
    };

    // The first two seeds lie on either side of the switch at one half. 0x80 is 128 / 255 = 0.502,
    // which is light and gives (1 + 0.502) / 2 = 0.751. 0x7f is 0.498, which is dark and gives
    // 0.498 / 2 = 0.249. Black and white are the ends of the two ranges.
    const Case cases[] = {
        { 0xff808080, true, 0.751f, 0, 0 },
        { 0xff7f7f7f, false, 0.249f, 0, 0 },
        { 0xff000000, false, 0.0f, 0xff000000, 0xa8ffffff },
        { 0xffffffff, true, 1.0f, 0, 0xa8000000 },
    };

    const std::pair<int, juce::uint32> fixed[] = {
        { StyleSheet::redColorId, 0xffff0000 },    { StyleSheet::greenColorId, 0xff008000 },
        { StyleSheet::blueColorId, 0xff0000ff },   { StyleSheet::greyColorId, 0xff808080 },
        { StyleSheet::yellowColorId, 0xffffff00 }, { StyleSheet::lightBlueColorId, 0xffadd8e6 },
        { StyleSheet::orangeRedColorId, 0xffff4500 }, { StyleSheet::whiteColorId, 0xffffffff },
    };

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // One sheet takes all the seeds in turn, so a colour left over from the previous seed
        // would show up as a failure.
        StyleSheet sheet;

        for (const auto& c : cases)
        {
            // Adds the seed in hex to any failure message inside the loop.
            SCOPED_TRACE (juce::String::toHexString ((int) c.seed).toStdString());
            sheet.setSeedColor (Colour (c.seed), 0.1f, 0.0f);
            const auto background = sheet.findColour (StyleSheet::backgroundColorId);
            EXPECT_NEAR (background.getBrightness(), c.backgroundBrightness, byteTolerance);
            // Light schemes write dark text and the reverse.
            EXPECT_EQ (sheet.findColour (StyleSheet::textColorId).getBrightness() < 0.5f, c.light);

            if (c.background != 0)
                EXPECT_EQ (background, Colour (c.background));

            if (c.outline != 0)
                EXPECT_EQ (sheet.findColour (StyleSheet::outlineColorId), Colour (c.outline));

            // These ids name real colours, so they must hold the same values after each seed.
            for (const auto& [id, value] : fixed)
                EXPECT_EQ (sheet.findColour (id), Colour (value)) << id;

            EXPECT_EQ (sheet.findColour (StyleSheet::seedColorId), Colour (c.seed));
            EXPECT_EQ (sheet.findColour (StyleSheet::panelShadowColorId),
                       sheet.findColour (StyleSheet::panelColorId).darker (0.4f));
            EXPECT_NEAR (sheet.findColour (StyleSheet::deepBackgroundColorId).getBrightness(),
                         background.getBrightness() * 0.33f, byteTolerance);
        }
    }));
}

TEST (StyleSheetPalette, ContrastRaisesOnlyTheAccentsSaturation)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        StyleSheet sheet;
        const Colour seed (0xff336699);
        // The first pass, with no contrast, supplies the colours that the second pass is compared
        // with.
        sheet.setSeedColor (seed, 0.2f, 0.0f);
        const auto background = sheet.findColour (StyleSheet::backgroundColorId);
        const auto accent = sheet.findColour (StyleSheet::accentColorId);

        sheet.setSeedColor (seed, 0.2f, 5.0f); // clamped to 1 for the accent
        EXPECT_EQ (sheet.findColour (StyleSheet::backgroundColorId), background);
        EXPECT_NE (sheet.findColour (StyleSheet::accentColorId), accent);
        // The clamp applies to the calculation only; the member keeps the number it was given.
        EXPECT_FLOAT_EQ (sheet.contrast, 5.0f);
    }));
}

TEST (StyleSheetPalette, FrameworkIdsFollowEverySeed)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        StyleSheet sheet;
        constexpr int unlistedId = 0x1234567;
        const Colour callersColour (0xff123456);
        // Set once, before the loop, and expected to survive all three seeds, because setSeedColor
        // writes only the ids it knows.
        sheet.setColour (unlistedId, callersColour);

        for (auto seed : { 0xff87ceeb, 0xffeeeeee, 0xff101010 })
        {
            // Both ids are overwritten again on each pass, so the checks below prove that the seed
            // rewrites them and does not merely fill in missing ones.
            sheet.setColour (juce::TextEditor::textColourId, callersColour);
            sheet.setColour (StyleSheet::backgroundColorId, callersColour);
            sheet.setSeedColor (Colour (seed), 0.3f, 0.1f);

            const auto control = sheet.findColour (StyleSheet::controlColorId);
            EXPECT_EQ (sheet.findColour (juce::ResizableWindow::backgroundColourId), control);
            EXPECT_EQ (sheet.findColour (juce::PopupMenu::backgroundColourId), Colour (0x00000000));
            EXPECT_EQ (sheet.findColour (juce::Label::outlineColourId), Colour (0x00000000));
            // Off and on buttons share the control colour and differ in opacity alone: 84 of 255,
            // then twice that.
            EXPECT_EQ (sheet.findColour (juce::TextButton::buttonColourId), control.withAlpha ((juce::uint8) 84));
            EXPECT_EQ (sheet.findColour (juce::TextButton::buttonOnColourId), control.withAlpha ((juce::uint8) 168));
            EXPECT_EQ (sheet.findColour (juce::TextEditor::textColourId), sheet.findColour (StyleSheet::textColorId));
            EXPECT_NE (sheet.findColour (StyleSheet::backgroundColorId), callersColour);
            EXPECT_EQ (sheet.findColour (juce::PopupMenu::headerTextColourId),
                       sheet.findColour (StyleSheet::textColorId).brighter (0.4f));
            EXPECT_EQ (sheet.findColour (juce::ComboBox::backgroundColourId),
                       sheet.findColour (StyleSheet::deepBackgroundColorId));
            EXPECT_EQ (sheet.findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId),
                       sheet.findColour (StyleSheet::accentColorId));
            EXPECT_EQ (sheet.findColour (unlistedId), callersColour);
        }

        // The ids the palette leaves alone stay unset.
        for (auto id : { 10003, 10004, 10011, 10012, 10013, 10014, 10015, 10016, 10018, 10019, 10022 })
            EXPECT_FALSE (sheet.isColourSpecified (id)) << id;
    }));
}
} // namespace
