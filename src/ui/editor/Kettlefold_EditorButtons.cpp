// The main editor's tab and record buttons.
#include "ui/editor/Kettlefold_Editor.h"

#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

// Both buttons are drawn whole from their toggle state, with no drawing state kept between paints.
// The record button also reads the clock for its pulse. A tab's caption is its component name, set
// here and read back in paint, so calling setButtonText alone would not change what the tab shows.
Kettlefold_Editor::TabButton::TabButton (const juce::String& tabText)
    : juce::TextButton (tabText)
{
    setName (tabText);
}

void Kettlefold_Editor::TabButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const bool selected = getToggleState();
    const auto full = findColour (StyleSheet::textColorId);

    auto A = findColour (StyleSheet::controlColorId);
    auto B = full;
    auto T = full;

    if (! selected)
    {
        // Fill and edges drop to half brightness but the caption to two thirds, so it stays
        // readable. The variable full is left alone for the closing line below.
        A = A.withMultipliedBrightness (0.5f);
        B = B.withMultipliedBrightness (0.5f);
        T = full.withMultipliedBrightness (0.66f);
    }

    // A selected tab fades out towards the page below it.
    g.setGradientFill (juce::ColourGradient (A, 0.0f, 0.0f, selected ? A.withAlpha (0.0f) : A, 0.0f, h, false));
    g.fillRect (0.0f, 0.0f, w, h);

    g.setColour (B);
    g.drawLine (0.0f, 0.0f, 0.0f, h + 1.0f, 2.0f);
    g.drawLine (w, 0.0f, w, h + 1.0f, 2.0f);
    g.drawLine (0.0f, 0.0f, w, 0.0f, 2.0f);

    if (! selected)
    {
        // Drawn after the sides, in the undimmed colour, so it covers their darker lower ends.
        g.setColour (full);
        g.drawLine (-1.0f, h, w + 2.0f, h, 2.0f);
    }

    g.setColour (T);
    g.drawText (getName(), getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
Kettlefold_Editor::RecordButton::RecordButton()
    : juce::TextButton ("Rec")
{
}

void Kettlefold_Editor::RecordButton::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const bool on = getToggleState();

    drawViewButtonBackground (g, *this, isMouseOver(), on, isEnabled());

    juce::Colour fill, outline;

    if (on)
    {
        // Rises from dark to bright once a second while repaints come.
        const auto t = (float) (juce::Time::currentTimeMillis() % 1000) / 1000.0f;
        // At 500 ms into a second t is 0.5, giving the fill brightness 0.5 and the outline 0.75.
        // Both drop back at the next full second.
        fill = juce::Colour (0xffff0000).withBrightness (0.5f * t + 0.25f);
        outline = juce::Colours::white.withBrightness (0.5f * t + 0.5f);
    }
    else
    {
        const auto darkRed = juce::Colour (0xff8b0000);
        fill = darkRed.withSaturation (0.33f).withBrightness (0.1f);
        outline = darkRed.withSaturation (0.66f).withBrightness (0.5f);
    }

    const juce::Rectangle<float> circle (4.0f, 4.0f, (float) (h - 8), (float) (h - 8));
    g.setColour (fill);
    g.fillEllipse (circle);
    g.setColour (outline.withAlpha ((juce::uint8) 0x80));
    g.drawEllipse (circle, 2.0f);

    // The caption gets the right two thirds. At 60 by 20, m is 40 and the text starts at x 24,
    // clear of the circle, which ends at 16.
    const int m = juce::jmin (w, 2 * w / 3);
    g.setFont (getLookAndFeel().getTextButtonFont (*this, h));
    g.setColour (findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
    g.drawText ("REC", w - m + 4, 4, juce::jmax (0, m - 8), juce::jmax (0, h - 8), juce::Justification::centred, true);
}
