// The processing side of one effect slot: a mixer node that hosts at most one
// effect, runs it on a copy of the signal under effectLock and blends the wet
// copy back by "enabled" and "Mix". Ten mirror parameters show the hosted
// effect's parameters, so macros and automation need not know the effect.
//
// Threads: process runs on the audio thread; everything else on the message
// thread. effectLock guards the hosted processor and the mixing: the audio
// thread holds it for each block (a block that finds it taken leaves the
// signal dry), the message thread only while it installs, removes, loads or
// refreshes the effect.
#pragma once

#include "core/ObjectWithParamArray.h"
#include "engine/AudioNode.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class EffectsHost;
class InternalPlugin;

class PluginEffect : public juce::AudioProcessorListener,
                     public juce::ReferenceCountedObject,
                     public AudioNode,
                     public juce::ChangeBroadcaster,
                     public ObjectWithParamArray,
                     public juce::ChangeListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginEffect>;

    static constexpr int numMirrors = 10;
    static constexpr int wetRampSamples = 1000;

    explicit PluginEffect (EffectsHost* owner);
    ~PluginEffect() override;

    // One block in place. Audio thread.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // Takes ownership of a new internal effect; chosenIdentifier names the
    // known-effects entry it was chosen through.
    void installInternalPlugin (InternalPlugin* effect, const juce::String& chosenIdentifier);
    void loadExternalPlugin();
    // Any thread; the work runs on the message thread, so a caller on another
    // thread must not hold effectLock.
    void removeProcessor();
    void rebuildParameterMirrors();

    // While set, an effect that installInternalPlugin or removeProcessor takes
    // out is parked in `retired` rather than deleted: a caller that holds that
    // effect's own lock frees it once the lock is left. Message thread.
    bool keepRetired = false;
    std::unique_ptr<juce::AudioPluginInstance> retired;

    bool hostsProcessor() const noexcept { return hosting.load (std::memory_order_acquire); }
    bool hostsInternalPlugin() const;
    juce::PluginDescription getPluginDescription() const;
    juce::AudioPluginInstance* getProcessor() const noexcept { return processor.get(); }
    InternalPlugin* getInternalPlugin() const noexcept { return internalEffect; }

    void setLive (bool live);
    int getSlotIndex() const;
    void resetNodeTree() { nodeTree = {}; }

    void saveState (juce::ValueTree effectTree);
    void loadState (juce::ValueTree effectTree);

    ParameterValueObject* getValueObjectById (int index) override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { sendChangeMessage(); }
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    EffectsHost* const owner;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetRamp;
    juce::ValueTree nodeTree { "plugEffectNode" };
    juce::CriticalSection effectLock;
    MidiParam enabledParam, mixParam, liveParam;
    juce::String identifier;

    // Deletes the hosted processor's windows and the editors that effect rows
    // embed. Every path that removes or replaces the processor calls it before
    // effectLock: the audio thread never waits while an editor is destroyed.
    // Message thread.
    void closeWindows();

private:
    void closeWindowsAndForget();

    // Unhooks the hosted processor under effectLock and hands it over, so that
    // the caller deletes it once the lock is left.
    std::unique_ptr<juce::AudioPluginInstance> detachProcessor();

    std::unique_ptr<juce::AudioPluginInstance> processor;
    InternalPlugin* internalEffect = nullptr; // processor, when it is one of ours
    std::atomic<bool> hosting { false };

    juce::MidiBuffer localMidi; // reserved once; refilled every block
    juce::AudioPluginFormatManager formatManager; // holds no formats: external effects never load

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEffect)
};
