#include "core/ParameterNotifier.h"

#include "core/MidiParam.h"

std::atomic<bool> ParameterNotifier::anythingPending { false };

JUCE_IMPLEMENT_SINGLETON (ParameterNotifier)

ParameterNotifier::~ParameterNotifier()
{
    const juce::ScopedLock sl (lock);
    stopTimer();
    params.clear();
    clearSingletonInstance();
}

void ParameterNotifier::add (MidiParam* param)
{
    auto* notifier = getInstance();
    const juce::ScopedLock sl (notifier->lock);

    if (notifier->params.isEmpty())
        notifier->startTimer (periodMs);

    notifier->params.addIfNotAlreadyThere (param);
}

void ParameterNotifier::remove (MidiParam* param)
{
    // Gone at shutdown: nothing left to deliver to.
    auto* notifier = getInstanceWithoutCreating();

    if (notifier == nullptr)
        return;

    const juce::ScopedLock sl (notifier->lock);
    notifier->params.removeFirstMatchingValue (param);

    if (notifier->params.isEmpty())
        notifier->stopTimer();
}

void ParameterNotifier::timerCallback()
{
    if (! anythingPending.exchange (false, std::memory_order_acq_rel))
        return;

    // Recursive lock: a listener may create or delete parameters meanwhile.
    // Walking backwards never skips one when the list shrinks under us.
    const juce::ScopedLock sl (lock);

    for (auto i = params.size(); --i >= 0;)
        if (i < params.size())
            params.getUnchecked (i)->deliverPendingNotifications();
}
