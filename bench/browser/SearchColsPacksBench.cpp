// The pack column's addPacks of 200 store packs on the message thread (the
// benchmarks' main thread): into an empty column, which makes every card, and
// again with the same packs, which only compares names. The call holds the
// process-wide search lock for its whole run, so its longest run is the longest
// hold the local search can meet. Run under xvfb-run with a private home.
#include "browser/SearchColsPacks.h"
#include "plugin/MySharedData.h"
#include "support/Budget.h"
#include "ui/look/StyleSheet.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int packBenchCount = 200;

juce::ValueTree packBenchTree()
{
    juce::ValueTree packs ("packs");

    for (int i = 0; i < packBenchCount; ++i)
    {
        juce::ValueTree pack ("pack");
        pack.setProperty ("name", "Pack " + juce::String (i), nullptr);
        pack.setProperty ("id", i + 1, nullptr);
        pack.setProperty ("price", i % 3 == 0 ? 0 : 15, nullptr);
        pack.setProperty ("preset_count", 12, nullptr);
        packs.appendChild (pack, nullptr);
    }

    return packs;
}

void runPackBench (benchmark::State& state, bool again)
{
    MySharedData::ensureStyleSheet();
    const auto packs = packBenchTree();
    double longestMs = 0.0, longestCpuMs = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto column = std::make_unique<SearchCols::PackColumn>();
        column->setSize (207, 600);
        if (again)
            column->addPacks (packs);
        state.ResumeTiming();

        const auto start = juce::Time::getHighResolutionTicks();
        const auto cpuStart = bench_support::threadCpuSeconds();
        column->addPacks (packs);
        const auto ms = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0;
        longestMs = std::max (longestMs, ms);
        longestCpuMs = std::max (longestCpuMs, (bench_support::threadCpuSeconds() - cpuStart) * 1000.0);

        state.PauseTiming();
        column.reset();
        state.ResumeTiming();
    }

    // Wall time counts a preempted holder; processor time is the work done under the lock.
    state.counters["longest_lock_hold_ms"] = longestMs;
    state.counters["longest_lock_hold_cpu_ms"] = longestCpuMs;
}

void BM_PackColumnAddPacks200 (benchmark::State& state)
{
    runPackBench (state, false);
}
BENCHMARK (BM_PackColumnAddPacks200)->Unit (benchmark::kMillisecond)->Iterations (60);

void BM_PackColumnAddPacks200Again (benchmark::State& state)
{
    runPackBench (state, true);
}
// A fixed count: the timed part is short beside the untimed set-up, which would else run for minutes.
BENCHMARK (BM_PackColumnAddPacks200Again)->Unit (benchmark::kMillisecond)->Iterations (60);
} // namespace
