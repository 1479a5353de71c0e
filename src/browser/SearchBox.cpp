/*
 * A label that begins with its placeholder as real label text and works out the squares at its
 * right end; presses and painting go straight to juce::Label.
 */
#include "browser/SearchBox.h"

SearchBox::SearchBox (const juce::String& name, const juce::String& placeholderText)
    : juce::Label (name), placeholder (placeholderText)
{
    setText (placeholder, juce::dontSendNotification);
}

SearchBox::~SearchBox() = default;

void SearchBox::mouseDown (const juce::MouseEvent& event) { juce::Label::mouseDown (event); }

void SearchBox::paint (juce::Graphics& g) { juce::Label::paint (g); }

juce::Rectangle<int> SearchBox::getClearMarkArea (int width, int height)
{
    return { width - height, 0, height, height };
}

juce::Rectangle<float> SearchBox::getIconArea (int width, int height)
{
    const auto side = (float) (height - 10);
    // A 200 x 30 box gives a 20 px square at x 175, y 5.
    return { (float) width - side - 5.0f, 5.0f, side, side };
}

void SearchBox::textWasChanged() {}

void SearchBox::editorShown (juce::TextEditor*) {}
