// The local search per new search: the message thread's share (the restart, which
// copies the source's entries, and the filing of the pass's matches into the
// results) and the pass on "Preset Search" alone, over 5000 presets of a processor
// and over a library of 50000 samples in audio mode, for a query and an empty one.
// Run under xvfb-run with a private home (tests/support/with-private-home.sh).
#include "core/BenchProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include "browser/SearchLayout.h"
#include "library/LibraryManager.h"
#include "plugin/MySharedData.h"
#include "web/API_Adaptor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int localBenchPresets = 5000;
constexpr int localBenchSamples = 50000;
constexpr int localBenchPacks = 50;

// Presets all carry a pack ("" for a fifth of them, so "User" is large), and a fifth
// are the user's own, without "id", whose file the pass looks for. Of the samples, one
// in ten is a store clip with a pack; the rest were scanned and have none.
const juce::File& localBenchPresetFile()
{
    static const auto file = []
    {
        auto made = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("local-search-bench.fx");
        made.replaceWithText ("<Preset/>");
        return made;
    }();

    return file;
}

void fillLocalBenchSource (juce::ValueTree source, bool samples)
{
    source.removeAllChildren (nullptr);
    const auto count = samples ? localBenchSamples : localBenchPresets;

    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree entry (samples ? "Sample" : "preset");
        entry.setProperty ("name", "Sound " + juce::String (i), nullptr);
        if (samples || i % 5 != 1)
            entry.setProperty ("id", i + 1, nullptr);
        else
            entry.setProperty ("path", localBenchPresetFile().getFullPathName(), nullptr);

        entry.setProperty ("producer", "Maker " + juce::String (i % 40), nullptr);
        entry.setProperty ("tags", "drums, loud", nullptr);

        if (samples)
            entry.setProperty ("path", "/library/samples/Sound " + juce::String (i) + ".wav", nullptr);

        if (! samples || i % 10 == 0)
            entry.setProperty ("pack", i % 5 == 0 ? juce::String() : "Pack " + juce::String (i % localBenchPacks), nullptr);

        source.appendChild (entry, nullptr);
    }
}

struct LocalBenchPage
{
    explicit LocalBenchPage (bool samples)
    {
        processor.sharedData->getLibraryManager()->ensureLoaded();
        page = std::make_unique<SearchLayout> (&processor);
        fillLocalBenchSource (samples ? processor.sharedData->getLibraryManager()->samplesTree : processor.presets, samples);
        page->getApi()->currentQuery.kind = samples ? 0 : 2;
        bench_support::pumpMessagesWhile ([this] { return page->isLocalPassPending(); }, true);
    }

    ~LocalBenchPage()
    {
        page.reset();
        processor.sharedData->getLibraryManager()->samplesTree.removeAllChildren (nullptr);
        bench_support::pumpMessagesWhile ([] { return false; });
    }

    bench_support::BenchProcessor processor;
    std::unique_ptr<SearchLayout> page;
};

// Arg 0: 0 presets, 1 samples; arg 1: 0 the query "sound 1", 1 the empty query.
// The time is the message thread's share, in its processor time (which a busy
// machine does not stretch): the restart plus the longest message until the pass's
// outcome is filed (the filing goes in timer-paced slices, each a message of its
// own), and until the cleared results are let go (in slices too). The clear of the
// previous results before it is reported apart. The first restart of a process also
// grows the heap, which a virtual machine's page faults make dear: the mean restart,
// and the most allocations a restart made, are reported too.
void BM_LocalSearchMessageShare (benchmark::State& state)
{
    LocalBenchPage bench (state.range (0) == 1);
    auto& page = *bench.page;
    page.getApi()->currentQuery.searchText = state.range (1) == 1 ? "" : "sound 1";
    double longestClear = 0.0, longestRestart = 0.0, longestFiling = 0.0, longestFilingClock = 0.0, restarts = 0.0;
    std::size_t restartAllocations = 0;

    for (auto _ : state)
    {
        const auto clearStart = bench_support::threadCpuSeconds();
        page.clearResults();
        const auto restartStart = bench_support::threadCpuSeconds();
        double restart = 0.0;

        {
            const testing_support::ScopedAllocationCounter allocations;
            page.searchLocal();
            restart = (bench_support::threadCpuSeconds() - restartStart) * 1000.0;
            restartAllocations = std::max (restartAllocations, allocations.allocations());
        }

        double filing = 0.0;
        const auto filingClock = bench_support::pumpMessagesWhile ([&] { return page.isLocalPassPending() || page.isReleasingOldResults(); },
                                                                   true, &filing);

        longestClear = std::max (longestClear, (restartStart - clearStart) * 1000.0);
        longestRestart = std::max (longestRestart, restart);
        restarts += restart;
        longestFiling = std::max (longestFiling, filing);
        longestFilingClock = std::max (longestFilingClock, filingClock);
        state.SetIterationTime ((restart + filing) / 1000.0);
    }

    state.counters["clearMs"] = longestClear;
    state.counters["restartMs"] = longestRestart;
    state.counters["restartMeanMs"] = restarts / (double) state.iterations();
    state.counters["restartAllocs"] = (double) restartAllocations;
    state.counters["filingMs"] = longestFiling;
    state.counters["filingClockMs"] = longestFilingClock;
    state.counters["found"] = page.getResults().getChildWithName ("presets").getNumChildren();
}
BENCHMARK (BM_LocalSearchMessageShare)
    ->Args ({ 0, 0 })->Args ({ 0, 1 })->Args ({ 1, 0 })->Args ({ 1, 1 })
    ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);

// The pass alone, over the copies a restart hands it.
void BM_LocalSearchPass (benchmark::State& state)
{
    const auto samples = state.range (0) == 1;
    juce::ValueTree source ("source");
    fillLocalBenchSource (source, samples);

    SearchLayout::LocalPassJob job;
    job.text = state.range (1) == 1 ? "" : "sound 1";
    job.downloadsDir = juce::File ("/library/downloads");

    for (const auto& entry : source)
        if (entry.hasProperty ("pack"))
            job.add (entry);

    int found = 0;

    for (auto _ : state)
        found = SearchLayout::matchLocalEntries (job, nullptr).matches.size();

    state.counters["copies"] = job.entries.size();
    state.counters["found"] = found;
}
BENCHMARK (BM_LocalSearchPass)
    ->Args ({ 0, 0 })->Args ({ 0, 1 })->Args ({ 1, 0 })->Args ({ 1, 1 })
    ->Unit (benchmark::kMillisecond);
} // namespace
