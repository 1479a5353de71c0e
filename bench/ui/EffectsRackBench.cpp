// Paint costs of the effects rack, an effect row and the controls container
// on the message thread (the benchmarks' main thread), against a 60 fps frame.
// Run under xvfb-run.
#include "ui/PaintBench.h"

#include "effects/host/ControlsContainer.h"
#include "effects/host/EffectRowUI.h"
#include "effects/host/EffectsHost.h"
#include "effects/host/EffectsRack.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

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
} // namespace
