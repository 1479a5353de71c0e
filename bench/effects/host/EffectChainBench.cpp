/*
 * Times the effects host in two ways: a full block through four filled slots, beside a bare copy
 * and ramp as its floor, and the wait for one slot's lock while another thread swaps the effect.
 * The first two use the same noise, block sizes and budget, so their figures can be compared
 * directly. The third starts its own audio thread, and its result is in two counters, not in the
 * time per iteration.
 */
#include "core/BenchProcessor.h"
#include "effects/host/EffectsHost.h"
#include "plugin/MySharedData.h"
#include "support/Budget.h"

#include <thread>

namespace
{
using namespace bench_support;

constexpr double sampleRate = 48000.0;

// The fixed seed gives every run the same samples, from -0.25 up to just under 0.25.
juce::AudioBuffer<float> noise (int n)
{
    juce::AudioBuffer<float> b (2, n);
    juce::Random random (7);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

    return b;
}

// EffectsHost::processBlock with 4 pass-through effects.
void BM_EffectChain (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    EffectsHost host;
    host.sharedData->sampleRate = sampleRate;
    host.sharedData->blockSize = blockSize;

    for (int i = 0; i < 4; ++i)
        host.getSlot (i)->effect->installInternalPlugin (new BenchProcessor(), "custom-Bench-1-1");

    host.prepareToPlay (sampleRate, blockSize);

    auto buffer = noise (blockSize);
    juce::MidiBuffer midi;

    // The buffer isn't refilled, so each block's output is the next one's input; an effect with
    // gain would make the level drift between iterations.
    for (auto _ : state)
    {
        host.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, sampleRate));
}

// What every slot does at the least: a buffer copy plus a gain ramp of the same size.
void BM_EffectChainReference (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    auto buffer = noise (blockSize);
    juce::AudioBuffer<float> copy (2, blockSize);

    for (auto _ : state)
    {
        // A fresh copy each time keeps the ramp from compounding towards silence; true reuses the
        // storage already allocated.
        copy.makeCopyOf (buffer, true);
        copy.applyGainRamp (0, blockSize, 0.9f, 1.0f);
        benchmark::DoNotOptimize (copy.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, sampleRate));
}

// The audio thread's longest wait to enter a slot's effectLock while this
// (message) thread installs and removes an effect in a loop; arg 0 measures the
// same wait with nothing else taking the lock, which is the machine's noise.
// Reported against a 128-sample block at 48 kHz.
void BM_EffectLockWorstWait (benchmark::State& state)
{
    constexpr int blockSize = 128;
    const bool installing = state.range (0) != 0;
    EffectsHost host;
    host.sharedData->sampleRate = sampleRate;
    host.sharedData->blockSize = blockSize;
    auto slot = host.getSlot (0);

    // Both outlive the thread that captures them by reference. Only that thread writes
    // worstSeconds, so its separate compare and store lose no update.
    std::atomic<bool> running { true };
    std::atomic<double> worstSeconds { 0.0 };

    std::thread audio ([&]
                       {
                           auto buffer = noise (blockSize);
                           juce::MidiBuffer midi;

                           while (running)
                           {
                               const auto start = juce::Time::getHighResolutionTicks();
                               double seconds = 0.0;

                               {
                                   const juce::ScopedLock sl (slot->effect->effectLock);
                                   // Read once the lock is held, so the figure is the wait alone,
                                   // without the processing below.
                                   seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
                               }

                               slot->effect->process (buffer, midi);

                               if (seconds > worstSeconds)
                                   worstSeconds = seconds;
                           }
                       });

    for (auto _ : state)
    {
        if (installing)
        {
            slot->effect->installInternalPlugin (new BenchProcessor (10), "custom-Bench-1-1");
            slot->effect->removeProcessor();
        }
        else
        {
            // Keeps the cost of building and freeing a processor in the baseline too, without
            // touching the slot.
            delete new BenchProcessor (10);
        }
    }

    running = false;
    // Joining first makes the maximum final before it is read.
    audio.join();

    state.counters["worst_ms"] = worstSeconds * 1000.0;
    // A 0.5 ms wait against 128 / 48000 = 2.67 ms gives about 0.19.
    state.counters["of_128_block"] = worstSeconds / bench_support::blockBudgetSeconds (blockSize, sampleRate);
}
} // namespace

BENCHMARK (BM_EffectChain)->Arg (64)->Arg (512);
BENCHMARK (BM_EffectChainReference)->Arg (64)->Arg (512);
// A maximum can only grow as a run goes on, so the iteration count is fixed.
BENCHMARK (BM_EffectLockWorstWait)->Arg (1)->Arg (0)->Iterations (200);
