// The small widgets' costs on the message thread, against a 60 fps frame: the
// level meters, the preset box and its refresh, the MIDI monitor. Paints that
// shift colours ask the display for their monitor: run under xvfb-run. The
// preset refresh writes a preset folder: run with a private home, e.g.
// tests/support/with-private-home.sh build/bench/KettlerunBench.
#include "ui/PaintBench.h"

#include "core/BenchProcessor.h"
#include "core/ParameterEditor.h"
#include "engine/AudioNode.h"
#include "plugin/Defaults.h"
#include "ui/look/LevelIndicators.h"
#include "ui/look/PresetsComboBox.h"

namespace
{
// A parent gives the views their shaded colours, as a window does.
struct WidgetsBenchParent : juce::Component
{
    explicit WidgetsBenchParent (juce::Component& child, int w, int h)
    {
        setBounds (100, 100, w, h);
        addAndMakeVisible (child);
        child.setBounds (0, 0, w, h);
    }
};

void BM_AudioLevelIndicatorPaint (benchmark::State& state)
{
    AudioNode node;
    node.outputMeters.rms[0] = 0.5f;
    node.outputMeters.rms[1] = 0.25f;
    AudioLevelIndicator meter (&node, "Thru", true);
    WidgetsBenchParent parent (meter, 20, 120);
    bench_support::paintComponent (state, meter);
}
BENCHMARK (BM_AudioLevelIndicatorPaint)->Unit (benchmark::kMicrosecond);

void BM_MidiLevelIndicatorPaint (benchmark::State& state)
{
    bench_support::BenchProcessor processor;
    processor.midiOutLevel = 0.55f;
    MidiLevelIndicator meter (&processor);
    WidgetsBenchParent parent (meter, 20, 200);
    bench_support::paintComponent (state, meter);
}
BENCHMARK (BM_MidiLevelIndicatorPaint)->Unit (benchmark::kMicrosecond);

void BM_PresetBoxPaint (benchmark::State& state)
{
    bench_support::BenchProcessor processor;
    processor.getStateTree().setProperty ("name", "Beat 1", nullptr);
    processor.setDirty (true);
    PresetsComboBox box (&processor);
    WidgetsBenchParent parent (box, 100, 20);
    bench_support::paintComponent (state, box);
}
BENCHMARK (BM_PresetBoxPaint)->Unit (benchmark::kMicrosecond);

void BM_MidiMonitorPaint (benchmark::State& state)
{
    MidiMonitor monitor;
    WidgetsBenchParent parent (monitor, 202, 200);
    bench_support::paintComponent (state, monitor);
}
BENCHMARK (BM_MidiMonitorPaint)->Unit (benchmark::kMicrosecond);

// 1000 presets in 10 packs. The first refresh of a processor scans its folder;
// later ones reuse the list and only read the packs.
void widgetsBenchPresetRefresh (benchmark::State& state, bool firstOfProcessor)
{
    if (! userRoot.getFullPathName().contains ("kettlerun-home."))
    {
        state.SkipWithError ("needs a private home (tests/support/with-private-home.sh)");
        return;
    }

    bench_support::BenchProcessor processor;
    const auto folder = processor.getPresetFolder();

    for (int pack = 0; pack < 10; ++pack)
        for (int i = 0; i < 100; ++i)
            folder.getChildFile ("Pack " + juce::String (pack)).getChildFile ("Preset " + juce::String (pack * 100 + i) + ".fx").create();

    PresetsComboBox box (&processor);

    for (auto _ : state)
    {
        if (firstOfProcessor)
        {
            processor.presetsScanned = false;
            processor.presetFileNames.clear();
        }

        box.refreshPresets();
    }

    state.counters["presets"] = (double) processor.presetFileNames.size();
    bench_support::reportFrameFraction (state);
    folder.deleteRecursively();
}

void BM_PresetRefreshFirst (benchmark::State& state) { widgetsBenchPresetRefresh (state, true); }
void BM_PresetRefreshScanned (benchmark::State& state) { widgetsBenchPresetRefresh (state, false); }
BENCHMARK (BM_PresetRefreshFirst)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PresetRefreshScanned)->Unit (benchmark::kMillisecond);
} // namespace
