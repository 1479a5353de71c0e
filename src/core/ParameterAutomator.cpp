/*
 * Moves a target parameter with an oscillator that swings around a base value. Each advance steps
 * the oscillator by a block, scales its wave by rangeValue, adds the base and passes the limited
 * result to the target. Changes of rate, skew and phase reach the oscillator through the value
 * listener, the rate by way of updateRate, which also depends on tempo and sample rate. advance
 * and prepareOscillator exclude each other through the atomic oscillatorUse: preparing waits,
 * while advancing gives up its block.
 */
#include "core/ParameterAutomator.h"

#include "core/MidiParam.h"
#include "core/StoredTreeReader.h"
#include "plugin/MySharedData.h"

#include <cmath>
#include <thread>

namespace
{
const juce::Identifier baseValueKey ("baseValue");
const juce::Identifier enabledKey ("enabled");
const juce::Identifier phaseKey ("phase");
const juce::Identifier skewKey ("skew");

constexpr float missingBaseValue = 0.5f;
constexpr double defaultTempo = 120.0;
constexpr int defaultNumerator = 4;
constexpr double slowestRate = 1.0 / 256.0; // Hz, for a rate set outside its range
constexpr float twoPi = 6.2831855f;
constexpr float radiansPerDegree = juce::MathConstants<float>::pi / 180.0f;

// The states of oscillatorUse. advancing and preparing are entered only from idle, and whoever
// entered one sets idle again.
constexpr int idle = 0, advancing = 1, preparing = 2;

// One measure per cycle; the slider's midpoint sits at half a measure.
constexpr float shortestMeasures = 1.0f / 64.0f, longestMeasures = 4.0f;
// Half a measure lies (1/2 - 1/64) / (4 - 1/64) = 31/255 of the way along the range, and 31/255
// raised to this power is 0.5.
constexpr float rateSkew = 0.32893f; // ln 0.5 / ln (31 / 255)

// The value is returned without a listener, so setting its first value here does not call the
// automator.
ParameterValueObject::Ptr makeValue (float initial, float start, float end, const juce::String& units)
{
    ParameterValueObject::Ptr v (new ParameterValueObject());
    v->setModeRange (ParameterValueObject::plainMode, { start, end }, false);
    v->setUnits (units);
    v->setValue (initial);
    return v;
}
} // namespace

ParameterAutomator::ParameterAutomator (MidiParam* targetToMove)
    : sharedData (MySharedData::getInstance()),
      target (targetToMove)
{
    // Needs no listener: advance reads the range afresh for each block.
    rangeValue = makeValue (50.0f, 0.0f, 100.0f, "%");

    rateValue = new ParameterValueObject();
    rateValue->addListener (this);
    rateValue->setValue (1.0f);
    rateValue->setModeRange (ParameterValueObject::plainMode, { 0.1f, 10.0f }, false);
    rateValue->setUnits ("Hz");
    rateValue->setModeRange (ParameterValueObject::tempoMode, { shortestMeasures, longestMeasures, 0.0f, rateSkew }, false);
    rateValue->setBeatQuantisation (5);

    skewValue = makeValue (0.0f, -100.0f, 100.0f, "%");
    skewValue->addListener (this);
    phaseValue = makeValue (0.0f, -180.0f, 180.0f, juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")));
    phaseValue->addListener (this);

    // The swing starts around where the parameter stands now.
    if (target != nullptr && target->getValueObject() != nullptr)
        baseValue.store (target->getNormalisedValue());

    oscillator.setWaveType (WaveGenerator::sine);

    // Without a positive sample rate the oscillator is not prepared yet; a later change of the
    // phase makes this test again.
    if (const auto rate = (float) sharedData->sampleRate; rate > 0.0f && rate != oscillator.getSampleRate())
        prepareOscillator (rate);

    // The rate value's tempo mode came after its first value: take the increment from it.
    updateRate();
}

ParameterAutomator::~ParameterAutomator()
{
    // The values are held by pointer and may outlive this object, so they must not go on calling
    // it.
    rateValue->removeListener (this);
    skewValue->removeListener (this);
    phaseValue->removeListener (this);
    // Turns weak references to this object null before its members are destroyed.
    masterReference.clear();
}

// A failed exchange writes the state it found into expected, so the loop sets it back to idle on
// each pass. Otherwise the next try could swap advancing for preparing and enter in the middle of
// a block.
void ParameterAutomator::prepareOscillator (float sampleRate)
{
    // Preparing resizes the display FIFO: wait until no block advances the
    // oscillator. Only this side waits, for one advance at most.
    for (int expected = idle; ! oscillatorUse.compare_exchange_weak (expected, preparing); expected = idle)
        std::this_thread::yield();

    oscillator.prepare (sampleRate);
    oscillatorUse.store (idle);
}

void ParameterAutomator::parameterValueObjectChanged (ParameterValueObject* changed)
{
    if (changed == rateValue.get())
    {
        updateRate();
    }
    else if (changed == skewValue.get())
    {
        // The control is in percent and the oscillator takes a fraction: -50 becomes -0.5.
        oscillator.setSkew ((float) ((double) skewValue->getValue() / 100.0));
    }
    else if (changed == phaseValue.get())
    {
        // The shared sample rate may have been set or changed since the constructor looked. An
        // unchanged rate skips the wait in prepareOscillator.
        if (const auto rate = (float) sharedData->sampleRate; rate > 0.0f && rate != oscillator.getSampleRate())
            prepareOscillator (rate);

        oscillator.setPhaseOffsetTarget (phaseValue->getValue() * radiansPerDegree);
    }
}

void ParameterAutomator::updateRate()
{
    // Loaded once, so that the value tested is the value divided by below.
    const auto sampleRate = sharedData->sampleRate.load();

    // The negated comparison catches NaN and isfinite catches infinity; either way the oscillator
    // keeps its earlier increment.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return;

    const auto& playHead = sharedData->playHead;
    auto numerator = playHead.getTimeSigNumerator();
    auto bpm = playHead.getStoredPosition().getBpm().orFallback (defaultTempo);

    if (numerator <= 0)
        numerator = defaultNumerator;

    if (! (bpm > 0.0))
        bpm = defaultTempo;

    // In tempo mode this is measures per cycle: at 120 bpm in 4/4, 120 / (4 * 60) = 0.5 measures
    // pass per second, so a value of 0.5 gives 1 Hz. The shortest setting, 1/64, still clears the
    // slowestRate test, which also keeps zero from being a divisor.
    const auto rate = (double) rateValue->getValue();
    double frequency = slowestRate;

    // Measures per cycle in tempo mode; the plain mode is labelled and read as Hz.
    if (rate >= slowestRate)
        frequency = rateValue->isTempoMode() ? bpm / (numerator * 60.0) / rate : rate;

    // The oscillator takes radians per sample: 1 Hz at 48000 Hz is about 0.000131.
    oscillator.setFrequency ((float) (1.0 / sampleRate) * (float) frequency * twoPi);
}

void ParameterAutomator::advance (int numSamples, juce::AudioPlayHead* playHead)
{
    auto bpm = defaultTempo;

    if (playHead != nullptr)
        if (const auto position = playHead->getPosition())
            bpm = position->getBpm().orFallback (defaultTempo);

    // The comparison uses the playhead passed in, but updateRate reads the shared playhead's
    // stored position. That position has to hold the new tempo before this call, as lastTempo then
    // stops another update until the tempo changes again.
    if (bpm != lastTempo.load())
    {
        updateRate();
        lastTempo.store (bpm);
    }

    if (target == nullptr)
        return;

    // Being prepared for a new sample rate: skip this block rather than wait.
    if (auto expected = idle; ! oscillatorUse.compare_exchange_strong (expected, advancing))
        return;

    oscillator.advance (numSamples);
    const auto w = oscillator.getWaveValue (oscillator.applySkew (oscillator.getPhase()));
    // The wave value is copied out by now, so a waiting prepareOscillator can go on while the rest
    // is worked out.
    oscillatorUse.store (idle);

    // At a range of 50 % and a base of 0.5, a wave value of 1 gives 1 * 0.5 * 0.5 + 0.5 = 0.75,
    // and -1 gives 0.25. A base near an end can push the sum past it, hence the limit below.
    auto v = (double) w * 0.5 * (double) (rangeValue->getValue() / 100.0f) + (double) getBaseValue();
    v = juce::jlimit (0.0, 1.0, v);

    // The swing runs evenly along the slider, not along the plain values.
    if (auto* valueObject = target->getValueObject())
    {
        const auto s = (double) valueObject->getSkew();

        // With a skew of 0.5, a slider position of 0.25 becomes 0.25 ^ 2 = 0.0625. A skew of 1
        // changes nothing and skips the power.
        if (s != 1.0 && v != 0.0)
            v = juce::jlimit (0.0, 1.0, std::pow (v, 1.0 / s));
    }

    target->setAutomatedValue ((float) v);
}

void ParameterAutomator::setEnabled (bool shouldBeEnabled)
{
    if (enabled.load() == shouldBeEnabled)
        return;

    enabled.store (shouldBeEnabled);

    // Tempo or sample rate may have changed while this was off, so the increment is worked out
    // afresh.
    if (shouldBeEnabled)
        updateRate();

    sendChangeMessage();
}

void ParameterAutomator::setBaseValue (float newBase) noexcept
{
    // A NaN never equals anything, so it is always stored.
    if (! (baseValue.load() == newBase))
        baseValue.store (newBase);
}

// A ValueTree is a handle to shared data, so the properties land in the caller's tree although it
// is passed by value.
void ParameterAutomator::saveState (juce::ValueTree tree) const
{
    tree.setProperty (baseValueKey, (double) getBaseValue(), nullptr);
    tree.setProperty (enabledKey, target != nullptr && isEnabled(), nullptr);
    tree.setProperty (phaseKey, (double) phaseValue->getValue(), nullptr);
    // Stored as the oscillator's fraction, not the control's percent; loadState multiplies it by
    // 100. The phase is stored in degrees.
    tree.setProperty (skewKey, (double) oscillator.getSkew(), nullptr);
    oscillator.writeState (tree);
}

void ParameterAutomator::loadState (const juce::ValueTree& tree)
{
    // Read first but applied only after the values and the oscillator's state are in place.
    const bool shouldBeEnabled = tree.getProperty (enabledKey, false);

    // A stored NaN or infinity would drive the parameter or the wave to NaN;
    // values outside the controls' ranges are brought inside.
    baseValue.store ((float) juce::jlimit (0.0, 1.0, StoredTreeReader::readFiniteNumber (tree, baseValueKey, missingBaseValue)));
    phaseValue->setValue ((float) juce::jlimit (-180.0, 180.0, StoredTreeReader::readFiniteNumber (tree, phaseKey, 0.0)));
    skewValue->setValue ((float) juce::jlimit (-100.0, 100.0, 100.0 * StoredTreeReader::readFiniteNumber (tree, skewKey, 0.0)));
    oscillator.readState (tree);
    setEnabled (shouldBeEnabled);
    updateRate();
    // readState ran after the skew value's listener, so the limited skew is set once more to have
    // the last word.
    oscillator.setSkew ((float) ((double) skewValue->getValue() / 100.0));
    // setEnabled sends a message only when the flag changes; this one goes out on every load.
    sendChangeMessage();
}
