// Preset files: finding the newest file of a name among 5 000 presets in 50 packs, and
// saving a preset whose state is 1 MB (the load-save thread's save mode holds the
// plug-in lock that long). Run with a private home (tests/support/with-private-home.sh):
// the presets live under the user's folder.
#include "core/BenchProcessor.h"
#include "plugin/Defaults.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace
{
constexpr int numPacks = 50;
constexpr int presetsPerPack = 100;

// Nothing leaves the machine.
// Preset files of 20–100 KB, one name per pack and file, and "Shared" in every tenth
// pack. The lookup reads names and times, not contents: the files are sparse.
void fillPresetFolder (const juce::File& folder)
{
    if (folder.getChildFile ("Pack 49").isDirectory())
        return;

    juce::Random random (7);

    for (int p = 0; p < numPacks; ++p)
    {
        const auto pack = folder.getChildFile ("Pack " + juce::String (p));
        pack.createDirectory();

        for (int i = 0; i < presetsPerPack; ++i)
        {
            const auto name = (i == 0 && p % 10 == 0) ? juce::String ("Shared") : "Preset " + juce::String (p * presetsPerPack + i);
            const auto file = pack.getChildFile (name + ".fx");
            file.create();
            std::error_code error;
            std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) (20000 + random.nextInt (80001)), error);
        }
    }
}

class LargeStateProcessor : public bench_support::BenchProcessor
{
public:
    explicit LargeStateProcessor (size_t stateBytes)
    {
        block.setSize (stateBytes);
        juce::Random random (3);
        random.fillBitsRandomly (block.getData(), block.getSize());
    }

    void saveExtraState (juce::ValueTree& tree) override { tree.setProperty ("blob", juce::var (block), nullptr); }

    juce::MemoryBlock block;
};

void BM_GetPresetFile (benchmark::State& state)
{
    bench_support::BenchProcessor processor;
    fillPresetFolder (processor.getPresetFolder());

    const juce::String names[] = { "Preset 2517", "Shared", "Missing" };
    const auto& name = names[state.range (0)];

    for (auto _ : state)
        benchmark::DoNotOptimize (processor.getPresetFile (name));

    state.SetLabel (name.toStdString());
}
BENCHMARK (BM_GetPresetFile)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// On the message thread, where the whole save runs in place.
void BM_SavePresetWithLargeState (benchmark::State& state)
{
    LargeStateProcessor processor ((size_t) state.range (0));
    processor.meta.setProperty ("name", "Large", nullptr);

    for (auto _ : state)
        benchmark::DoNotOptimize (processor.saveCurrentPreset());

    state.counters["file MB"] = (double) processor.getPresetFile ("Large").getSize() / 1.0e6;
}
BENCHMARK (BM_SavePresetWithLargeState)->Arg (1 << 20)->Unit (benchmark::kMillisecond);
} // namespace
