#include "effects/time/ShardmillUI.h"

#include "ui/look/StyleSheet.h"

void drawLabelBox (juce::Graphics& g, const juce::Component& c, juce::Rectangle<float> r, const juce::String& text)
{
    constexpr float labelBoxCorner = 4.0f;
    constexpr float labelBoxTextHeight = 10.0f;

    g.setColour (c.findColour (StyleSheet::accentShadeColorId));
    g.fillRoundedRectangle (r, labelBoxCorner);

    g.setColour (c.findColour (StyleSheet::accentContrastColorId));
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Italic", labelBoxTextHeight));
    g.drawText (text, r, juce::Justification::centred, false);
}
