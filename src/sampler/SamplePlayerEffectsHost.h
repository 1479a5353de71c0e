// The two companions every sample player owns.
//
// SamplePlayerEffectsHost: the player's effect chain. On top of every host's
// slots it mirrors the player's whole parameter list (same order, same values),
// answers the fixed ids of the player's volume (below 1100) and pan (1102), and
// names the player's panels.
//
// SamplePlayerMidiAdaptor: turns changes of the player's button-like parameters
// (MIDI-learned, automated or clicked) into player actions. Parameters tell their
// listeners on the message thread; whatever touches the voice or the recording is
// handed to the player's command queue or message jobs, so it runs in the next
// block, never beside it.
#pragma once

#include "effects/host/EffectsHost.h"

#include <memory>
#include <vector>

class SamplePlayer;

class SamplePlayerEffectsHost : public EffectsHost
{
public:
    // After the player's parameter list is complete. Message thread.
    explicit SamplePlayerEffectsHost (SamplePlayer& owner);

    juce::StringArray getSectionNames() override;
    // The panel of a section, new and owned by the caller; null for none. Message thread.
    juce::Component* createSectionComponent (int index) override;
    void focusOwner() override;
    // The mixer strip and the transport panel in holders, the controls
    // container and one effect row per slot; new and owned by the caller, who
    // also handles rows that the user removes. Message thread.
    juce::Array<juce::Component*> createControls() override;

    MidiParam* getParameterById (int id) override;
    juce::String getParameterNameById (int id) override;

    static constexpr int firstNodeId = 1100;
    static constexpr int panId = 1102;
    static constexpr int firstUnusedId = 1200;
    static constexpr int firstSlotId = 2000;
    static constexpr int firstIdPastSlots = 3000;

private:
    SamplePlayer& player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerEffectsHost)
};

class SamplePlayerMidiAdaptor : public juce::AudioProcessorParameter::Listener
{
public:
    // Listens to every parameter of the player, in list order.
    explicit SamplePlayerMidiAdaptor (SamplePlayer& owner);
    ~SamplePlayerMidiAdaptor() override;

    // index: the parameter's place in the player's list; value normalised.
    void parameterValueChanged (int index, float value) override;
    void parameterGestureChanged (int, bool) override {}

private:
    // Hears one parameter and passes its list position on, whether or not the
    // framework has registered the parameter yet.
    struct Forwarder : public juce::AudioProcessorParameter::Listener
    {
        Forwarder (SamplePlayerMidiAdaptor& a, int i) : adaptor (a), index (i) {}
        void parameterValueChanged (int, float value) override { adaptor.parameterValueChanged (index, value); }
        void parameterGestureChanged (int, bool) override {}

        SamplePlayerMidiAdaptor& adaptor;
        const int index;
    };

    void onRecord (float value);

    SamplePlayer& player;
    std::vector<std::unique_ptr<Forwarder>> forwarders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerMidiAdaptor)
};
