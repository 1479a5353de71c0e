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

namespace juce
{
class AudioProcessor;
}

// A change message that an object owes but must not post itself (from the
// audio thread): marked with an atomic, sent by the notifier's next tick on
// the message thread. Leaves the notifier when destroyed, so it must die
// before the broadcaster it names.
class PendingChangeMessage
{
public:
    // synchronous: the listeners hear of it inside the tick, not from a later message.
    explicit PendingChangeMessage (juce::ChangeBroadcaster& broadcasterToNotify, bool synchronous = false);
    ~PendingChangeMessage();

    // Any thread, lock-free and allocation-free.
    void mark() noexcept;

    // Message thread: sends the change message if one is owed.
    void deliver();

private:
    juce::ChangeBroadcaster& broadcaster;
    const bool deliverSynchronously;
    std::atomic<bool> owed { false };

    JUCE_DECLARE_NON_COPYABLE (PendingChangeMessage)
};

// A processor's latency worked out on the audio thread. setLatencySamples
// tells the processor's listeners (a host's wrapper, an effect slot) at once
// on the calling thread, under the framework's listener lock, and they may post
// or allocate: so the audio thread only publishes the figure, and the
// notifier's next tick reports it on the message thread. Leaves the notifier
// when destroyed, so it must die before the processor it reports for.
class PendingLatency
{
public:
    explicit PendingLatency (juce::AudioProcessor& processorToReport);
    ~PendingLatency();

    // Any thread. Lock-free and allocation-free off the message thread: the
    // figure is reported there by the next tick (at once when called there).
    void publish (int samples);

    // Reports at once on the calling thread: from prepare, while no block runs.
    void reportNow (int samples);

    // The figure last published or reported. Any thread.
    int getPublished() const noexcept { return published.load (std::memory_order_acquire); }

    // Message thread: reports the published figure if one is owed.
    void deliver();

private:
    juce::AudioProcessor& processor;
    std::atomic<int> published { 0 };
    std::atomic<bool> owed { false };

    JUCE_DECLARE_NON_COPYABLE (PendingLatency)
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
    static void add (PendingLatency* latency);
    static void remove (PendingLatency* latency);

    // Any thread, lock-free: tells the next tick that some parameter owes a notification.
    static void markPending() noexcept { anythingPending.store (true, std::memory_order_release); }
    // Whether some notification is still owed (the next tick sends it).
    static bool isPending() noexcept { return anythingPending.load (std::memory_order_acquire); }

    // Whether the calling thread is the message thread, without the framework's
    // lock on the thread's id: a message thread preempted inside that check
    // would keep an audio thread asking it waiting. The tick records the
    // message thread; until the first tick the framework's check answers. Any thread.
    static bool isMessageThread() noexcept;

    JUCE_DECLARE_SINGLETON (ParameterNotifier, false)

private:
    ParameterNotifier() = default;

    void timerCallback() override;

    // Short enough that hosts and views follow changes without visible delay.
    static constexpr int periodMs = 10;

    static std::atomic<bool> anythingPending;
    static std::atomic<juce::Thread::ThreadID> knownMessageThread;

    juce::CriticalSection lock;
    juce::Array<MidiParam*> params;
    juce::Array<PendingChangeMessage*> changeMessages;
    juce::Array<PendingLatency*> latencies;

    void updateTimer();

    JUCE_DECLARE_NON_COPYABLE (ParameterNotifier)
};
