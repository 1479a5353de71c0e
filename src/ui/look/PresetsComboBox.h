// The preset chooser: the current preset's name in a small box with a double
// arrow; a click opens the presets grouped by pack (or, for another maker's
// plug-in, its programs) and choosing one loads it.
//
// Two owners: the header bar gives its processor; an effect-slot row gives the
// slot, and the box follows whatever the slot hosts. Message thread, except
// audioProcessorChanged, which may come from any thread and only posts a refresh.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class InternalPlugin;
class MySharedData;
class PluginReferencer;

// One preset entry of the menu: its name on a dark ground, tinted green when the
// store marks it owned or free. Reads the record at every paint.
class PresetMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    explicit PresetMenuItem (juce::ValueTree record);
    ~PresetMenuItem() override;

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics& g) override;

    // The colour the entry's text and ground derive from.
    juce::Colour getBaseColour() const;

    juce::ValueTree presetTree;

private:
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMenuItem)
};

class PresetsComboBox : public ColorShiftingComponent,
                        public juce::AudioProcessorListener,
                        public juce::ChangeListener
{
public:
    explicit PresetsComboBox (juce::AudioProcessor* processorToShow);
    explicit PresetsComboBox (PluginReferencer* slotToFollow);
    ~PresetsComboBox() override;

    // Rebuilds the shown text and the menu from the current processor. Takes no
    // lock: a slot's processor changes only on the message thread.
    void refreshPresets();

    // The processor given, else the one the slot hosts now, else none.
    juce::AudioProcessor* getProcessor() const;

    static void handleMenuResult (int result, PresetsComboBox* box);

    // What a click shows the menu with.
    juce::PopupMenu::Options getMenuOptions();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

    juce::PopupMenu menu;
    juce::String displayText;

private:
    void fillPresetMenu (InternalPlugin& plugin);
    void fillProgramMenu (juce::AudioProcessor& other);

    juce::AudioProcessor* const processor = nullptr;
    PluginReferencer* const slot = nullptr;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};
