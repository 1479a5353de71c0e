// Reports a benchmark's time per iteration as a fraction of an audio block's
// real-time budget (512 samples at 44.1 kHz = 11.61 ms).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

// The 99th percentile over a benchmark's repetitions, for ComputeStatistics.
inline double p99 (const std::vector<double>& v)
{
    auto sorted = v;
    std::sort (sorted.begin(), sorted.end());
    return sorted[(size_t) std::min ((double) sorted.size() - 1, std::ceil (0.99 * (double) sorted.size()) - 1)];
}
} // namespace bench_support
