// The processing side of one effect slot: a mixer node that hosts at most one
// effect, runs it on a copy of the signal under effectLock and blends the wet
// copy back by "enabled" and "Mix". Ten mirror parameters show the hosted
// effect's parameters, so macros and automation need not know the effect.
//
// Threads: process runs on the audio thread; everything else on the message
// thread. effectLock guards which effect the node hosts: the audio thread
// holds it for each block, the message thread only for the moment it swaps
// or removes the effect (a block that finds it taken leaves the signal dry).
// bindingLock guards the value objects the mirrors and the slot's macros are
// bound to: the audio thread's MIDI learn and live mode skip a block that
// finds it taken, while the effect itself plays on. Refreshes, state loads,
// editors and the loading check take neither lock, so steady playback never
// passes dry.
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
    // Rebinds the node's controls and mirrors to the hosted effect's
    // parameters, under both locks.
    void rebuildParameterMirrors();
    // True when the controls and mirrors are bound to the hosted effect's
    // parameters already.
    bool mirrorsFollowProcessor();

    // Frees the effect a change replaced, once the audio thread has faded
    // from it; true while one still waits for that. Message thread.
    bool freeFadedEffect();

    // While set, an effect that installInternalPlugin or removeProcessor takes
    // out is parked in `retired` rather than deleted: a caller that holds that
    // effect's own lock frees it once the lock is left. Message thread.
    bool keepRetired = false;
    // Counts the effects installed so far. Message thread.
    int installCount = 0;
    std::unique_ptr<juce::AudioPluginInstance> retired;

    bool hostsProcessor() const noexcept { return hosting.load (std::memory_order_acquire); }
    // True while the hosted effect takes up a state on its own threads, or while
    // the message thread swaps the effect. Any thread, polled as often as it
    // likes: it takes no lock, so it never makes a block pass dry.
    bool isLoadingEffect();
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
    juce::CriticalSection bindingLock;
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
    // A replaced effect keeps its "enabled" for the block that fades from it.
    std::unique_ptr<juce::AudioPluginInstance> detachProcessor (bool replacing = false);

    std::unique_ptr<juce::AudioPluginInstance> processor;
    InternalPlugin* internalEffect = nullptr; // processor, when it is one of ours
    std::atomic<bool> hosting { false };

    // The loading check asks the hosted effect without effectLock. A swap
    // (anything that changes or deletes internalEffect) first raises
    // swapsUnderWay, which turns new askers away ("loading"), and waits for
    // the askers already inside to leave; only then does it touch the effect.
    // So an asker never reads an effect that is being replaced or deleted, and
    // no asker waits. Only the message thread swaps.
    std::atomic<int> swapsUnderWay { 0 };
    std::atomic<int> loadingAskers { 0 };
    struct SwapUnderWay
    {
        explicit SwapUnderWay (PluginEffect&);
        ~SwapUnderWay();
        PluginEffect& node;
    };

    juce::MidiBuffer localMidi; // reserved once; refilled every block

    // The effect a user's change replaced, played once more for the block
    // that crossfades from it to the new one. Swapped under effectLock.
    std::unique_ptr<juce::AudioPluginInstance> outgoing;
    juce::AudioBuffer<float> fadeBuffer;
    std::atomic<bool> fadePending { false };
    std::atomic<bool> playedSinceInstall { false };
    juce::MidiBuffer fadeMidi; // the replaced effect hears no MIDI
    int fadeWaits = 0;
    void processMidiControls (juce::MidiBuffer& midiOut);
    juce::AudioPluginFormatManager formatManager; // holds no formats: external effects never load

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEffect)
};
