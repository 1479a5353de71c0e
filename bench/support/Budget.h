// Reports a benchmark's time per iteration as a fraction of an audio block's
// real-time budget (512 samples at 44.1 kHz = 11.61 ms).
#pragma once

#include <benchmark/benchmark.h>

namespace bench_support
{
inline double blockBudgetSeconds (int numSamples, double sampleRate)
{
    return numSamples / sampleRate;
}

// Adds the counter "budget": time per iteration divided by budgetSeconds. The
// library prints inverted rates with an "s" suffix: "2.3us" reads as 2.3e-6 of the budget.
inline void reportBudgetFraction (benchmark::State& state, double budgetSeconds)
{
    state.counters["budget"] = benchmark::Counter ((double) state.iterations() * budgetSeconds,
                                                   benchmark::Counter::kIsRate
                                                       | benchmark::Counter::kInvert);
}
} // namespace bench_support
