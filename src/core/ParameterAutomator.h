// Moves one parameter around a base value once per block.  This holds the
// parts the parameter and its saved state rely on: target, enabled flag and
// base value, and their part of the "Automator" child.
//
// Threads: setEnabled and loadState run on the message and load-save threads;
// the base value and the enabled flag are atomics that any thread reads.
#pragma once

#include "core/ParameterValueObject.h"

#include <atomic>

class MidiParam;

class ParameterAutomator : public ParameterValueObject::Listener,
                           public juce::ChangeBroadcaster
{
public:
    explicit ParameterAutomator (MidiParam* targetToMove);
    ~ParameterAutomator() override;

    void parameterValueObjectChanged (ParameterValueObject* changed) override;

    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const noexcept { return enabled.load(); }

    // Stores the normalised base value (0..1, before inversion) when it differs.
    void setBaseValue (float newBase) noexcept;
    float getBaseValue() const noexcept { return baseValue.load(); }

    MidiParam* getTarget() const noexcept { return target; }

    void saveState (juce::ValueTree tree) const;
    void loadState (const juce::ValueTree& tree);

private:
    MidiParam* target = nullptr;
    std::atomic<float> baseValue { 0.0f };
    std::atomic<bool> enabled { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterAutomator)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterAutomator)
};
