// Paint costs of the effects rack, an effect row and the controls container
// on the message thread (the benchmarks' main thread), against a 60 fps frame.
// Run under xvfb-run.
#include "ui/PaintBench.h"

#include "core/BenchProcessor.h"
#include "support/Budget.h"

#include "effects/host/ControlsContainer.h"
#include "effects/host/EffectRowUI.h"
#include "effects/host/EffectsHost.h"
#include "effects/host/EffectsRack.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include <atomic>
#include <thread>

namespace
{
struct EffectsRackBenchLook
{
    EffectsRackBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    ~EffectsRackBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
};

// A host with the player's eight sections, "Gain" in its first four slots.
struct EffectsRackBenchHost : EffectsHost
{
    EffectsRackBenchHost()
    {
        const auto list = sharedData->getEffectPluginList();

        for (int slot = 0; slot < 4; ++slot)
            for (int i = 0; i < list.size(); ++i)
                if (list[i].name == "Gain")
                {
                    getSlot (slot)->selectPluginFromMenu (PluginReferencer::firstMenuItemId + i);
                    getSlot (slot)->updateEffect();
                }
    }

    juce::StringArray getSectionNames() override
    {
        return { "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Effects Rack", "Automation", "ADSR" };
    }
};

void BM_EffectsRackPaint (benchmark::State& state)
{
    EffectsRackBenchLook look;
    EffectsRackBenchHost host;
    juce::Component parent;
    EffectsRack rack (&host);
    parent.setSize (700, 300);
    parent.addAndMakeVisible (rack);
    rack.setSize ((int) state.range (0), 200);

    bench_support::paintComponent (state, rack);
}
BENCHMARK (BM_EffectsRackPaint)->Arg (400)->Arg (600)->Unit (benchmark::kMillisecond);

void BM_EffectRowPaint (benchmark::State& state)
{
    EffectsRackBenchLook look;
    EffectsRackBenchHost host;
    juce::Component parent;
    EffectRowUI row (host.getSlot (0).get());
    parent.setSize (700, 300);
    parent.addAndMakeVisible (row);
    row.setSize (400, 220);

    bench_support::paintComponent (state, row);
}
BENCHMARK (BM_EffectRowPaint)->Unit (benchmark::kMillisecond);

void BM_ControlsContainerPaint (benchmark::State& state)
{
    EffectsRackBenchLook look;
    EffectsRackBenchHost host;
    juce::Component parent;
    ControlsContainer container (&host);
    parent.setSize (700, 300);
    parent.addAndMakeVisible (container);
    container.setSize (180, 150);

    bench_support::paintComponent (state, container);
}
BENCHMARK (BM_ControlsContainerPaint)->Unit (benchmark::kMillisecond);

// An effect whose editor takes 10 ms to go, as a heavy one may: longer than
// any block, so a wait that included it would show.
struct EffectsRackBenchSlowEditorEffect : bench_support::BenchProcessor
{
    EffectsRackBenchSlowEditorEffect() : BenchProcessor (10) {}

    struct Editor : juce::Component
    {
        Editor() { setSize (300, 200); }
        ~Editor() override { juce::Thread::sleep (10); }
    };

    juce::Component* createUI() override { return new Editor(); }
};

// The audio thread's longest wait on effectLock while a row's embedded editor
// is released and the processor removed, against a 128-sample block at 48 kHz.
void BM_EffectRowReleaseWorstWait (benchmark::State& state)
{
    EffectsRackBenchLook look;
    EffectsHost host;
    auto slot = host.getSlot (0);
    std::atomic<bool> running { true };
    double worstSeconds = 0.0;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;

        while (running)
        {
            const auto start = juce::Time::getHighResolutionTicks();
            double seconds = 0.0;

            {
                const juce::ScopedLock sl (slot->effect->effectLock);
                seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
            }

            buffer.clear();
            slot->effect->process (buffer, midi);
            worstSeconds = juce::jmax (worstSeconds, seconds);
        }
    });

    for (auto _ : state)
    {
        auto* effect = new EffectsRackBenchSlowEditorEffect();
        slot->effect->installInternalPlugin (effect, "custom-Bench-1-1");
        slot->description = effect->getPluginDescription();
        EffectRowUI row (slot.get());
        benchmark::DoNotOptimize (row.getEditor());
        slot->clearProcessor();
    }

    running = false;
    audio.join();

    state.counters["worst_ms"] = worstSeconds * 1000.0;
    state.counters["of_128_block"] = worstSeconds / bench_support::blockBudgetSeconds (128, 48000.0);
}
BENCHMARK (BM_EffectRowReleaseWorstWait)->Iterations (200)->Unit (benchmark::kMillisecond);
} // namespace
