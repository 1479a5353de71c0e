// The preset searcher's pass and the preset listing over 5000 presets of 20 to
// 100 KB in 50 packs, against parsing the same files alone. Run with a private
// home (tests/support/with-private-home.sh): the presets lie under the user's
// folder. The pass runs at background priority, which a busy machine starves:
// compare the process's processor time (the "CPU" column), not the clock.
#include "core/BenchProcessor.h"
#include "support/MessagePump.h"
#include "library/LibraryManager.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int packs = 50;
constexpr int searchedPresetsPerPack = 100;

// The files, written once per process with a state of 20 to 100 KB as hexadecimal text.
const juce::Array<juce::File>& presetFiles()
{
    static const juce::Array<juce::File> files = []
    {
        juce::Array<juce::File> made;
        const auto folder = userPresetsDir.getChildFile ("Bench Processor");
        juce::Random random (53);
        juce::HeapBlock<juce::uint8> bytes (100000 / 3 + 1);

        for (int p = 0; p < packs; ++p)
        {
            for (int i = 0; i < searchedPresetsPerPack; ++i)
            {
                const auto name = "Preset " + juce::String (p * searchedPresetsPerPack + i);
                const auto file = folder.getChildFile ("Pack " + juce::String (p)).getChildFile (name + ".fx");
                made.add (file);

                if (file.existsAsFile())
                    continue;

                const auto stateBytes = (20000 + random.nextInt (80000)) / 3;

                for (int b = 0; b < stateBytes; ++b)
                    bytes[b] = (juce::uint8) random.nextInt (256);

                juce::XmlElement xml ("Preset");
                auto* asset = xml.createNewChildElement ("asset");
                asset->setAttribute ("id", p * searchedPresetsPerPack + i);
                asset->setAttribute ("download_link", "https://store.example/" + name + ".flac");
                asset->setAttribute ("owned", 1);
                xml.setAttribute ("name", name);
                xml.setAttribute ("pack", "Pack " + juce::String (p));
                xml.setAttribute ("product_name", "Bench Processor");
                xml.setAttribute ("product_version", "8.30");
                xml.setAttribute ("tags", "drums, loud");
                xml.setAttribute ("comments", "made for the benchmark");
                xml.setAttribute ("state", juce::String::toHexString (bytes.get(), stateBytes));
                xml.setAttribute ("preset_name", name);

                file.getParentDirectory().createDirectory();
                xml.writeTo (file);
            }
        }

        return made;
    }();

    return files;
}

bench_support::BenchProcessor& benchProcessor()
{
    static auto* processor = []
    {
        auto* made = new bench_support::BenchProcessor();
        made->sharedData->getLibraryManager()->ensureLoaded();
        return made;
    }();

    return *processor;
}

// The longest message until the pass has handed over, in ms, by the clock and in
// processor time.
double pumpUntilHandedOver (InternalPlugin::PresetSearcher& searcher, double& longestCpuMs)
{
    return bench_support::pumpMessagesWhile ([&] { return searcher.isPassUnderWay(); }, true, &longestCpuMs);
}

void BM_ParsePresetFilesAlone (benchmark::State& state)
{
    const auto& files = presetFiles();

    for (auto _ : state)
        for (const auto& file : files)
            benchmark::DoNotOptimize (juce::XmlDocument::parse (file));

    state.counters["files"] = files.size();
}
BENCHMARK (BM_ParsePresetFilesAlone)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations (3);

// Arg 0: every entry made anew (the library list emptied first); 1: the entries known.
void BM_SearcherPass (benchmark::State& state)
{
    presetFiles();
    auto& processor = benchProcessor();
    auto& searcher = *processor.presetSearcher;
    auto list = processor.sharedData->getLibraryManager()->getPresetList (processor.getName());
    double longest = 0.0, longestCpu = 0.0, unused = 0.0;

    // What the processor and the library posted at their start is no part of a pass.
    bench_support::pumpMessagesWhile ([] { return false; });

    if (state.range (0) == 1 && list.getNumChildren() == 0)
    {
        searcher.startPass();
        pumpUntilHandedOver (searcher, unused);
    }

    for (auto _ : state)
    {
        if (state.range (0) == 0)
        {
            state.PauseTiming();
            list.removeAllChildren (nullptr);
            state.ResumeTiming();
        }

        searcher.startPass();
        longest = std::max (longest, pumpUntilHandedOver (searcher, longestCpu));
    }

    state.counters["entries"] = list.getNumChildren();
    state.counters["names"] = processor.presetNames.size();
    state.counters["longestMessageMs"] = longest;
    state.counters["longestMessageCpuMs"] = longestCpu;
}
BENCHMARK (BM_SearcherPass)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations (3);

// The listing the preset menus ask for first, on the message thread.
void BM_RescanPresetsListOnly (benchmark::State& state)
{
    presetFiles();
    auto& processor = benchProcessor();

    for (auto _ : state)
    {
        processor.rescanPresets (true);
        benchmark::DoNotOptimize (processor.presetFileNames.size());
    }

    state.counters["names"] = processor.presetFileNames.size();
}
BENCHMARK (BM_RescanPresetsListOnly)->Unit (benchmark::kMillisecond);
} // namespace
