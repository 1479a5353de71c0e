/*
 * Holds the step chances behind a seeded generator: a trigger wraps its step, draws one number and
 * compares, while loading and saving go through the same range-checked accessors as that lookup.
 */
#include "effects/time/ChanceSequence.h"

namespace
{
constexpr juce::int64 chanceDefaultSeed = 617;
}

ChanceSequence::ChanceSequence()
    : ChanceSequence (chanceDefaultSeed)
{
}

ChanceSequence::ChanceSequence (juce::int64 seedToUse)
    : seed (seedToUse), random (seedToUse)
{
    for (auto& p : probabilities)
        p.store (0.0f, std::memory_order_relaxed);
}

bool ChanceSequence::shouldTrigger (int step)
{
    // Step 18 wraps to 2, but -3 stays -3, for which getProbability returns 0.
    const int i = step % numSteps; // negative for a negative step
    const float p = getProbability (i);
    const float r = random.nextFloat();

    // nextFloat lies in 0 to just under 1, so with this strict comparison probability 0 cannot
    // fire and probability 1 cannot miss.
    if (p > r)
    {
        setCurrentStep (i);
        return true;
    }

    return false;
}

float ChanceSequence::getProbability (int step) const noexcept
{
    if (step < 0 || step >= numSteps)
        return 0.0f;

    return probabilities[(size_t) step].load (std::memory_order_relaxed);
}

void ChanceSequence::setProbability (int step, float probability) noexcept
{
    if (step >= 0 && step < numSteps)
        probabilities[(size_t) step].store (probability, std::memory_order_relaxed);
}

juce::Identifier ChanceSequence::keyFor (int step)
{
    return juce::Identifier ("prob" + juce::String (step));
}

void ChanceSequence::readState (const juce::ValueTree& tree)
{
    for (int i = 0; i < numSteps; ++i)
        setProbability (i, (float) (double) tree.getProperty (keyFor (i), 0.0));
}

void ChanceSequence::writeState (juce::ValueTree& tree) const
{
    for (int i = 0; i < numSteps; ++i)
        tree.setProperty (keyFor (i), (double) getProbability (i), nullptr);
}
