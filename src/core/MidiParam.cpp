#include "core/MidiParam.h"

#include "core/ParameterAutomator.h"
#include "core/ParameterNotifier.h"

#include <cmath>

std::atomic<bool> sendGesturesDirectly { true };

namespace
{
const juce::String noneText ("none");
const juce::Identifier noneIdentifier ("none");
// At file scope, made at load: a function's static is made on its first call, and
// registering its destructor then may allocate on whichever thread called, the
// audio thread's first gesture included.
const MidiParam::Range fallbackRange;

juce::String identifierTextOf (const MidiParam& source)
{
    const auto text = source.getIdentifier().toString();
    return text.isEmpty() ? juce::String ("invalid") : text;
}

// A control value outside 0..1 is clamped; NaN counts as 0 so it cannot
// reach the value object.
float clampControl (float x) noexcept
{
    return std::isnan (x) ? 0.0f : juce::jlimit (0.0f, 1.0f, x);
}
} // namespace

//==============================================================================
MidiParam::MidiParam (const juce::String& parameterName, const Range& range)
    : RangedAudioParameter (juce::ParameterID (parameterName, versionHint), parameterName)
{
    setIdentifier (parameterName);

    ParameterValueObject::Ptr own (new ParameterValueObject());
    own->setModeRange (ParameterValueObject::plainMode, range, false);
    valueObject = own;
    listenTo (valueObject.get());

    finishConstruction();
}

MidiParam::MidiParam (const juce::String& parameterName, MidiParam* source)
    : RangedAudioParameter (juce::ParameterID (parameterName, versionHint), parameterName)
{
    jassert (source != nullptr);

    if (source != nullptr)
        valueObject = source->valueObject;

    if (parameterName.isNotEmpty())
        setIdentifier (parameterName);
    else if (source != nullptr)
        setIdentifier (identifierTextOf (*source));

    if (source != nullptr)
        saveMode = source->saveMode;

    copySettingsFrom (source, true);
    finishConstruction();
}

MidiParam::MidiParam (MidiParam* source)
    : RangedAudioParameter (juce::ParameterID (source != nullptr ? identifierTextOf (*source) : juce::String ("invalid"),
                                               versionHint),
                            source != nullptr ? source->getName (1024) : noneText)
{
    jassert (source != nullptr);

    if (source != nullptr)
        valueObject = source->valueObject;

    copySettingsFrom (source, true);
    finishConstruction();
}

void MidiParam::finishConstruction()
{
    ParameterNotifier::add (this);
}

MidiParam::~MidiParam()
{
    // First, so that the message thread never reaches a half-destroyed parameter.
    ParameterNotifier::remove (this);

    if (valueObject != nullptr)
        stopListeningTo (valueObject.get());

    valueObject = nullptr;
    masterReference.clear();
    delete automator.exchange (nullptr);
    stopTimer();
}

//==============================================================================
juce::String MidiParam::sanitiseIdentifier (const juce::String& text)
{
    return text.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

void MidiParam::setIdentifierText (const juce::String& sanitised)
{
    identifier = juce::Identifier (sanitised);
}

void MidiParam::setIdentifier (const juce::String& text)
{
    const auto sanitised = sanitiseIdentifier (text);

    if (sanitised.isEmpty())
        return;

    setIdentifierText (sanitised);

    if (shownName.isEmpty() || shownName == noneText)
        setName (text);
}

void MidiParam::setName (const juce::String& text)
{
    shownName = text;

    const auto sanitised = sanitiseIdentifier (text);

    // An identifier once set stays: it keys the stored state and MIDI maps.
    if (sanitised.isNotEmpty() && identifier == noneIdentifier)
        setIdentifierText (sanitised);
}

juce::String MidiParam::getName (int) const
{
    return MidiLearner::getName();
}

void MidiParam::listenTo (ParameterValueObject* v)
{
    if (v == nullptr)
        return;

    v->gesture.addListener (this);
    v->held.addListener (this);
    v->addListener (this);
}

void MidiParam::stopListeningTo (ParameterValueObject* v)
{
    v->gesture.removeListener (this);
    v->held.removeListener (this);
    v->removeListener (this);
}

void MidiParam::setValueObject (ParameterValueObject* newValueObject)
{
    // Keeps the old object alive until the new one is in place (they may be the same).
    ParameterValueObject::Ptr old (valueObject);

    if (old != nullptr)
        stopListeningTo (old.get());

    valueObject = newValueObject;
    listenTo (newValueObject);
    postChangeMessage();
}

void MidiParam::copySettingsFrom (MidiParam* other, bool takeName)
{
    if (other != nullptr)
    {
        valueTextPrefix = other->valueTextPrefix;

        if (takeName)
            setName (other->getName (1024));

        setValueObject (other->valueObject.get());
    }
    else
    {
        setValueObject (new ParameterValueObject());
        setName (noneText);
    }

    postChangeMessage();
}

//==============================================================================
const MidiParam::Range& MidiParam::getNormalisableRange() const
{
    return valueObject != nullptr ? valueObject->getRange() : fallbackRange;
}

const MidiParam::Range& MidiParam::getCurrentRange() const
{
    return valueObject != nullptr ? valueObject->getCurrentRange() : fallbackRange;
}

MidiParam::Range MidiParam::copyRange() const noexcept
{
    return valueObject != nullptr ? valueObject->copyRange() : Range();
}

MidiParam::Range MidiParam::copyCurrentRange() const noexcept
{
    return valueObject != nullptr ? valueObject->copyCurrentRange() : Range();
}

float MidiParam::quantise (float plainValue) const
{
    return valueObject != nullptr ? valueObject->quantise (plainValue) : plainValue;
}

void MidiParam::storePlainFromNormalised (float normalised, double time)
{
    const auto range = valueObject->copyRange();
    const auto plain = range.snapToLegalValue (range.convertFrom0to1 (clampControl (normalised)));
    valueObject->setValue (plain);

    if (valueObject->keepsHistory())
        valueObject->addHistoryPoint (plain, time);
}

void MidiParam::setNormalisedValue (float controlValue, bool shouldNotifyHost, double time)
{
    lastChangeTime.store (millisecondCounter(), std::memory_order_relaxed);

    if (valueObject == nullptr)
        return;

    auto& vo = *valueObject;
    const auto& settings = vo.getActiveSettings();
    Range range, current;
    settings.copyRanges (range, current);
    current = settings.withMapping (current); // its snap (a button's 0 or 1) applies

    auto x = clampControl (controlValue);

    if (isInverted())
        x = 1.0f - x;

    auto p = range.snapToLegalValue (range.convertFrom0to1 (x));
    p = current.snapToLegalValue (p);
    p = vo.quantise (p);
    p = range.snapToLegalValue (p);

    if (vo.usesWholeNumbers())
        p = std::trunc (p);

    const auto n = range.convertTo0to1 (range.snapToLegalValue (p));

    // The result goes to exactly one place: automation and modulation move
    // around a base value, so edits change the base.
    if (auto* a = getExistingAutomator(); a != nullptr && isAutomated())
        a->setBaseValue (n);
    else if (isModulated())
        modulationBase.store (n);
    else
        storePlainFromNormalised (n, time);

    recordValueInState();

    if (shouldNotifyHost)
    {
        if (! isAutomated())
            notifyHost();

        postChangeMessage();
    }
}

float MidiParam::getValue() const
{
    float v;

    if (isAutomated())
        v = getExistingAutomator()->getBaseValue();
    else if (isModulated())
        v = modulationBase.load();
    else
        v = getNormalisedValue();

    return isInverted() ? 1.0f - v : v;
}

void MidiParam::setValue (float controlValue)
{
    // On a parameter a real host sees, this is the host's own write (or a
    // caller's that tells the listeners itself). Marked before the value
    // moves, so that a notice about to go out is dropped whichever value it
    // would carry: the host hears nothing back from its own write. Inner
    // processors' listeners hear of a write here through that notice.
    // Host automation calls this on the audio thread: atomics only.
    const bool facesHost = hostReleasedFlag.load (std::memory_order_acquire) != nullptr;

    if (facesHost)
    {
        hostKnowsValue = true;

        // The restored value stands, and the host hears it again.
        if (isOlderNoticeComingBack (controlValue))
        {
            turnedDownWrite.store (controlValue);
            markPending (pendingLoadedValue);
            return;
        }
    }

    if (controlValue == getValue())
        return;

    if (facesHost)
        hostWrites.fetch_add (1);

    // With every slot taken the change goes out as a plain one: the host hears back its own write.
    const int writerSlot = facesHost ? enterHostWrite() : -1;

    setNormalisedValue (controlValue, false, 0.0);

    if (writerSlot >= 0)
        hostWriters[(size_t) writerSlot].store (nullptr, std::memory_order_release);
}

float MidiParam::getNormalisedValue() const
{
    const auto range = valueObject != nullptr ? valueObject->copyRange() : Range();
    return range.convertTo0to1 (range.snapToLegalValue (getPlainValue()));
}

float MidiParam::getPlainValue() const noexcept
{
    return valueObject != nullptr ? valueObject->getValue() : 0.0f;
}

void MidiParam::setPlainValue (float plainValue)
{
    if (plainValue == getPlainValue())
        return;

    const auto range = valueObject != nullptr ? valueObject->copyRange() : Range();
    const auto n = range.convertTo0to1 (range.snapToLegalValue (plainValue));
    setNormalisedValue (isInverted() ? 1.0f - n : n, true, 0.0);
}

//==============================================================================
void MidiParam::setValueFromMidi (float newValue, double time)
{
    constexpr int momentary = 2, toggle = 1;
    const auto mode = buttonMode.load (std::memory_order_relaxed);

    // A momentary button stays down while another of its controls still holds it.
    if (newValue == 0.0f && mode == momentary && hasMappingAtFull())
        return;

    if (mode == toggle)
    {
        if (newValue == 0.0f)
            return;

        newValue = getPlainValue() < 0.5f ? 1.0f : 0.0f;
    }

    beginGesture();
    setNormalisedValue (newValue, true, time);
    endGesture();
}

int MidiParam::getMidiValue() const
{
    return (int) (getNormalisedValue() * 127.0f);
}

//==============================================================================
ParameterAutomator* MidiParam::getAutomator()
{
    if (auto* existing = getExistingAutomator())
        return existing;

    auto made = std::make_unique<ParameterAutomator> (this);
    ParameterAutomator* expected = nullptr;

    if (automator.compare_exchange_strong (expected, made.get(), std::memory_order_acq_rel))
        return made.release();

    return expected; // another thread made it first
}

bool MidiParam::isAutomated() const noexcept
{
    auto* a = getExistingAutomator();
    return a != nullptr && a->getTarget() == this && a->isEnabled();
}

float MidiParam::getAutomatedValue() const
{
    return isAutomated() ? getExistingAutomator()->getBaseValue() : getValue();
}

void MidiParam::setAutomatedValue (float proportion)
{
    if (valueObject == nullptr)
        return;

    const auto current = valueObject->copyCurrentRange();
    auto v = current.start + (current.end - current.start) * clampControl (proportion);
    v = quantise (v);
    v = juce::jlimit (juce::jmin (current.start, current.end), juce::jmax (current.start, current.end), v);
    valueObject->setValue (v);
    postChangeMessage();
}
