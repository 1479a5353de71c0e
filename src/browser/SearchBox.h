// The one-line search field of the search page: a placeholder while nothing is
// typed, an editor on a single click, the magnifier with "Search" while empty and
// a clear mark "X" at its right end while a text is shown.
// Listeners treat the placeholder as an empty query. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SearchBox : public juce::Label
{
public:
    SearchBox (const juce::String& name, const juce::String& placeholderText);
    ~SearchBox() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    // The square at the right end that clears the text, and the one the magnifier
    // is fitted into, for a box of the given size.
    static juce::Rectangle<int> getClearMarkArea (int width, int height);
    static juce::Rectangle<float> getIconArea (int width, int height);

    // The text shown while nothing is typed.
    const juce::String placeholder;

protected:
    void textWasChanged() override;
    void editorShown (juce::TextEditor* editor) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchBox)
};
