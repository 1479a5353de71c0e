// The system's choosers besides the preset menu: the framework's text combo
// box with a prepared name label, and a chooser that shows the picture of its
// selected item and pops up a menu of all pictures. Neither is bound to a
// parameter: owners read and set the selection. Message thread.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class TH_ComboBox : public juce::ComboBox
{
public:
    // The box's own component name is always "LT combobox"; the given name
    // becomes the label's text.
    explicit TH_ComboBox (const juce::String& name);

    // Hands every colour set on the box to its children.
    void colourChanged() override;

    // Not a child and hidden: an owner may place and show it.
    juce::Label nameLabel { "SliderName-nameLabel" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TH_ComboBox)
};

class TH_IconComboBox : public ColorShiftingComponent,
                        public juce::ChangeBroadcaster
{
public:
    explicit TH_IconComboBox (const juce::String& name);

    // Appends a copy as the next item's picture, stroked 2 pixels wide in the
    // pale colour and not filled. Item k has menu id k + 1.
    void addIcon (const juce::DrawablePath& icon);

    // Stores a new index, repaints and sends a change message; the same index does nothing.
    void setSelectedIndex (int index);

    // The item menu, one picture an entry.
    juce::PopupMenu createItemMenu() const;

    void mouseDown (const juce::MouseEvent&) override;
    void colourChanged() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    juce::OwnedArray<juce::DrawablePath> icons;
    // Nothing is drawn until an owner selects an item.
    int selectedIndex = -1;

private:
    static void itemMenuFinished (int result, TH_IconComboBox* box);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TH_IconComboBox)
};
