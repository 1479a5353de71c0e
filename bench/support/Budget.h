// Reports a benchmark's time per iteration as a fraction of an audio block's
// real-time budget (512 samples at 44.1 kHz = 11.61 ms).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <time.h>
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

// This thread's processor time in seconds: unlike the clock, it does not grow
// while other work on a shared machine has the core.
inline double threadCpuSeconds()
{
    timespec ts;
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

// The times of single blocks within one run, for their median and 99th
// percentile: the library's own statistics see only each run's mean.
class BlockTimes
{
public:
    explicit BlockTimes (size_t expectedBlocks) { seconds.reserve (expectedBlocks); }

    void add (double blockSeconds)
    {
        if (seconds.size() < seconds.capacity())
            seconds.push_back (blockSeconds);
    }

    // The q-quantile (0..1) of the blocks so far; 0 before the first.
    double quantile (double q)
    {
        if (seconds.empty())
            return 0.0;

        std::sort (seconds.begin(), seconds.end());
        return seconds[(size_t) (q * (double) (seconds.size() - 1))];
    }

    // The q-quantile in percent of budgetSeconds.
    double percentOfBudget (double q, double budgetSeconds) { return 100.0 * quantile (q) / budgetSeconds; }

    // Adds "median_pct" and "p99_pct": percent of budgetSeconds.
    void report (benchmark::State& state, double budgetSeconds)
    {
        if (seconds.empty())
            return;

        state.counters["median_pct"] = percentOfBudget (0.5, budgetSeconds);
        state.counters["p99_pct"] = percentOfBudget (0.99, budgetSeconds);
    }

private:
    std::vector<double> seconds;
};
} // namespace bench_support
