// Delivers the host notifications and change messages that parameters queue
// on any thread.  A parameter marks what it owes with an atomic flag; this
// object's timer walks the live parameters on the message thread and sends
// what is owed.  So the audio thread only stores atomics: posting to the
// message queue would take the queue's lock and may reallocate it.
//
// Parameters register on construction and leave before anything of them is
// destroyed, under the registry lock, so a deleted parameter is never touched.
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

class MidiParam;

// A change message that an object owes but must not post itself (from the
// audio thread): marked with an atomic, sent by the notifier's next tick on
// the message thread. Leaves the notifier when destroyed, so it must die
// before the broadcaster it names.
class PendingChangeMessage
{
public:
    explicit PendingChangeMessage (juce::ChangeBroadcaster& broadcasterToNotify);
    ~PendingChangeMessage();

    // Any thread, lock-free and allocation-free.
    void mark() noexcept;

    // Message thread: sends the change message if one is owed.
    void deliver();

private:
    juce::ChangeBroadcaster& broadcaster;
    std::atomic<bool> owed { false };

    JUCE_DECLARE_NON_COPYABLE (PendingChangeMessage)
};

class ParameterNotifier : private juce::Timer,
                          public juce::DeletedAtShutdown
{
public:
    ~ParameterNotifier() override;

    static void add (MidiParam* param);
    static void remove (MidiParam* param);
    static void add (PendingChangeMessage* message);
    static void remove (PendingChangeMessage* message);

    // Any thread, lock-free: tells the next tick that some parameter owes a notification.
    static void markPending() noexcept { anythingPending.store (true, std::memory_order_release); }
    // Whether some notification is still owed (the next tick sends it).
    static bool isPending() noexcept { return anythingPending.load (std::memory_order_acquire); }

    JUCE_DECLARE_SINGLETON (ParameterNotifier, false)

private:
    ParameterNotifier() = default;

    void timerCallback() override;

    // Short enough that hosts and views follow changes without visible delay.
    static constexpr int periodMs = 10;

    static std::atomic<bool> anythingPending;

    juce::CriticalSection lock;
    juce::Array<MidiParam*> params;
    juce::Array<PendingChangeMessage*> changeMessages;

    void updateTimer();

    JUCE_DECLARE_NON_COPYABLE (ParameterNotifier)
};
