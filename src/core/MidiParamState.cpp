// The parameter's child tree, named after its identifier, in saved states
// (ranges, units, quantisation, value, automator) and in the per-plug-in
// settings file (direction, MIDI map and, for save modes 1 and 2, the state).
//
// Threads: saving runs on the thread that asks for a state; loading on the
// load-save thread while audio keeps running. Ranges are read and written as
// whole sets through the value object; the state tree goes to the message
// thread, which alone touches paramState.
#include "core/MidiParam.h"

#include "core/ParameterAutomator.h"
#include "core/StoredTreeReader.h"

#include <cmath>
#include <limits>
#include <utility>

namespace
{
namespace Keys
{
const juce::Identifier plainMin ("UnQ_Prop_CurrentRange_min");
const juce::Identifier plainMax ("UnQ_Prop_CurrentRange_max");
const juce::Identifier tempoMin ("Beat_Prop_CurrentRange_min");
const juce::Identifier tempoMax ("Beat_Prop_CurrentRange_max");
const juce::Identifier pitchMin ("Pitch_Prop_CurrentRange_min");
const juce::Identifier pitchMax ("Pitch_Prop_CurrentRange_max");
const juce::Identifier units ("units");
const juce::Identifier beatType ("QIndex");
const juce::Identifier scaleMask ("pitch_QIndex");
const juce::Identifier value ("value");
const juce::Identifier automator ("Automator");
const juce::Identifier inverted ("inverted");
} // namespace Keys

constexpr int settingsFileOnly = 2;

// A stored whole number, or fallback when it is missing or no int could hold it.
int readInt (const juce::ValueTree& child, const juce::Identifier& key, int fallback)
{
    const auto stored = StoredTreeReader::readFiniteNumber (child, key, fallback);
    return stored >= (double) std::numeric_limits<int>::min() && stored <= (double) std::numeric_limits<int>::max()
               ? (int) stored
               : fallback;
}

// A missing bound takes the full range's; one that is not a finite number
// leaves the bound as it was.
float readBound (const juce::ValueTree& child, const juce::Identifier& key, float fullRangeBound, float current)
{
    if (! child.hasProperty (key))
        return fullRangeBound;

    const auto stored = (float) StoredTreeReader::readFiniteNumber (child, key, (double) current);
    return std::isfinite (stored) ? stored : current;
}

// A tempo or pitch range may have been widened past its full range while the
// effect ran: a stored one keeps room for that, each bound up to this many
// times its full range's bound, never across zero (measures stay positive).
constexpr float widenedRangeFactor = 16.0f;

float widenedBound (float bound, bool outward) noexcept
{
    return outward ? bound * widenedRangeFactor : bound / widenedRangeFactor;
}

// Both bounds are stored in one write, so no reader sees one bound loaded and
// the other not. The bounds end up ordered and inside their room: a pair
// stored swapped, equal or far outside gives the full range.
void readCurrentRange (const juce::ValueTree& child, const juce::Identifier& minKey, const juce::Identifier& maxKey,
                       ParameterValueObject::ModeSettings& settings, bool keepInsideFullRange)
{
    ParameterValueObject::Range full, current;
    settings.copyRanges (full, current);

    auto start = readBound (child, minKey, full.start, current.start);
    auto end = readBound (child, maxKey, full.end, current.end);

    const auto lowest = keepInsideFullRange ? full.start : widenedBound (full.start, full.start < 0.0f);
    const auto highest = keepInsideFullRange ? full.end : widenedBound (full.end, full.end > 0.0f);
    start = juce::jmax (start, lowest);
    end = juce::jmin (end, highest);

    if (! (start < end))
    {
        start = full.start;
        end = full.end;
    }

    settings.setCurrentRange (start, end);
}

// The span a restored value may take: the active mode's full range and its
// current range together.
std::pair<float, float> valueLimitsOf (const ParameterValueObject& vo)
{
    ParameterValueObject::Range full, current;
    vo.getActiveSettings().copyRanges (full, current);
    return { juce::jmin (full.start, full.end, current.start, current.end),
             juce::jmax (full.start, full.end, current.start, current.end) };
}

bool shouldQuit()
{
    return juce::Thread::currentThreadShouldExit();
}
} // namespace

//==============================================================================
void MidiParam::saveState (juce::ValueTree& parent)
{
    stopModulation (true);

    auto child = parent.getOrCreateChildWithName (identifier, nullptr);

    if (valueObject == nullptr)
        return;

    const auto& vo = *valueObject;
    const auto plain = vo.plainSettings.copyCurrentRange();
    const auto tempo = vo.tempoSettings.copyCurrentRange();
    const auto pitch = vo.pitchSettings.copyCurrentRange();
    child.setProperty (Keys::plainMin, (double) plain.start, nullptr);
    child.setProperty (Keys::plainMax, (double) plain.end, nullptr);
    child.setProperty (Keys::tempoMin, (double) tempo.start, nullptr);
    child.setProperty (Keys::tempoMax, (double) tempo.end, nullptr);
    child.setProperty (Keys::pitchMin, (double) pitch.start, nullptr);
    child.setProperty (Keys::pitchMax, (double) pitch.end, nullptr);
    child.setProperty (Keys::units, vo.getUnits(), nullptr);
    child.setProperty (Keys::beatType, vo.getBeatQuantisation(), nullptr);
    child.setProperty (Keys::scaleMask, vo.getPitchQuantisation(), nullptr);

    // While automated the value object swings; the base value is what the user set.
    child.setProperty (Keys::value, (double) (isAutomated() ? getAutomatedValue() : vo.getValue()), nullptr);

    if (isAutomated())
    {
        getExistingAutomator()->saveState (child.getOrCreateChildWithName (Keys::automator, nullptr));
    }
    else
    {
        auto stale = child.getChildWithName (Keys::automator);

        if (stale.isValid())
            child.removeChild (stale, nullptr);
    }
}

void MidiParam::restoreDefaultValue()
{
    // The host's reset lands on the same value.
    setNormalisedValue (getDefaultValue(), true, 0.0);
}

void MidiParam::loadState (juce::ValueTree& parent)
{
    clearModulation();

    if (isMeta || shouldQuit())
        return;

    auto child = parent.getOrCreateChildWithName (identifier, nullptr);
    replaceParamState (child.createCopy());

    if (! restoresStoredValue)
        return;

    // What this sets reaches the listeners later, on the message thread, marked as loaded.
    loadingThread = juce::Thread::getCurrentThreadId();
    const juce::ScopeGuard endOfLoad { [this] { loadingThread = nullptr; } };

    if (! child.hasProperty (Keys::value))
    {
        // The automator goes first: while it runs, the default would only move its base.
        if (auto* a = getExistingAutomator())
            a->setEnabled (false);

        restoreDefaultValue();
        return;
    }

    setHeld (true);

    if (shouldQuit() || valueObject == nullptr)
        return;

    auto& vo = *valueObject;

    if (saveMode != settingsFileOnly)
    {
        auto& plain = vo.plainSettings;
        readCurrentRange (child, Keys::plainMin, Keys::plainMax, plain, true);

        // Tempo and pitch ranges follow the host's tempo and the sample: kept as stored, within their room.
        readCurrentRange (child, Keys::tempoMin, Keys::tempoMax, vo.tempoSettings, false);
        readCurrentRange (child, Keys::pitchMin, Keys::pitchMax, vo.pitchSettings, false);

        auto beatType = readInt (child, Keys::beatType, 0);
        const auto scaleMask = readInt (child, Keys::scaleMask, 1);

        // Percentages and mixes never follow the tempo.
        if (vo.getUnits() == "%" || getName().contains ("Mix"))
            beatType = 0;

        if (vo.tempoSettings.available && beatType != vo.getBeatQuantisation())
            vo.setBeatQuantisation (beatType);

        if (vo.pitchSettings.available && scaleMask != vo.getPitchQuantisation())
            setPitchQuantisation (scaleMask);

        const auto storedUnits = child.getProperty (Keys::units, vo.getUnits()).toString();

        if (storedUnits != vo.getUnits())
            setUnits (storedUnits);
    }

    if (auto automatorState = child.getChildWithName (Keys::automator); automatorState.isValid())
        getAutomator()->loadState (automatorState);
    else if (auto* a = getExistingAutomator())
        a->setEnabled (false);

    const auto stored = (float) StoredTreeReader::readFiniteNumber (child, Keys::value, std::numeric_limits<double>::quiet_NaN());

    // A stored value is held to the range it is read in (the automator's base
    // to 0..1): a number far outside would drive the processing to infinity.
    // Only a value that is not a number at all gives way to the default.
    if (! std::isfinite (stored))
    {
        const auto n = applySkew (getDefaultProportion());

        if (isAutomated())
            getExistingAutomator()->setBaseValue (n);
        else
            storePlainFromNormalised (n, 0.0);
    }
    else if (isAutomated())
    {
        getExistingAutomator()->setBaseValue (juce::jlimit (0.0f, 1.0f, stored));
    }
    else
    {
        const auto [lowest, highest] = valueLimitsOf (vo);
        vo.setValue (juce::jlimit (lowest, highest, stored));
    }

    markPending (pendingLoadedValue);
    postChangeMessage();
}

//==============================================================================
void MidiParam::saveSettings (juce::ValueTree& parent)
{
    auto child = parent.getOrCreateChildWithName (identifier, nullptr);
    child.setProperty (Keys::inverted, isInverted(), nullptr);

    // A value kept with the project (save mode 1) belongs to that project: kept
    // here, a new instance or a reset to the default state would start from the
    // last closed instance's value. (Such values older versions wrote here share
    // their child with the MIDI map; loading passes them by.)
    if (saveMode == settingsFileOnly)
        saveState (child);
}

void MidiParam::loadSettings (juce::ValueTree& parent)
{
    auto child = parent.getOrCreateChildWithName (identifier, nullptr);
    loadMidiMap (child);
    setInverted ((bool) child.getProperty (Keys::inverted, false));

    if (saveMode == settingsFileOnly)
        loadState (child);
}
