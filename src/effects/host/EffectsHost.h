// An ordered chain of effect slots with a master mix ("FX Mix") and a master
// enable ("FX Enable"). A sample player runs its whole chain through
// processBlock; the main processor calls the nodes of slots 0 and 1 itself.
// It also addresses every slot's mirrors by number: 2000 + slot x 50 + index.
//
// The slot storage is reserved for maxSlots at construction and never moves;
// a new slot is published by an atomic count once it is built, so the audio
// thread can walk the slots while the message thread adds one.
//
// Threads: processBlock and processMidiLearn on the audio thread;
// prepareToPlay under the owner's callback lock; loadState from any thread (the
// chain is loaded on the message thread); the rest on the message thread.
#pragma once

#include "core/ObjectWithParamArray.h"
#include "effects/host/PluginReferencer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class EffectsHost : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public ObjectWithParamArray
{
public:
    // The most slots a saved chain loads, and the most a host holds.
    static constexpr int maxSlots = 12;
    static constexpr int firstParameterId = 2000;
    static constexpr int idsPerSlot = 50;

    EffectsHost();
    ~EffectsHost() override;

    virtual juce::StringArray getSectionNames() { return {}; }
    virtual juce::Component* createSectionComponent (int) { return nullptr; }
    virtual void focusOwner() {}
    virtual juce::Array<juce::Component*> createControls() { return {}; }

    // Appends an empty slot, made on the message thread. Nothing happens when
    // the host already holds maxSlots, there is no message loop, or a load-save
    // thread waiting for it is told to stop. Any thread.
    void addSlot();

    int getNumSlots() const noexcept { return numSlots.load (std::memory_order_acquire); }

    // Adds slots until index exists; null for a negative index or past maxSlots.
    PluginReferencer::Ptr getSlot (int index);
    // The slot at index when it exists, without adding any.
    PluginReferencer* getExistingSlot (int index) const noexcept;

    PluginEffect* getEffect (int index) const noexcept;
    juce::AudioPluginInstance* getProcessor (int index) const noexcept;
    int indexOfNode (const PluginEffect* node) const noexcept;

    // Puts the effect into the first empty slot, adding one when all are in use.
    void addEffect (std::unique_ptr<juce::PluginDescription> chosen);

    // Gives every hosted effect the owner's play head, and keeps it for effects
    // installed later. Message thread.
    void setPlayHead (juce::AudioPlayHead* playHead);
    // The owner's play head as last given; null before any. Any thread.
    juce::AudioPlayHead* getPlayHead() const noexcept { return ownerPlayHead.load(); }
    void setHostIdentifier (const juce::String& identifier) { name = identifier; }
    void setDisplayName (const juce::String& text) { displayName = text; }
    const juce::String& getDisplayName() const noexcept { return displayName; }

    void prepareToPlay (double sampleRate, int blockSize);
    // The largest block the chain was last prepared for (0 before any); an
    // effect installed later is prepared for it too. Any thread.
    int getPreparedBlockSize() const noexcept { return preparedBlockSize.load(); }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void processMidiLearn (juce::MidiBuffer& in, juce::MidiBuffer& out);
    // True while a slot brings its effect in line with a choice or a load, or
    // an effect of the chain takes up a state. Audio thread (an offline wait).
    bool isLoadingEffects() const;

    // The "effectsChain" child of parent.
    void saveState (juce::ValueTree& parent);
    void loadState (juce::ValueTree parent);

    // Mirror (id - 2000) % 50 of slot (id - 2000) / 50; null outside the slots.
    MidiParam* getParameterById (int id) override;
    juce::String getParameterNameById (int id) override;

    // "(Effect) name" when param belongs to one of the first four slots.
    juce::String prefixWithEffectName (MidiParam* param, const juce::String& paramName) const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }

    std::shared_ptr<MySharedData> sharedData;
    juce::Value name;
    juce::ValueTree uiState { "UIState" };
    MidiParam fxMix, fxEnable;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> masterRamp;

private:
    void loadChain (juce::ValueTree& parent);
    PluginEffect* nodeFor (int id, int& index) const noexcept;

    juce::AudioBuffer<float> dryBuffer;
    juce::String displayName;

    std::atomic<int> preparedBlockSize { 0 };
    std::atomic<juce::AudioPlayHead*> ownerPlayHead { nullptr };
    std::array<PluginReferencer::Ptr, maxSlots> slots;
    std::atomic<int> numSlots { 0 };

    // Per-block MIDI, reserved once so blocks never allocate.
    juce::MidiBuffer slotMidi, collectedMidi;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsHost)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsHost)
};
