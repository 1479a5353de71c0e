// A popup-menu entry that shows an icon, with an optional text beside it.
// Clicking it triggers its menu item. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    // Keeps its own copy of the icon (path and fills), stroked 1 pixel wide.
    CustomMenuItem (const juce::DrawablePath& iconToShow, const juce::String& textToShow, bool isTicked);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics&) override;

    juce::DrawablePath icon;
    juce::String text;
    bool ticked = false;

private:
    bool isPointedAt() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomMenuItem)
};
