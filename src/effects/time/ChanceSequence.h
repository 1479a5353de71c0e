// Sixteen step probabilities and a random source of their own. The owning
// effect asks once per step whether the step fires; the step view draws the
// probabilities and highlights the step that fired last.
//
// Threads: shouldTrigger on the owner's audio thread (the only user of the
// random source); the view writes probabilities and reads currentStep on the
// message thread, so both are relaxed atomics. readState and writeState run
// from the owner's load and save hooks.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

class ChanceSequence
{
public:
    static constexpr int numSteps = 16;

    // All probabilities 0, no step fired, the generator at a fixed seed: a
    // bounce draws the same chances every time it is rendered.
    ChanceSequence();
    // The same with a seed of the caller's.
    explicit ChanceSequence (juce::int64 seed);

    // Puts the generator back to its first draw. Only while the owner is not
    // rendering, or on its audio thread.
    void restart() noexcept { random.setSeed (seed); }

    // Draws one number (always, also for a step that cannot fire) and fires
    // when the step's probability exceeds it. A negative step never fires.
    bool shouldTrigger (int step);

    float getProbability (int step) const noexcept;
    void setProbability (int step, float probability) noexcept;

    // The step that fired last, or -1.
    int getCurrentStep() const noexcept { return currentStep.load (std::memory_order_relaxed); }
    void setCurrentStep (int step) noexcept { currentStep.store (step, std::memory_order_relaxed); }

    // "prob0" .. "prob15" on the tree; a missing one reads 0.
    void readState (const juce::ValueTree& tree);
    void writeState (juce::ValueTree& tree) const;

    static juce::Identifier keyFor (int step);

private:
    std::array<std::atomic<float>, numSteps> probabilities {};
    std::atomic<int> currentStep { -1 };
    const juce::int64 seed;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChanceSequence)
};
