// The MIDI-learn side of a parameter: its identifier, shown name, direction,
// place in the per-plug-in settings tree and its MIDI mappings.  The change
// broadcaster is the parameter's own.
#pragma once

#include "core/MidiMapEntry.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

class MidiLearner : public juce::ChangeBroadcaster
{
public:
    MidiLearner();
    ~MidiLearner() override;

    // Applies a value that a matching MIDI message carries. Audio thread.
    virtual void setValueFromMidi (float newValue, double time);

    // The value as a 7-bit MIDI number.
    virtual int getMidiValue() const;

    // Called when learning starts or stops, and when the mappings change.
    virtual void learningChanged() {}
    virtual void mappingsChanged() {}

    // True when some mapping last received exactly 1 (a held button).
    bool hasMappingAtFull() const noexcept;

    void setInverted (bool shouldBeInverted) noexcept { inverted.store (shouldBeInverted); }
    bool isInverted() const noexcept { return inverted.load(); }

    // The shown name, "none" when empty.
    juce::String getName() const;
    const juce::Identifier& getIdentifier() const noexcept { return identifier; }

    // Binds the learner to the parameter's child of the settings tree. Nothing
    // happens for an identifier that the framework would not accept.
    void loadMidiMap (juce::ValueTree tree);
    juce::ValueTree getSettingsTree() const { return settingsTree; }

    const juce::OwnedArray<MidiMapEntry>& getMappings() const noexcept { return mappings; }
    juce::OwnedArray<MidiMapEntry>& getMappings() noexcept { return mappings; }

    float getCurrentValue() const noexcept { return currentValue; }

protected:
    juce::OwnedArray<MidiMapEntry> mappings;
    float currentValue = -1.0f;
    juce::Identifier identifier { "none" };
    juce::ValueTree settingsTree { "settings" };
    juce::String shownName { "none" }; // "name" is taken by the framework parameter
    std::atomic<bool> inverted { false };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearner)
};
