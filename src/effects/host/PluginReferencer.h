// One slot of an effect chain. It keeps the description of the effect the
// user chose, owns the slot's PluginEffect and brings the node in line with
// the description on the message thread. Its ten macros ("FX<slot>.<i>")
// follow the loaded effect's parameters.
//
// Threads: everything that installs or refreshes runs on the message thread;
// constructor and destructor take the message-thread lock so other threads
// may call them; loadState may run on a load-save thread.
#pragma once

#include "core/ObjectWithParamArray.h"
#include "effects/host/PluginEffect.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class EffectsHost;

class PluginReferencer : public juce::ChangeBroadcaster,
                         public juce::ReferenceCountedObject,
                         public juce::Value::Listener,
                         public juce::ChangeListener,
                         public ObjectWithParamArray,
                         private juce::Timer
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginReferencer>;

    static constexpr int numMacros = 10;
    // The framework's known-plug-in menus number their items from here.
    static constexpr int firstMenuItemId = 843383796;

    PluginReferencer (EffectsHost* host, int slotNumber);
    ~PluginReferencer() override;

    void selectPlugin (const juce::PluginDescription& chosen, bool enable);
    void selectPluginFromMenu (int menuResult);
    void clearPlugin();
    void clearProcessor();
    void updateEffect();

    void saveState (juce::ValueTree effectTree);
    void loadState (juce::ValueTree effectTree);

    void valueChanged (juce::Value&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // True while a refresh that found a lock busy waits for its retry.
    bool isRefreshPending() const noexcept { return refreshPending.load (std::memory_order_acquire); }
    // True from a choice, a clearing or a load of the slot until the message
    // thread has brought its effect in line, the saved state or default preset
    // handed over (a refresh the audio thread held off counts until its retry
    // succeeds). An offline render waits for it. Any thread.
    bool isSettling() const noexcept
    {
        return changesSettled.load (std::memory_order_acquire) != changesAsked.load (std::memory_order_acquire)
               || refreshPending.load (std::memory_order_acquire);
    }

    const PluginEffect::Ptr effect;
    std::shared_ptr<MySharedData> sharedData;
    juce::ChangeBroadcaster descriptionChanged;
    juce::PluginDescription description;
    std::atomic<bool> pendingClear { false };
    const int slotNumber;

private:
    // Mirrors, saved parameters and state or preset; false when the audio
    // thread held a lock that a rebinding needs and nothing was done.
    bool refresh();
    // Retries a pending refresh and frees a replaced effect once faded from.
    void keepPolling();
    void finishUpdate();
    void timerCallback() override;
    // Counts a change for the message thread to bring in, then tells it.
    void askForUpdate();

    std::atomic<bool> refreshPending { false };
    // A count, not a flag: a change asked for on a load thread while the
    // message thread ends an earlier update still counts as unsettled.
    std::atomic<uint32_t> changesAsked { 0 }, changesSettled { 0 };

    // What the last refresh gave the effect, so that a refresh with nothing
    // new to give leaves a playing effect alone.
    int appliedToInstall = -1;
    juce::ValueTree appliedTree;
    bool choiceToApply = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginReferencer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginReferencer)
};
