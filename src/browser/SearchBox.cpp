#include "browser/SearchBox.h"

#include "ui/look/Painters.h"
#include "ui/look/StyleSheet.h"

namespace
{
// A plain magnifier for a look without the style sheet's icons.
juce::Path searchBoxFallbackIcon()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 7.0f, 7.0f);
    p.startNewSubPath (6.0f, 6.0f);
    p.lineTo (10.0f, 10.0f);
    return p;
}
} // namespace

SearchBox::SearchBox (const juce::String& name, const juce::String& placeholderText)
    : juce::Label (name), placeholder (placeholderText)
{
    setJustificationType (juce::Justification::centred);
    setEditable (true, false, false);
    setColour (juce::Label::textColourId, findColour (StyleSheet::textColorId));
    setText (placeholder, juce::dontSendNotification);
}

SearchBox::~SearchBox() = default;

juce::Rectangle<int> SearchBox::getClearMarkArea (int width, int height)
{
    return { width - height, 0, height, height };
}

juce::Rectangle<float> SearchBox::getIconArea (int width, int height)
{
    const auto side = (float) (height - 10);
    return { (float) width - side - 5.0f, 5.0f, side, side };
}

void SearchBox::mouseDown (const juce::MouseEvent& event)
{
    // A blank rather than an empty text: emptying would bring the placeholder
    // straight back, and the editor that opens on mouse-up starts from it.
    if (getText() == placeholder)
        setText (" ", juce::dontSendNotification);

    if (event.x > getWidth() - getHeight())
        setText ({}, juce::sendNotification);

    juce::Label::mouseDown (event);
}

void SearchBox::textWasChanged()
{
    // Whoever emptied the text notifies; the listeners then read the placeholder,
    // and hear of it once.
    if (getText().isEmpty())
        setText (placeholder, juce::dontSendNotification);
}

void SearchBox::editorShown (juce::TextEditor* shown)
{
    if (shown == nullptr)
        return;

    shown->setColour (juce::TextEditor::backgroundColourId, findColour (StyleSheet::backgroundColorId));
    shown->setColour (juce::TextEditor::textColourId, findColour (juce::TextEditor::textColourId));
}

void SearchBox::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    auto& lf = getLookAndFeel();

    setColour (juce::Label::textColourId, findColour (StyleSheet::textColorId));

    auto c = findColour (StyleSheet::backgroundColorId);
    c = juce::Colour::fromHSV (c.getHue(), c.getSaturation(), 0.8f, c.getFloatAlpha());

    const auto labelFont = lf.getLabelFont (*this);
    g.setFont (labelFont);

    if (! isBeingEdited())
    {
        g.setColour (c.withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
        const auto textArea = lf.getLabelBorderSize (*this).subtractedFrom (getLocalBounds());
        g.drawFittedText (getText(), textArea, getJustificationType(),
                          juce::jmax (1, (int) ((float) textArea.getHeight() / labelFont.getHeight())),
                          getMinimumHorizontalScale());
    }

    g.setColour (findColour (StyleSheet::deepBackgroundColorId));
    g.fillRect (1, 1, w - 2, h - 2);

    g.setColour (c);
    const juce::Rectangle<int> textArea (4, 2, w - 8, h - 4);
    const auto text = getText();

    if (text.containsIgnoreCase ("Search") || text == " ")
    {
        auto* sheet = dynamic_cast<StyleSheet*> (&lf);
        auto icon = sheet != nullptr ? sheet->searchIcon.getPath() : searchBoxFallbackIcon();
        const auto area = getIconArea (w, h);

        if (! icon.isEmpty() && area.getWidth() > 0.0f)
        {
            icon.applyTransform (icon.getTransformToScaleToFit (area, true, juce::Justification::centred));
            g.strokePath (icon, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }

        g.drawText ("Search", textArea, juce::Justification::centredLeft, false);
    }
    else
    {
        g.drawText (text, textArea, juce::Justification::centredLeft, false);

        g.setColour (juce::Colour (0xff8b0000).interpolatedWith (juce::Colour (0xff555555), 0.66f));
        g.setFont (juce::Font ((float) (h - 4), juce::Font::plain));
        g.drawText ("X", getClearMarkArea (w, h), juce::Justification::centred, false);
    }

    drawShadedBackground (g, *this);
}
