// Removes the aliasing of steps and corners from a block after it was produced.
// The producer records each discontinuity as an event at its exact fractional
// position; the corrector adds the difference between a band-limited step (or
// ramp) and the ideal one over the samples that follow. The minimum-phase step
// puts all of the correction after the event, so no look-ahead is needed.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

struct BlepEvent
{
    // Sample j of the block being corrected lies j + position samples after the event.
    float position = 0.0f;
    // Table entries per sample of distance for the step part.
    float scale = 0.0f;
    // Signal value just before the event minus the value just after it.
    float stepHeight = 0.0f;
    // Weight of the ramp correction (a corner); 0 for a pure step.
    float slopeChange = 0.0f;
};

class BlepCorrector
{
public:
    static constexpr float oversampling = 8.0f;
    static constexpr int zeroCrossings = 10;
    static constexpr int tableSize = 2 * zeroCrossings * (int) oversampling + 1;
    // Events kept at once; the oldest gives way when a new one finds the list full.
    static constexpr int eventCapacity = 256;

    // Any thread. Fills the shared correction tables on the first construction.
    BlepCorrector();

    // Fills blepStepTable and blepRampTable once per process; concurrent first
    // callers wait until the tables are complete. Any thread.
    static void buildBlepTables();

    // The table computation itself, without touching the shared tables.
    static void computeBlepTables (std::vector<float>& step, std::vector<float>& ramp);

    // Fraction of the Nyquist frequency the correction keeps, clamped to 0.001 .. 1.
    void setBandwidth (float newBandwidth) noexcept;
    float getBandwidth() const noexcept { return bandwidth.load (std::memory_order_relaxed); }

    // The methods below take the recursive event lock. Recording, applying,
    // measuring and taking never allocate: the list keeps its storage.

    // Records an event at the current bandwidth (its scale is set here).
    void addEvent (BlepEvent event) noexcept;
    // Empties the list and forgets the previous block's last value and slope. Any thread.
    void clearEvents() noexcept;
    void removeEvent (int index) noexcept;
    int getNumEvents() const noexcept;

    // Moves every pending event into `into`, replacing what it held. Allocates
    // only when `into` has less room than the events need.
    void takeEvents (std::vector<BlepEvent>& into);
    // Appends the given events in order and empties `events` (its storage stays).
    void appendEvents (std::vector<BlepEvent>& events) noexcept;

    // Turns events taken from a generator into events of the jump they cause in
    // this block; `offset` is the delay in samples between the two signals.
    void measureEvents (const float* block, int numSamples, float offset) noexcept;

    // Remembers the block's last value and slope, then applies the events.
    void correctBlock (float* block, int numSamples) noexcept;
    // Adds the corrections of all pending events and moves them on by one block.
    void applyEvents (float* block, int numSamples) noexcept;

    float getLastValue() const noexcept { return lastValue.load (std::memory_order_relaxed); }
    float getLastSlope() const noexcept { return lastSlope.load (std::memory_order_relaxed); }

private:
    void appendLocked (const BlepEvent& event) noexcept;

    std::atomic<float> lastValue { 0.0f };
    std::atomic<float> lastSlope { 0.0f };
    std::atomic<float> bandwidth { 0.5f };
    juce::CriticalSection lock;
    std::vector<BlepEvent> events;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlepCorrector)
};
