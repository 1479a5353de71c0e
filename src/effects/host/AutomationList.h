// The list of a processor's automated parameters, with the add button whose
// menu offers the processor's parameters by group. A row stands for the first
// of the processor's parameters of its name. The list only creates, enables,
// disables and selects ParameterAutomators; the processor runs them.
// Message thread only (setPlugin may be called elsewhere: it takes the
// message manager lock).
#pragma once

#include "core/ParameterAutomator.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;
class MidiParam;

class AutomationList : public juce::ListBoxModel,
                       public juce::ListBox,
                       public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::Button::Listener
{
public:
    AutomationList();
    ~AutomationList() override;

    // Listens to the new processor (or none) and rebuilds the rows from it.
    void setPlugin (InternalPlugin* newPlugin);
    InternalPlugin* getPlugin() const { return plugin.get(); }

    // Adds the processor's automated parameters to the rows and removes the
    // others. Every parameter comes out with an automator object.
    void rebuildRows();

    // Enables (on) or disables the automator of the processor's parameter at
    // index and adds or removes its row. Without a processor, or with index
    // -1, the rows and the selection are emptied.
    void setAutomated (int index, bool on);

    // The automator whose settings the editor shows; null when none or dead.
    ParameterAutomator* getSelectedAutomator() const { return selectedAutomator.get(); }
    const juce::StringArray& getRows() const noexcept { return rows; }
    // The row last clicked or selected, -1 for none.
    int getChosenRow() const noexcept { return selectedRow; }
    juce::DrawableButton& getAddButton() noexcept { return addButton; }

    // The add button's menu: the processor's host-visible parameters, item
    // i + 1 for parameter i, with a section header at every change of group.
    juce::PopupMenu createAddMenu();
    // What the add menu does with its result; 0 (dismissed) does nothing.
    void addMenuFinished (int result);

    //==============================================================================
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    static constexpr int addButtonSize = 15;

private:
    // The first of the processor's parameters with this name, or null.
    MidiParam* findParameter (const juce::String& name) const;
    // Selects the automator of rows[row] (made when missing) and tells the listeners.
    void selectAutomatorOfRow (int row);
    // Steps 1-4 of setAutomated; the view is brought up to date by the caller.
    void applyAutomated (int index, bool on);
    void updateView();

    juce::StringArray rows;
    juce::DrawableButton addButton { "add", juce::DrawableButton::ImageFitted };
    juce::WeakReference<ParameterAutomator> selectedAutomator;
    int selectedRow = -1;
    juce::WeakReference<InternalPlugin> plugin;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutomationList)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationList)
};
