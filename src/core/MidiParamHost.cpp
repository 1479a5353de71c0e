// How a parameter tells the host and its listeners: queued value
// notifications, change messages and change gestures, and its state tree,
// which only the message thread touches.
#include "core/MidiParam.h"

#include "core/ParameterNotifier.h"

#include <cmath>

namespace
{
// The host hears the end of a gesture only once the value has rested this long.
constexpr std::uint32_t gestureQuietTimeMs = 100;
constexpr int gestureTimerPeriodMs = 10;

const juce::Identifier stateValueKey ("value");
} // namespace

void MidiParam::markPending (std::uint32_t what) noexcept
{
    if ((what & (pendingHostValue | pendingLoadedValue)) != 0)
        hostKnowsValue = false;

    pendingNotifications.fetch_or (what, std::memory_order_acq_rel);
    ParameterNotifier::markPending();
}

std::atomic<const MidiParam*> MidiParam::loadedValueDelivery { nullptr };

int MidiParam::enterHostWrite() noexcept
{
    auto* const self = (void*) juce::Thread::getCurrentThreadId();

    for (size_t i = 0; i < hostWriters.size(); ++i)
    {
        void* expected = nullptr;

        if (hostWriters[i].compare_exchange_strong (expected, self, std::memory_order_acq_rel))
            return (int) i;
    }

    return -1;
}

bool MidiParam::isHostWriteInProgress() const noexcept
{
    auto* const self = (void*) juce::Thread::getCurrentThreadId();

    for (const auto& writer : hostWriters)
        if (writer.load (std::memory_order_acquire) == self)
            return true;

    return false;
}

void MidiParam::setHostReleasedFlag (const std::atomic<bool>* flag) noexcept
{
    // A notice owed from before (a value set to its default while the processor
    // was built) would go out after the host's first prepare, perhaps just as it
    // restores a project, and come back from it after the restore.
    if (hostReleasedFlag.exchange (flag) == nullptr && flag != nullptr)
        pendingNotifications.fetch_and (~(std::uint32_t) (pendingHostValue | pendingLoadedValue), std::memory_order_acq_rel);
}

void MidiParam::restoreSupersedesToldValue() noexcept
{
    // With nothing told since the last restore, what was told before that stays watched.
    if (const auto told = toldHostValue.exchange (noValue); ! std::isnan (told))
        toldBeforeRestore.store (told);
}

bool MidiParam::isOlderNoticeComingBack (float controlValue) noexcept
{
    // A write that leaves the value as it is changes nothing, and the watch goes
    // on (a host queue sends what its copy holds, the restored value, first).
    if (controlValue == getValue())
        return false;

    // Any other write ends the watch: a host's own change replaces whatever it
    // kept. Only the very value told before the restore is taken for that
    // notice; a user who sets exactly that value as the first change after a
    // restore sets it again.
    return controlValue == toldBeforeRestore.exchange (noValue);
}

bool MidiParam::takeTurnedDownWrite (float controlValue) noexcept
{
    if (std::isnan (turnedDownWrite.load()))
        return false;

    return turnedDownWrite.exchange (noValue) == controlValue;
}

void MidiParam::notifyHost() noexcept
{
    markPending (pendingHostValue);
}

void MidiParam::postChangeMessage() noexcept
{
    // Off the message thread the framework's post would lock and may allocate.
    if (ParameterNotifier::isMessageThread())
        sendChangeMessage();
    else
        markPending (pendingChangeMessage);
}

void MidiParam::deliverPendingNotifications (bool evenIfHostReleased)
{
    if (pendingNotifications.load (std::memory_order_acquire) == 0)
        return;

    auto owed = pendingNotifications.exchange (0, std::memory_order_acq_rel);

    // A host that has not prepared the plug-in yet, or has released it, may be
    // building or tearing down its side of the parameters on another thread
    // (without an editor the plug-in's message loop runs on a thread of its
    // own): its values, and what the processor hears of them, wait until it
    // prepares.
    constexpr auto toHost = pendingHostValue | pendingLoadedValue;

    if (const auto* released = hostReleasedFlag.load (std::memory_order_acquire);
        ! evenIfHostReleased && released != nullptr && released->load (std::memory_order_acquire) && (owed & toHost) != 0)
    {
        // Kept without waking the notifier: the host's next prepare does that.
        pendingNotifications.fetch_or (owed & toHost, std::memory_order_acq_rel);
        owed &= ~toHost;
    }

    // The host's own write since: telling it back could only undo a later one.
    if ((owed & toHost) != 0 && hostKnowsValue.load())
        owed &= ~toHost;

    // A loaded tree first: a value recorded after the load belongs in it.
    if ((owed & pendingStateTree) != 0)
        takeIncomingParamState();

    if ((owed & pendingStateValue) != 0)
        paramState.setProperty (stateValueKey, (double) getValue(), nullptr);

    const auto value = getValue();

    // What a host hears is what it may hand back after a restore.
    if ((owed & toHost) != 0 && hostReleasedFlag.load (std::memory_order_acquire) != nullptr)
        toldHostValue.store (value);

    if ((owed & pendingHostValue) != 0)
    {
        sendValueChangedMessageToListeners (value);
    }
    else if ((owed & pendingLoadedValue) != 0)
    {
        const auto* outer = loadedValueDelivery.exchange (this);
        sendValueChangedMessageToListeners (value);
        loadedValueDelivery = outer;
    }

    if ((owed & pendingGestureValue) != 0 && valueObject != nullptr)
        valueObject->followGestureInValue();

    if ((owed & pendingChangeMessage) != 0)
        sendChangeMessage();

    if ((owed & pendingLearntMappings) != 0)
        deliverLearntMappings();
}

void MidiParam::recordValueInState()
{
    if (ParameterNotifier::isMessageThread())
    {
        takeIncomingParamState();
        paramState.setProperty (stateValueKey, (double) getValue(), nullptr);
    }
    else
    {
        markPending (pendingStateValue);
    }
}

void MidiParam::replaceParamState (juce::ValueTree newState)
{
    if (ParameterNotifier::isMessageThread())
    {
        takeIncomingParamState(); // an older load from another thread must not win later
        paramState = std::move (newState);
        return;
    }

    {
        const juce::SpinLock::ScopedLockType sl (incomingParamStateLock);
        std::swap (incomingParamState, newState);
    }

    // What newState now holds (an older, untaken tree) is released outside the lock.
    markPending (pendingStateTree);
}

void MidiParam::takeIncomingParamState()
{
    juce::ValueTree taken;

    {
        const juce::SpinLock::ScopedLockType sl (incomingParamStateLock);
        std::swap (taken, incomingParamState);
    }

    if (taken.isValid())
        paramState = std::move (taken);
}

void MidiParam::requestLearntDelivery()
{
    // The notifier's tick picks it up: the audio thread only stores atomics.
    markPending (pendingLearntMappings);
}

bool MidiParam::isDeliveringLoadedValue() const noexcept
{
    return loadedValueDelivery == this;
}

void MidiParam::parameterValueObjectChanged (ParameterValueObject* changed)
{
    if (changed != valueObject.get())
        return;

    const bool hostWrite = isHostWriteInProgress();
    const bool loaded = loadingThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();

    // A change of the plug-in's own (its editor, a controller, a proxy's
    // source) replaces whatever the host kept from before a restore.
    if (! hostWrite && ! loaded && isWatchingForOlderNotice())
        endOlderNoticeWatch();

    // Any other change before the message thread tells it makes it a plain change.
    if (isHosted() && ! hostWrite)
        markPending (loaded ? (std::uint32_t) pendingLoadedValue
                         : (std::uint32_t) pendingHostValue);

    postChangeMessage();
}

//==============================================================================
void MidiParam::beginGesture()
{
    if (valueObject == nullptr || valueObject->isGesture())
        return;

    if (sendGesturesDirectly.load() && isHosted())
        beginChangeGesture();

    valueObject->setGesture (true);

    if (! ParameterNotifier::isMessageThread())
        markPending (pendingGestureValue);
}

void MidiParam::endGesture()
{
    if (valueObject == nullptr || ! valueObject->isGesture())
        return;

    if (sendGesturesDirectly.load() && isHosted())
        endChangeGesture();

    valueObject->setGesture (false);

    if (! ParameterNotifier::isMessageThread())
        markPending (pendingGestureValue);
}

bool MidiParam::isGesturing() const
{
    return valueObject != nullptr && valueObject->isGesture();
}

void MidiParam::setHeld (bool shouldBeHeld)
{
    if (valueObject != nullptr)
        valueObject->setHeld (shouldBeHeld);

    if (! ParameterNotifier::isMessageThread())
        markPending (pendingGestureValue); // the Value follows there

    postChangeMessage();
}

bool MidiParam::isHeldOrGesturing() const
{
    if (valueObject == nullptr)
        return false;

    return valueObject->isHeld() || valueObject->isGesture();
}

void MidiParam::valueChanged (juce::Value& changedValue)
{
    if (valueObject == nullptr)
        return;

    if (changedValue.refersToSameSourceAs (valueObject->gesture))
    {
        if (! isHosted() || sendGesturesDirectly.load())
            return;

        juce::MessageManager::callAsync ([weakThis = juce::WeakReference<MidiParam> (this)]
                                         {
                                             auto* param = weakThis.get();

                                             if (param == nullptr || param->valueObject == nullptr)
                                                 return;

                                             param->followGestureFlag();
                                         });
    }
    else if (changedValue.refersToSameSourceAs (valueObject->held))
    {
        postChangeMessage();
    }
}

void MidiParam::followGestureFlag()
{
    // The flag may flip several times before this runs: the host sees one
    // gesture at a time, begun once and ended once.
    if (valueObject->isGesture())
    {
        stopTimer();

        if (! hostGestureOpen)
        {
            hostGestureOpen = true;
            beginChangeGesture();
        }
    }
    else if (hostGestureOpen)
    {
        startTimer (gestureTimerPeriodMs);
    }
}

void MidiParam::timerCallback()
{
    // Unsigned difference: right across the counter's wrap.
    if (millisecondCounter() - getLastChangeTime() < gestureQuietTimeMs)
        return;

    stopTimer();
    hostGestureOpen = false;
    endChangeGesture();
}
