#include "core/ParameterValueObject.h"

#include "core/Quantisation.h"

#include <algorithm>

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
    if (listener == nullptr || std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
        return;

    listeners.push_back (listener);
}

void ParameterValueObject::removeListener (Listener* listener)
{
    auto found = std::find (listeners.begin(), listeners.end(), listener);

    if (listener == nullptr || found == listeners.end())
        return;

    if (notificationDepth.load() > 0)
    {
        *found = nullptr;
        listenersHaveGaps = true;
        return;
    }

    listeners.erase (found);
}

int ParameterValueObject::getNumListeners() const noexcept
{
    return (int) std::count_if (listeners.begin(), listeners.end(), [] (auto* l) { return l != nullptr; });
}

void ParameterValueObject::notifyListeners()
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

void ParameterValueObject::setRange (float start, float end) noexcept
{
    getActiveSettings().setRange (start, end);
}

void ParameterValueObject::setCurrentRange (float start, float end) noexcept
{
    auto& current = getCurrentRange();
    current.start = start;
    current.end = end;
}

void ParameterValueObject::resetCurrentRange()
{
    auto& settings = getActiveSettings();
    settings.currentRange = settings.range;
}

void ParameterValueObject::setSkew (double skew) noexcept
{
    auto newSkew = (float) skew;
    __atomic_store (&getRange().skew, &newSkew, __ATOMIC_RELAXED);
}

float ParameterValueObject::getSkew() const noexcept
{
    float skew;
    __atomic_load (&getRange().skew, &skew, __ATOMIC_RELAXED);
    return skew;
}

ParameterValueObject::Range ParameterValueObject::copyRange() const noexcept
{
    const auto& active = getRange();
    Range copy;
    copy.start = active.start;
    copy.end = active.end;
    copy.interval = active.interval;
    copy.skew = getSkew();
    copy.symmetricSkew = active.symmetricSkew;
    return copy;
}

void ParameterValueObject::setModeRange (int modeToSet, const Range& newRange, bool withBaseKey)
{
    switch (modeToSet)
    {
        case pitchMode:
            pitchSettings.available = true;
            pitchSettings.units = pitchUnits;
            pitchSettings.range = pitchSettings.currentRange = newRange;
            pitchSettings.baseKey = 0;
            pitchSettings.showBaseKey = withBaseKey;
            break;

        case tempoMode:
            tempoSettings.available = true;
            tempoSettings.units = tempoUnits;
            tempoSettings.range = tempoSettings.currentRange = newRange;
            break;

        case plainMode:
            plainSettings.range = plainSettings.currentRange = newRange;
            break;

        default:
            break;
    }
}

//==============================================================================
void ParameterValueObject::setUnits (const juce::String& newUnits)
{
    if (newUnits == getUnits())
        return;

    {
        const std::lock_guard<std::mutex> lock (unitsWriteLock);
        const juce::String* text = &noUnits;

        if (newUnits.isNotEmpty())
        {
            auto found = std::find_if (unitsTexts.begin(), unitsTexts.end(), [&] (const auto& t) { return *t == newUnits; });

            if (found == unitsTexts.end())
            {
                unitsTexts.push_back (std::make_unique<const juce::String> (newUnits));
                found = std::prev (unitsTexts.end());
            }

            text = found->get();
        }

        currentUnits.store (text, std::memory_order_release);
    }

    // The plain record keeps the units to return to after tempo or pitch mode,
    // so the mode switches ("meas", "semis") must not overwrite it.
    if (mode == plainMode)
        plainSettings.units = newUnits;
}

void ParameterValueObject::clampValueIntoCurrentRange()
{
    const auto& current = getCurrentRange();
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
        newUnits = plainSettings.units;
    }
    else
    {
        mode = tempoMode;
        tempoSettings.available = true;
        pitchQuantisation = 1;
        tempoSettings.units = tempoUnits;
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
        setUnits (plainSettings.units);
    }
    else
    {
        pitchSettings.available = true;
        mode = pitchMode;
        pitchSettings.units = pitchUnits;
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
        const auto& range = getRange();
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
    gesture = on;
}

void ParameterValueObject::setHeld (bool on)
{
    heldOn.store (on);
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
