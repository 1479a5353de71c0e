// Moves one parameter up and down around a base value with a slow,
// tempo-synchronised oscillator, once per audio block. While enabled, the
// parameter's host value is the base and the swing goes only into its value
// object, so host automation and edits move the centre of the swing.
//
// Threads: advance runs on the audio thread. setEnabled, the value listeners
// and loadState run on the message and load-save threads; the base value, the
// enabled flag and the last tempo are atomics, the oscillator's settings are
// single 32-bit values. The one hand-over is around re-preparing the
// oscillator for a new sample rate: the audio side skips the oscillator for a
// block rather than wait.
#pragma once

#include "core/ParameterValueObject.h"
#include "effects/modulation/WaveGenerator.h"

#include <atomic>
#include <memory>

class MidiParam;
class MySharedData;

class ParameterAutomator : public ParameterValueObject::Listener,
                           public juce::ChangeBroadcaster
{
public:
    explicit ParameterAutomator (MidiParam* targetToMove);
    ~ParameterAutomator() override;

    // Rate, skew and phase values; the thread that set the value.
    void parameterValueObjectChanged (ParameterValueObject* changed) override;

    // Audio thread, once per block while enabled. Allocates nothing.
    void advance (int numSamples, juce::AudioPlayHead* playHead);

    // Recomputes the oscillator increment from tempo, time signature, rate and sample rate.
    void updateRate();

    // Switching on continues the phase where it stopped.
    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const noexcept { return enabled.load(); }

    // Stores the normalised base value (0..1, before inversion) when it differs.
    void setBaseValue (float newBase) noexcept;
    float getBaseValue() const noexcept { return baseValue.load(); }

    MidiParam* getTarget() const noexcept { return target; }

    ParameterValueObject* getRangeValue() const noexcept { return rangeValue.get(); }
    ParameterValueObject* getRateValue() const noexcept { return rateValue.get(); }
    ParameterValueObject* getSkewValue() const noexcept { return skewValue.get(); }
    ParameterValueObject* getPhaseValue() const noexcept { return phaseValue.get(); }
    WaveGenerator& getOscillator() noexcept { return oscillator; }

    // The "Automator" child.
    void saveState (juce::ValueTree tree) const;
    void loadState (const juce::ValueTree& tree);

private:
    void prepareOscillator (float sampleRate);

    std::shared_ptr<MySharedData> sharedData;
    WaveGenerator oscillator;
    std::atomic<float> baseValue { 0.0f };
    std::atomic<bool> enabled { false };
    std::atomic<double> lastTempo { 120.0 };
    MidiParam* target = nullptr;
    ParameterValueObject::Ptr rangeValue, rateValue, skewValue, phaseValue;

    // 0 idle, 1 the audio thread advances the oscillator, 2 it is being prepared.
    std::atomic<int> oscillatorUse { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterAutomator)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterAutomator)
};
