/*
 * Derives a whole colour scheme from one seed colour and publishes it twice: under the sheet's own
 * colour ids, and mapped onto the ids JUCE's controls look up. The constructor runs setSeedColor
 * with a default seed, and a later call replaces the scheme in the same way: first the Colour
 * members, then the ids, then the icons, and last applyColorsToJuceIds, which reads both members
 * and ids. The fonts are separate from the palette: all sheets alive at the same time share one
 * pair of typefaces, handed out by getShared.
 */
#include "ui/look/StyleSheet.h"

#include "KettlerunFonts.h"

#include <juce_audio_utils/juce_audio_utils.h>

using juce::Colour;

namespace
{
// Only the hue of this colour matters: the constructor replaces its brightness and saturation with
// the two values below.
const Colour defaultSeed (0xff87ceeb);
constexpr float defaultSeedBrightness = 0.1f;
constexpr float defaultSeedSaturation = 0.25f;
constexpr float defaultSaturationFactor = 0.1f;
// Makes up half of every accent, whatever the seed.
const Colour accentGold (0xffffd700);
} // namespace

//==============================================================================
StyleSheet::Typefaces::Typefaces()
    : upright (juce::Typeface::createSystemTypefaceFor (KettlerunFonts::Poppins_600SemiBold_ttf,
                                                        (size_t) KettlerunFonts::Poppins_600SemiBold_ttfSize)),
      italic (juce::Typeface::createSystemTypefaceFor (KettlerunFonts::Poppins_600SemiBold_Italic_ttf,
                                                       (size_t) KettlerunFonts::Poppins_600SemiBold_Italic_ttfSize))
{
}

// Returns the living pair if there is one, else makes it; the result is never null. The static
// pointer is weak, so the fonts are freed when the last holder lets go and are parsed again on the
// next call.
std::shared_ptr<StyleSheet::Typefaces> StyleSheet::Typefaces::getShared()
{
    static juce::SpinLock lock;
    static std::weak_ptr<Typefaces> current;

    {
        const juce::SpinLock::ScopedLockType sl (lock);

        if (auto existing = current.lock())
            return existing;
    }

    // Made outside the lock: parsing two fonts takes longer than a spin should.
    auto made = std::make_shared<Typefaces>();

    const juce::SpinLock::ScopedLockType sl (lock);

    // Looks again because another thread may have stored its pair while this one was parsing. Then
    // that pair wins and ours is dropped, so all callers share one. The drop happens after the
    // lock is released, as sl is destroyed before made.
    if (auto existing = current.lock())
        return existing;

    current = made;
    return made;
}

//==============================================================================
StyleSheet::StyleSheet()
    : typefaces (Typefaces::getShared())
{
    const auto seed = defaultSeed.withBrightness (defaultSeedBrightness)
                          .withSaturation (defaultSeedSaturation);
    // With no contrast added, the default accent starts from a saturation of only 0.1 before the
    // gold is mixed in.
    setSeedColor (seed, defaultSaturationFactor, 0.0f);
    buildIcons();
    setDefaultSansSerifTypeface (typefaces->upright);
}

StyleSheet::~StyleSheet() = default;

// Debug builds assert on a bad number; in release it is clamped, so -1 gives icon 0 and 100 gives
// icon 82. Numbers from 19 on continue in the second array: 19 is moreIcons[0]. The reference is
// to the sheet's own icon, so a change to it shows wherever that icon is read.
juce::DrawablePath& StyleSheet::getIcon (int number)
{
    jassert (juce::isPositiveAndBelow (number, numIcons));
    number = juce::jlimit (0, numIcons - 1, number);
    return number < numFirstIcons ? firstIcons[number] : moreIcons[number - numFirstIcons];
}

// Only the italic flag counts: a font's name and bold flag have no effect on the face.
juce::Typeface::Ptr StyleSheet::getTypefaceForFont (const juce::Font& font)
{
    return font.isItalic() ? typefaces->italic : typefaces->upright;
}

//==============================================================================
void StyleSheet::setSeedColor (Colour seed, float newSaturation, float newContrast)
{
    saturation = newSaturation;
    contrast = newContrast;
    // Stores the seed as given, so findColour (seedColorId) returns the input and not a derived
    // shade.
    setColour (seedColorId, seed);

    const auto seedBrightness = (double) seed.getBrightness();
    const bool light = seedBrightness >= 0.5;
    // How far the seed is from middle brightness, from 0 at 0.5 to 1 at black or white.
    const auto distance = 2.0 * std::abs (seedBrightness - 0.5);
    const auto backgroundSaturation = light ? saturation * 0.5f : saturation;
    // Backgrounds stay between 0 and 0.25 or between 0.75 and 1, never in the middle, which leaves
    // room for contrasting text. The default seed, at brightness 0.1, has distance 0.8 and gives
    // 0.25 * 0.2 = 0.05; a seed at 0.9 gives 0.75 + 0.25 * 0.8 = 0.95.
    const auto backgroundBrightness = (float) (light ? 0.75 + 0.25 * distance : 0.25 * (1.0 - distance));

    background = seed.withSaturation (backgroundSaturation).withBrightness (backgroundBrightness);
    // The tone the scheme leans to: black on a light background, the background's own hue at full brightness on a dark one.
    const auto tone = background.withBrightness (light ? 0.0f : 1.0f);

    deepBackground = background.withMultipliedBrightness (0.33f);
    // Panel and control are steps of 20 and 40 percent towards the tone, so they stand out from
    // the background in both schemes. From a dark background of 0.05 they reach about 0.24 and
    // 0.43; from a light one of 0.95 they fall to about 0.76 and 0.57.
    panel = background.interpolatedWith (tone, 0.2f);
    control = background.interpolatedWith (tone, 0.4f);
    // Starts from the nearly grey tone and moves away from the background as far as needed for a
    // contrast of 0.7.
    text = background.contrasting (tone.withSaturation (0.1f), 0.7f);
    pale = background.withBrightness (0.95f).withSaturation (0.1f).withAlpha (0.95f);
    outline = tone.withAlpha (0.66f);
    label = text;

    // Contrast enters the palette only here, through the accent. A saturation of 0.1 with contrast
    // 0.3 gives 0.4 on a dark background and 0.35 on a light one, where the saturation was halved
    // first. The limit keeps large or negative sums within 0 to 1.
    const auto accentSaturation = juce::jlimit (0.0f, 1.0f, backgroundSaturation + contrast);
    // Half a turn of hue gives the control's complement, which is then mixed evenly with the gold.
    accent = control.withRotatedHue (0.5f)
                 .withSaturation (accentSaturation)
                 .withBrightness (0.5f)
                 .interpolatedWith (accentGold, 0.5f);
    accentBlend50 = text.interpolatedWith (accent, 0.5f);
    accentBlend75 = text.interpolatedWith (accent, 0.75f);

    setColour (backgroundColorId, background);
    setColour (panelColorId, panel);
    setColour (controlColorId, control);
    setColour (outlineColorId, outline);
    setColour (accentColorId, accent);
    setColour (textColorId, text);
    setColour (paleColorId, pale);
    setColour (labelColorId, label);
    setColour (accentBlend50ColorId, accentBlend50);
    setColour (accentBlend75ColorId, accentBlend75);
    setColour (whiteColorId, Colour (0xffffffff));
    setColour (linkColorId, Colour (0xffaaaaee).interpolatedWith (text, 0.3f));
    setColour (deepBackgroundColorId, deepBackground);
    // This and the other plain colours below are fixed, so they stay the same under any seed.
    setColour (redColorId, Colour (0xffff0000));
    setColour (orangeRedColorId, Colour (0xffff4500));
    setColour (greenColorId, Colour (0xff008000));
    setColour (blueColorId, Colour (0xff0000ff));
    setColour (greyColorId, Colour (0xff808080));
    setColour (yellowColorId, Colour (0xffffff00));
    setColour (lightBlueColorId, Colour (0xffadd8e6));

    const auto accentNow = findColour (accentColorId);
    setColour (accentShadeColorId,
               light ? accentNow.withMultipliedBrightness (1.5f).withSaturation (0.2f)
                     : accentNow.withMultipliedBrightness (0.33f).withSaturation (0.6f));
    // Moves the accent 55 percent of the way to black in a light scheme, to white in a dark one.
    setColour (accentContrastColorId,
               findColour (accentColorId).interpolatedWith (Colour (light ? 0xff000000 : 0xffffffff), 0.55f));

    setColour (panelShadowColorId, panel.darker (0.4f));

    // These two come last because they work from the finished palette; run earlier, they would
    // pick up the previous one.
    buildIcons();
    applyColorsToJuceIds();
}

void StyleSheet::applyColorsToJuceIds()
{
    using namespace juce;
    const Colour transparent (0x00000000);
    // Reads the published id instead of the member. A palette id changed from outside reaches only
    // the entries that use this, and only when the method runs again.
    auto current = [this] (int id) { return findColour (id); };

    setColour (TextButton::buttonColourId, control.withAlpha (0.33f));
    setColour (TextButton::buttonOnColourId, control.withAlpha (0.66f));
    setColour (TextButton::textColourOffId, text);
    setColour (TextButton::textColourOnId, text);

    setColour (TextEditor::backgroundColourId, background);
    setColour (TextEditor::textColourId, text);
    setColour (TextEditor::highlightColourId, text.withAlpha (0.4f));
    setColour (TextEditor::highlightedTextColourId, text);
    setColour (TextEditor::outlineColourId, control);
    setColour (TextEditor::focusedOutlineColourId, outline);
    setColour (CaretComponent::caretColourId, text);

    setColour (Label::backgroundColourId, background);
    setColour (Label::textColourId, text);
    setColour (Label::outlineColourId, transparent);

    setColour (ScrollBar::backgroundColourId, transparent);
    setColour (ScrollBar::thumbColourId, control);
    setColour (ScrollBar::trackColourId, transparent);

    setColour (TreeView::backgroundColourId, panel);
    setColour (TreeView::selectedItemBackgroundColourId, control);
    // Odd and even rows turn the panel's hue by the same small amount in opposite directions, so
    // they differ in tint and not in brightness.
    setColour (TreeView::oddItemsColourId, panel.withRotatedHue (0.02f));
    setColour (TreeView::evenItemsColourId, panel.withRotatedHue (-0.02f));

    setColour (DirectoryContentsDisplayComponent::highlightColourId, panel);
    setColour (DirectoryContentsDisplayComponent::textColourId, text.withBrightness (0.8f));
    setColour (FileChooserDialogBox::titleTextColourId, text);
    setColour (FileSearchPathListComponent::backgroundColourId, control);

    // Leaves the menu's ground to drawPopupMenuBackground and lets JUCE treat the menu window as
    // not opaque.
    setColour (PopupMenu::backgroundColourId, transparent);
    setColour (PopupMenu::textColourId, text);
    setColour (PopupMenu::headerTextColourId, text.brighter (0.4f));
    setColour (PopupMenu::highlightedTextColourId, text.brighter (0.4f));
    setColour (PopupMenu::highlightedBackgroundColourId, outline.withAlpha (0.5f));

    setColour (ComboBox::backgroundColourId, deepBackground);
    setColour (ComboBox::textColourId, current (textColorId).withBrightness (0.8f));
    setColour (ComboBox::outlineColourId, outline);
    setColour (ComboBox::buttonColourId, outline);
    setColour (ComboBox::arrowColourId, current (controlColorId));

    setColour (Slider::thumbColourId, current (backgroundColorId).withBrightness (0.8f));
    setColour (Slider::trackColourId, current (backgroundColorId).withBrightness (0.66f));
    setColour (Slider::rotarySliderFillColourId, panel.brighter (0.4f));
    setColour (Slider::rotarySliderOutlineColourId, panel.brighter (0.4f));
    setColour (Slider::textBoxTextColourId, current (textColorId).darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxHighlightColourId, current (textColorId).darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxBackgroundColourId, current (backgroundColorId).darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxOutlineColourId, current (controlColorId).darker (0.4f).withAlpha (0.85f));

    setColour (AlertWindow::backgroundColourId, background);
    setColour (AlertWindow::textColourId, text);
    setColour (AlertWindow::outlineColourId, control);
    setColour (ProgressBar::backgroundColourId, background);

    setColour (TooltipWindow::backgroundColourId, background);
    setColour (TooltipWindow::textColourId, text);
    setColour (TooltipWindow::outlineColourId, text);
    setColour (HyperlinkButton::textColourId, current (linkColorId));

    setColour (ListBox::backgroundColourId, deepBackground);
    setColour (ListBox::outlineColourId, outline);
    setColour (ListBox::textColourId, text);

    // Windows take the control colour, not the background.
    setColour (ResizableWindow::backgroundColourId, background);
    setColour (DocumentWindow::textColourId, text);

    setColour (TabbedComponent::backgroundColourId, transparent);
    setColour (TabbedComponent::outlineColourId, transparent);
    setColour (TabbedButtonBar::tabOutlineColourId, panel);
    setColour (TabbedButtonBar::tabTextColourId, current (textColorId));
    setColour (TabbedButtonBar::frontOutlineColourId, panel.withMultipliedBrightness (1.3f));
    setColour (TabbedButtonBar::frontTextColourId, current (accentColorId));

    // Fixed brightness values keep light and dark keys apart under any seed; only hue and
    // saturation follow the control colour.
    setColour (MidiKeyboardComponent::whiteNoteColourId, control.withBrightness (0.75f));
    setColour (MidiKeyboardComponent::blackNoteColourId, control.withBrightness (0.1f));
    setColour (MidiKeyboardComponent::keySeparatorLineColourId, deepBackground.withAlpha (0.5f));
    setColour (MidiKeyboardComponent::shadowColourId, deepBackground.withAlpha (0.5f));
    setColour (MidiKeyboardComponent::mouseOverKeyOverlayColourId, accent.withAlpha (0.66f));
    setColour (MidiKeyboardComponent::keyDownOverlayColourId, accent);
    setColour (KeyboardComponentBase::upDownButtonBackgroundColourId, panel);
    setColour (KeyboardComponentBase::upDownButtonArrowColourId, text);

    // Replaces the value given to the same id earlier in this method: the last setColour wins, so
    // windows end up in the control colour.
    setColour (ResizableWindow::backgroundColourId, control);
}
