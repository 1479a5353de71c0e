#include "core/ParameterAutomator.h"

#include "core/MidiParam.h"

#include <cmath>

namespace
{
const juce::Identifier baseValueKey ("baseValue");
const juce::Identifier enabledKey ("enabled");

constexpr float missingBaseValue = 0.5f;
} // namespace

ParameterAutomator::ParameterAutomator (MidiParam* targetToMove)
    : target (targetToMove)
{
    if (target != nullptr && target->getValueObject() != nullptr)
        baseValue.store (target->getNormalisedValue());
}

ParameterAutomator::~ParameterAutomator()
{
    masterReference.clear();
}

void ParameterAutomator::parameterValueObjectChanged (ParameterValueObject*) {}

void ParameterAutomator::setEnabled (bool shouldBeEnabled)
{
    if (enabled.load() == shouldBeEnabled)
        return;

    enabled.store (shouldBeEnabled);
    sendChangeMessage();
}

void ParameterAutomator::setBaseValue (float newBase) noexcept
{
    // A NaN never equals anything, so it is always stored.
    if (! (baseValue.load() == newBase))
        baseValue.store (newBase);
}

void ParameterAutomator::saveState (juce::ValueTree tree) const
{
    tree.setProperty (baseValueKey, (double) getBaseValue(), nullptr);
    tree.setProperty (enabledKey, target != nullptr && isEnabled(), nullptr);
}

void ParameterAutomator::loadState (const juce::ValueTree& tree)
{
    const bool shouldBeEnabled = tree.getProperty (enabledKey, false);
    auto base = (double) tree.getProperty (baseValueKey, (double) missingBaseValue);

    // A stored NaN or infinity would drive the parameter to NaN.
    if (! std::isfinite (base))
        base = missingBaseValue;

    baseValue.store ((float) base);
    setEnabled (shouldBeEnabled);
    sendChangeMessage();
}
