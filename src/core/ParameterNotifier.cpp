/*
 * Carries what other threads owe over to the message thread. A change message or latency sets its
 * own flag first and the shared flag second, while the tick clears the shared flag first and the
 * single flags during its walk; a mark made in the middle of a walk is therefore sent in that walk
 * or found by the next tick. One lock guards the three registries, both when they change and for
 * the whole walk. The timer runs only while something is registered.
 */
#include "core/ParameterNotifier.h"

#include "core/MidiParam.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Static, so marking and asking for the thread work without an instance and never create one on
// the audio thread.
std::atomic<bool> ParameterNotifier::anythingPending { false };
std::atomic<juce::Thread::ThreadID> ParameterNotifier::knownMessageThread { nullptr };

JUCE_IMPLEMENT_SINGLETON (ParameterNotifier)

ParameterNotifier::~ParameterNotifier()
{
    const juce::ScopedLock sl (lock);
    // No further tick will renew the recorded id, so the framework's own check answers from here
    // on.
    knownMessageThread.store (nullptr);
    stopTimer();
    params.clear();
    clearSingletonInstance();
}

void ParameterNotifier::add (MidiParam* param)
{
    auto* notifier = getInstance();
    const juce::ScopedLock sl (notifier->lock);
    notifier->params.addIfNotAlreadyThere (param);
    notifier->updateTimer();
}

void ParameterNotifier::remove (MidiParam* param)
{
    // Gone at shutdown: nothing left to deliver to.
    auto* notifier = getInstanceWithoutCreating();

    if (notifier == nullptr)
        return;

    const juce::ScopedLock sl (notifier->lock);
    notifier->params.removeFirstMatchingValue (param);
    notifier->updateTimer();
}

void ParameterNotifier::add (PendingChangeMessage* message)
{
    auto* notifier = getInstance();
    const juce::ScopedLock sl (notifier->lock);
    notifier->changeMessages.addIfNotAlreadyThere (message);
    notifier->updateTimer();
}

void ParameterNotifier::remove (PendingChangeMessage* message)
{
    auto* notifier = getInstanceWithoutCreating();

    if (notifier == nullptr)
        return;

    const juce::ScopedLock sl (notifier->lock);
    notifier->changeMessages.removeFirstMatchingValue (message);
    notifier->updateTimer();
}

void ParameterNotifier::add (PendingLatency* latency)
{
    auto* notifier = getInstance();
    const juce::ScopedLock sl (notifier->lock);
    notifier->latencies.addIfNotAlreadyThere (latency);
    notifier->updateTimer();
}

void ParameterNotifier::remove (PendingLatency* latency)
{
    auto* notifier = getInstanceWithoutCreating();

    if (notifier == nullptr)
        return;

    const juce::ScopedLock sl (notifier->lock);
    notifier->latencies.removeFirstMatchingValue (latency);
    notifier->updateTimer();
}

// Callers hold the lock. A running timer is not started again, since that would restart its
// countdown and a burst of registrations could keep putting off the tick.
void ParameterNotifier::updateTimer()
{
    const bool wanted = ! (params.isEmpty() && changeMessages.isEmpty() && latencies.isEmpty());

    if (wanted && ! isTimerRunning())
        startTimer (periodMs);
    else if (! wanted && isTimerRunning())
        stopTimer();
}

bool ParameterNotifier::isMessageThread() noexcept
{
    // The recorded id counts only while the message manager exists.
    if (auto* known = knownMessageThread.load (std::memory_order_acquire))
        return known == juce::Thread::getCurrentThreadId() && juce::MessageManager::getInstanceWithoutCreating() != nullptr;

    return juce::MessageManager::existsAndIsCurrentThread();
}

void ParameterNotifier::timerCallback()
{
    // Recorded before the early return, so the first tick notes the thread even when nothing is
    // owed.
    knownMessageThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);

    // Cleared before the walk: clearing it afterwards would wipe out a mark made meanwhile.
    if (! anythingPending.exchange (false, std::memory_order_acq_rel))
        return;

    // Recursive lock: a listener may create or delete parameters meanwhile.
    // Walking backwards never skips one when the list shrinks under us.
    const juce::ScopedLock sl (lock);

    // The second size check covers a listener that removes several entries: if the call for index
    // 4 of five leaves two, indices 3 and 2 are skipped and the walk goes on at 1.
    for (auto i = params.size(); --i >= 0;)
        if (i < params.size())
            params.getUnchecked (i)->deliverPendingNotifications();

    // Runs after the parameters, so a change message marked by one of their listeners still goes
    // out in this tick.
    for (auto i = changeMessages.size(); --i >= 0;)
        if (i < changeMessages.size())
            changeMessages.getUnchecked (i)->deliver();

    for (auto i = latencies.size(); --i >= 0;)
        if (i < latencies.size())
            latencies.getUnchecked (i)->deliver();
}

//==============================================================================
PendingChangeMessage::PendingChangeMessage (juce::ChangeBroadcaster& broadcasterToNotify, bool synchronous)
    : broadcaster (broadcasterToNotify), deliverSynchronously (synchronous)
{
    // Registered last, once the members are set, because a tick may call deliver from then on.
    ParameterNotifier::add (this);
}

PendingChangeMessage::~PendingChangeMessage()
{
    // Under the notifier's lock: a tick delivering this one finishes first.
    ParameterNotifier::remove (this);
}

void PendingChangeMessage::mark() noexcept
{
    owed.store (true, std::memory_order_release);
    ParameterNotifier::markPending();
}

void PendingChangeMessage::deliver()
{
    // Several marks since the last tick become one message. The flag is cleared before sending, so
    // a mark made by a listener stays owed for the next tick.
    if (! owed.exchange (false, std::memory_order_acq_rel))
        return;

    if (deliverSynchronously)
        broadcaster.sendSynchronousChangeMessage();
    else
        broadcaster.sendChangeMessage();
}

//==============================================================================
PendingLatency::PendingLatency (juce::AudioProcessor& processorToReport)
    : processor (processorToReport)
{
    ParameterNotifier::add (this);
}

PendingLatency::~PendingLatency()
{
    ParameterNotifier::remove (this);
}

void PendingLatency::publish (int samples)
{
    published.store (samples, std::memory_order_release);

    if (ParameterNotifier::isMessageThread())
    {
        owed.store (false, std::memory_order_release);
        processor.setLatencySamples (samples);
        return;
    }

    // Set after the figure is stored; deliver takes this flag first and so sees that figure or a
    // later one.
    owed.store (true, std::memory_order_release);
    ParameterNotifier::markPending();
}

void PendingLatency::reportNow (int samples)
{
    published.store (samples, std::memory_order_release);
    // Drops a report still owed from an earlier publish, as the figure goes out right here.
    owed.store (false, std::memory_order_release);
    processor.setLatencySamples (samples);
}

void PendingLatency::deliver()
{
    // Reads the figure at delivery, so publishing 64 and then 128 between two ticks leads to one
    // report of 128.
    if (owed.exchange (false, std::memory_order_acq_rel))
        processor.setLatencySamples (published.load (std::memory_order_acquire));
}
