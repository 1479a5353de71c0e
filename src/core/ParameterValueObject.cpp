#include "core/ParameterValueObject.h"
#include "core/ParameterNotifier.h"

#include "core/Quantisation.h"

#include <algorithm>
#include <thread>

namespace
{
// Room for the presses of one block: more is possible but rare.
constexpr int reservedHistoryPoints = 10;

// Values this close to zero are stored as exactly zero (NaN too).
constexpr float zeroThreshold = 1.0e-8f;

const juce::String tempoUnits ("meas");
const juce::String pitchUnits ("semis");
const juce::String noUnits;
} // namespace

ParameterValueObject::ModeSettings::ModeSettings() noexcept
    : units (&noUnits)
{
}

ParameterValueObject::ParameterValueObject()
    : currentUnits (&noUnits)
{
    history.ensureStorageAllocated (reservedHistoryPoints);
}

ParameterValueObject::~ParameterValueObject()
{
    cancelPendingUpdate();
}

//==============================================================================
namespace
{
ParameterValueObject::Icon iconFromDrawable (const juce::DrawablePath& source)
{
    return { source.getPath(), source.getFill(), source.getStrokeFill() };
}

std::unique_ptr<juce::DrawablePath> drawableFromIcon (const ParameterValueObject::Icon& icon)
{
    auto drawable = std::make_unique<juce::DrawablePath>();
    drawable->setPath (icon.path);
    drawable->setFill (icon.fill);
    drawable->setStrokeFill (icon.strokeFill);
    drawable->setStrokeType (juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    return drawable;
}
} // namespace

void ParameterValueObject::setIcon (const juce::DrawablePath& source)
{
    icon = iconFromDrawable (source);
}

void ParameterValueObject::setOnIcon (const juce::DrawablePath& source)
{
    onIcon = iconFromDrawable (source);
}

std::unique_ptr<juce::DrawablePath> ParameterValueObject::createIcon() const
{
    return drawableFromIcon (icon);
}

std::unique_ptr<juce::DrawablePath> ParameterValueObject::createOnIcon() const
{
    return drawableFromIcon (onIcon);
}

//==============================================================================
void ParameterValueObject::setValue (float newValue)
{
    if (newValue == getValue())
        return;

    if (! (newValue < -zeroThreshold || newValue > zeroThreshold))
        newValue = 0.0f;

    if (newValue == getValue())
        return;

    value.store (newValue, std::memory_order_relaxed);
    lastChangeTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
    notifyListeners();
}

void ParameterValueObject::addListener (Listener* listener)
{
    {
        const juce::ScopedLock sl (listenerLock);

        if (listener == nullptr || std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            return;

        listeners.push_back (listener);
    }

    deliverOwedPasses();
}

void ParameterValueObject::removeListener (Listener* listener)
{
    {
        // Waits out a pass on another thread, so a removed listener is never called again.
        const juce::ScopedLock sl (listenerLock);
        auto found = std::find (listeners.begin(), listeners.end(), listener);

        if (listener == nullptr || found == listeners.end())
            return;

        if (notificationDepth > 0)
        {
            *found = nullptr;
            listenersHaveGaps = true;
            return;
        }

        listeners.erase (found);
    }

    deliverOwedPasses();
}

int ParameterValueObject::getNumListeners() const noexcept
{
    const juce::ScopedLock sl (listenerLock);
    return (int) std::count_if (listeners.begin(), listeners.end(), [] (auto* l) { return l != nullptr; });
}

void ParameterValueObject::notifyListeners()
{
    passOwed.store (true, std::memory_order_release);
    deliverOwedPasses();
}

void ParameterValueObject::deliverOwedPasses()
{
    // Only try-locks: the list's holder may be preempted, and a listener may
    // hold a lock (a player's block lock) that the holder's thread waits for.
    // A thread that finds the list held leaves its pass owed, and the holder
    // runs it after its own, before letting go; listeners read the value then,
    // so every one hears of the latest. Another round catches a pass owed
    // between the last check and letting go.
    while (passOwed.load (std::memory_order_acquire) && listenerLock.tryEnter())
    {
        while (passOwed.exchange (false, std::memory_order_acq_rel))
            callListeners();

        listenerLock.exit();
    }
}

void ParameterValueObject::callListeners()
{
    ++notificationDepth;

    // From the last added to the first; listeners added meanwhile wait for the next pass.
    for (auto i = (int) listeners.size(); --i >= 0;)
        if (i < (int) listeners.size())
            if (auto* l = listeners[(size_t) i])
                l->parameterValueObjectChanged (this);

    if (--notificationDepth == 0 && listenersHaveGaps)
    {
        // Erasing never reallocates, so this is safe on the audio thread.
        listeners.erase (std::remove (listeners.begin(), listeners.end(), nullptr), listeners.end());
        listenersHaveGaps = false;
    }
}

void ParameterValueObject::handleAsyncUpdate()
{
    notifyListeners();
}

//==============================================================================
ParameterValueObject::ModeSettings& ParameterValueObject::getSettingsForMode (int modeToGet) noexcept
{
    switch (modeToGet)
    {
        case tempoMode: return tempoSettings;
        case pitchMode: return pitchSettings;
        default:        return plainSettings;
    }
}

const ParameterValueObject::ModeSettings& ParameterValueObject::getSettingsForMode (int modeToGet) const noexcept
{
    return const_cast<ParameterValueObject*> (this)->getSettingsForMode (modeToGet);
}

//==============================================================================
// The Range members keep the framework's type for the references; the lock-free
// copies read the atomic numbers beside them, which the sequence count makes one set.
namespace
{
// The Range members are read in place by the references; a writer stores each
// field whole so such a reader never sees a torn float.
template <typename T>
void storeField (T& field, T v) noexcept
{
    __atomic_store (&field, &v, __ATOMIC_RELAXED);
}

void storeBounds (ParameterValueObject::Range& r, float start, float end) noexcept
{
    storeField (r.start, start);
    storeField (r.end, end);
}

void copyNumbers (ParameterValueObject::Range& r, const ParameterValueObject::Range& from) noexcept
{
    storeBounds (r, from.start, from.end);
    storeField (r.interval, from.interval);
    storeField (r.skew, from.skew);
    storeField (r.symmetricSkew, from.symmetricSkew);
}
} // namespace

void ParameterValueObject::ModeSettings::Numbers::store (const Range& r) noexcept
{
    start.store (r.start, std::memory_order_relaxed);
    end.store (r.end, std::memory_order_relaxed);
    interval.store (r.interval, std::memory_order_relaxed);
    skew.store (r.skew, std::memory_order_relaxed);
    symmetricSkew.store (r.symmetricSkew, std::memory_order_relaxed);
}

ParameterValueObject::Range ParameterValueObject::ModeSettings::Numbers::load() const noexcept
{
    Range copy;
    copy.start = start.load (std::memory_order_relaxed);
    copy.end = end.load (std::memory_order_relaxed);
    copy.interval = interval.load (std::memory_order_relaxed);
    copy.skew = skew.load (std::memory_order_relaxed);
    copy.symmetricSkew = symmetricSkew.load (std::memory_order_relaxed);
    return copy;
}

template <typename Fn>
void ParameterValueObject::ModeSettings::write (Fn&& storeFields) noexcept
{
    write ([] { return true; }, storeFields);
}

// Every write ends by publishing both ranges' numbers from the Range members,
// which only writers change, under the lock.
template <typename Check, typename Fn>
void ParameterValueObject::ModeSettings::write (Check&& needsWrite, Fn&& storeFields) noexcept
{
    const juce::SpinLock::ScopedLockType sl (writeLock);

    if (! needsWrite())
        return;

    const auto s = sequence.load (std::memory_order_relaxed);
    sequence.store (s + 1, std::memory_order_relaxed);
    // No store below may be seen before the odd count.
    std::atomic_thread_fence (std::memory_order_release);
    storeFields();
    rangeNumbers.store (range);
    currentRangeNumbers.store (currentRange);
    sequence.store (s + 2, std::memory_order_release);
}

template <typename Fn>
void ParameterValueObject::ModeSettings::read (Fn&& loadFields) const noexcept
{
    for (int attempt = 0;; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        if ((before & 1u) == 0)
        {
            loadFields();
            // The check below cannot move above the loads.
            std::atomic_thread_fence (std::memory_order_acquire);

            if (sequence.load (std::memory_order_relaxed) == before)
                return;
        }

        // A writer holds its lock only around a few stores; one that was
        // preempted meanwhile gets the core back.
        if (attempt > 64)
            std::this_thread::yield();
    }
}

void ParameterValueObject::ModeSettings::setRange (float start, float end) noexcept
{
    write ([&] { return ! (range.start == start && currentRange.start == start && range.end == end && currentRange.end == end); },
           [&]
           {
               storeBounds (range, start, end);
               storeBounds (currentRange, start, end);
           });
}

void ParameterValueObject::ModeSettings::setCurrentRange (float start, float end) noexcept
{
    write ([&] { return currentRange.start != start || currentRange.end != end; },
           [&] { storeBounds (currentRange, start, end); });
}

void ParameterValueObject::ModeSettings::resetCurrentRange() noexcept
{
    write ([&] { copyNumbers (currentRange, range); });
}

void ParameterValueObject::ModeSettings::setRanges (const Range& newRange) noexcept
{
    write ([&]
           {
               range = newRange;
               currentRange = newRange;
               mapping = newRange;
           });
}

ParameterValueObject::Range ParameterValueObject::ModeSettings::withMapping (const Range& copy) const
{
    auto mapped = mapping;
    mapped.start = copy.start;
    mapped.end = copy.end;
    mapped.interval = copy.interval;
    mapped.skew = copy.skew;
    mapped.symmetricSkew = copy.symmetricSkew;
    return mapped;
}

void ParameterValueObject::ModeSettings::setSkew (float skew) noexcept
{
    write ([&] { storeField (range.skew, skew); });
}

void ParameterValueObject::ModeSettings::setSymmetricSkew (bool symmetric) noexcept
{
    write ([&] { storeField (range.symmetricSkew, symmetric); });
}

ParameterValueObject::Range ParameterValueObject::ModeSettings::copyRange() const noexcept
{
    Range copy;
    read ([&] { copy = rangeNumbers.load(); });
    return copy;
}

ParameterValueObject::Range ParameterValueObject::ModeSettings::copyCurrentRange() const noexcept
{
    Range copy;
    read ([&] { copy = currentRangeNumbers.load(); });
    return copy;
}

void ParameterValueObject::ModeSettings::copyRanges (Range& full, Range& current) const noexcept
{
    read ([&]
          {
              full = rangeNumbers.load();
              current = currentRangeNumbers.load();
          });
}

float ParameterValueObject::ModeSettings::getSkew() const noexcept
{
    return rangeNumbers.skew.load (std::memory_order_relaxed);
}

//==============================================================================
void ParameterValueObject::setRange (float start, float end) noexcept
{
    getActiveSettings().setRange (start, end);
}

void ParameterValueObject::setCurrentRange (float start, float end) noexcept
{
    getActiveSettings().setCurrentRange (start, end);
}

void ParameterValueObject::resetCurrentRange()
{
    getActiveSettings().resetCurrentRange();
}

void ParameterValueObject::setSkew (double skew) noexcept
{
    getActiveSettings().setSkew ((float) skew);
}

float ParameterValueObject::getSkew() const noexcept
{
    return getActiveSettings().getSkew();
}

void ParameterValueObject::setSymmetricSkew (bool symmetric) noexcept
{
    getActiveSettings().setSymmetricSkew (symmetric);
}

ParameterValueObject::Range ParameterValueObject::copyRange() const noexcept
{
    return getActiveSettings().copyRange();
}

ParameterValueObject::Range ParameterValueObject::copyCurrentRange() const noexcept
{
    return getActiveSettings().copyCurrentRange();
}

void ParameterValueObject::setModeRange (int modeToSet, const Range& newRange, bool withBaseKey)
{
    switch (modeToSet)
    {
        case pitchMode:
            pitchSettings.available = true;
            pitchSettings.units.store (&pitchUnits, std::memory_order_release);
            pitchSettings.setRanges (newRange);
            pitchSettings.baseKey = 0;
            pitchSettings.showBaseKey = withBaseKey;
            break;

        case tempoMode:
            tempoSettings.available = true;
            tempoSettings.units.store (&tempoUnits, std::memory_order_release);
            tempoSettings.setRanges (newRange);
            break;

        case plainMode:
            plainSettings.setRanges (newRange);
            break;

        default:
            break;
    }
}

//==============================================================================
const juce::String* ParameterValueObject::keepUnitsText (const juce::String& text)
{
    if (text.isEmpty())
        return &noUnits;

    if (text == tempoUnits)
        return &tempoUnits;

    if (text == pitchUnits)
        return &pitchUnits;

    const std::lock_guard<std::mutex> lock (unitsWriteLock);
    auto found = std::find_if (unitsTexts.begin(), unitsTexts.end(), [&] (const auto& t) { return *t == text; });

    if (found != unitsTexts.end())
        return found->get();

    unitsTexts.push_back (std::make_unique<const juce::String> (text));
    return unitsTexts.back().get();
}

void ParameterValueObject::setUnits (const juce::String& newUnits)
{
    if (newUnits == getUnits())
        return;

    const auto* text = keepUnitsText (newUnits);
    currentUnits.store (text, std::memory_order_release);

    // The plain record keeps the units to return to after tempo or pitch mode,
    // so the mode switches ("meas", "semis") must not overwrite it.
    if (getMode() == plainMode)
        plainSettings.units.store (text, std::memory_order_release);
}

void ParameterValueObject::clampValueIntoCurrentRange()
{
    const auto current = copyCurrentRange();
    const auto v = getValue();
    setValue (current.start > v ? current.start : juce::jmin (v, juce::jmax (current.start, current.end)));
}

void ParameterValueObject::setBeatQuantisation (int type)
{
    if (type == 6 || type == 9)
    {
        wholeNumbers = true;
        return;
    }

    beatQuantisation = type;
    juce::String newUnits;

    if (type == 0)
    {
        mode = plainMode;
        newUnits = plainSettings.getUnits();
    }
    else
    {
        mode = tempoMode;
        tempoSettings.available = true;
        pitchQuantisation = 1;
        tempoSettings.units.store (&tempoUnits, std::memory_order_release);
        newUnits = tempoUnits;
    }

    setUnits (newUnits);
    clampValueIntoCurrentRange();
}

void ParameterValueObject::setPitchQuantisation (int mask)
{
    pitchQuantisation = mask;

    if (mask == 1)
    {
        mode = plainMode;
        setUnits (plainSettings.getUnits());
    }
    else
    {
        pitchSettings.available = true;
        mode = pitchMode;
        pitchSettings.units.store (&pitchUnits, std::memory_order_release);
        setUnits (pitchUnits);
        beatQuantisation = 0;
    }

    clampValueIntoCurrentRange();
}

float ParameterValueObject::quantise (float v) const noexcept
{
    if (beatQuantisation != 0)
        return (float) snapToDivision (v, beatQuantisation);

    if (pitchQuantisation != 1)
        return (float) snapToScale (pitchSettings.baseKey, pitchQuantisation, v);

    return v;
}

ParameterValueObject::ModeSettings& ParameterValueObject::getDefaultSettings() noexcept
{
    if (beatQuantisation != 0)
        return tempoSettings;

    return pitchQuantisation == 1 ? plainSettings : pitchSettings;
}

const ParameterValueObject::ModeSettings& ParameterValueObject::getDefaultSettings() const noexcept
{
    return const_cast<ParameterValueObject*> (this)->getDefaultSettings();
}

void ParameterValueObject::setDefaultValue (float v, bool isNormalised) noexcept
{
    if (! isNormalised)
    {
        const auto range = copyRange();
        v = (v - range.start) / (range.end - range.start);
    }

    getDefaultSettings().defaultValue = v;
}

float ParameterValueObject::getDefaultValue() const noexcept
{
    return getDefaultSettings().defaultValue;
}

//==============================================================================
void ParameterValueObject::setGesture (bool on)
{
    gestureOn.store (on);

    // Elsewhere only the atomic copy moves, and the caller has the Value follow
    // on the message thread: setting a Value races its readers there, and its
    // change message locks the framework's queue and allocates.
    if (ParameterNotifier::isMessageThread())
        gesture = on;
}

void ParameterValueObject::followGestureInValue()
{
    if ((bool) gesture.getValue() != gestureOn.load())
        gesture = gestureOn.load();

    if ((bool) held.getValue() != heldOn.load())
        held = heldOn.load();
}

void ParameterValueObject::setHeld (bool on)
{
    heldOn.store (on);

    // As the gesture switch: a state load sets it on its own thread while the
    // message thread sets it for a slot's macros.
    if (ParameterNotifier::isMessageThread())
        held = on;
}

//==============================================================================
void ParameterValueObject::addHistoryPoint (float pointValue, double time)
{
    {
        const juce::SpinLock::ScopedLockType lock (historyLock);

        for (const auto& point : history)
            if (point.time == time)
                return;

        // Kept sorted by time: insert after every earlier point (no sort buffer to allocate).
        auto index = history.size();

        while (index > 0 && history.getReference (index - 1).time > time)
            --index;

        history.insert (index, { pointValue, time });

        // The latest point is the value now; listeners heard the change already.
        value.store (history.getLast().value, std::memory_order_relaxed);
    }

    lastChangeTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}

juce::Array<ParameterValueObject::HistoryPoint> ParameterValueObject::getHistory() const
{
    const juce::SpinLock::ScopedLockType lock (historyLock);
    return history;
}

void ParameterValueObject::takeHistory (juce::Array<HistoryPoint>& destination)
{
    destination.clearQuick();

    const juce::SpinLock::ScopedLockType lock (historyLock);
    destination.addArray (history);
    history.clearQuick();
}
