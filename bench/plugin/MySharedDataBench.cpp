#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "support/Budget.h"

namespace
{
// The shared data reads and writes userRoot: run the benchmarks with a private
// home, e.g. tests/support/with-private-home.sh build/bench/KettlerunBench.
bool hasPrivateHome (benchmark::State& state)
{
    if (userRoot.getFullPathName().contains ("kettlerun-home."))
        return true;

    state.SkipWithError ("needs a private home (tests/support/with-private-home.sh)");
    return false;
}

// Audio thread: called many times per block by players and effects.
void BM_GetSamplesPerBar (benchmark::State& state)
{
    if (! hasPrivateHome (state))
        return;

    auto shared = MySharedData::getInstance();
    shared->sampleRate = 48000.0;
    auto position = shared->playHead.getStoredPosition();
    position.setBpm (97.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    shared->playHead.setPosition (position);

    for (auto _ : state)
        benchmark::DoNotOptimize (shared->getSamplesPerBar());

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (64, 44100.0));
}

juce::String pluginListWithEntries (int count)
{
    juce::KnownPluginList list;

    for (int i = 0; i < count; ++i)
    {
        juce::PluginDescription d;
        d.name = d.descriptiveName = "Outside Effect " + juce::String (i);
        d.fileOrIdentifier = "/usr/lib/vst3/Outside Effect " + juce::String (i) + ".vst3";
        d.pluginFormatName = "VST3";
        d.manufacturerName = "Someone";
        d.uniqueId = 1000 + i;
        list.addType (d);
    }

    return list.createXml()->toString();
}

// Message thread, under the spin lock: the whole construction of the first
// holder with a 500-entry "plugins.xml" (file reads, list loading, unpacking).
void BM_FirstGetInstance (benchmark::State& state)
{
    if (! hasPrivateHome (state))
        return;

    const auto listText = pluginListWithEntries ((int) state.range (0));
    const auto listFile = userRoot.getChildFile ("plugins.xml");
    userRoot.createDirectory();

    for (auto _ : state)
    {
        state.PauseTiming();
        listFile.replaceWithText (listText);
        state.ResumeTiming();

        auto shared = MySharedData::getInstance();
        benchmark::DoNotOptimize (shared.get());

        state.PauseTiming();
        shared.reset(); // saving on the way out is not part of the start-up
        state.ResumeTiming();
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (512, 44100.0));
}
} // namespace

BENCHMARK (BM_GetSamplesPerBar);
BENCHMARK (BM_FirstGetInstance)->Arg (500)->Unit (benchmark::kMillisecond)->Iterations (30);
