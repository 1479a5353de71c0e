// The automation editor's paints while its graph's trace scrolls, the graph
// alone, and the list's parameter pass that runs on every change message of
// the processor. Run under xvfb-run: painting asks the display for its monitor.
#include "core/BenchProcessor.h"
#include "ui/PaintBench.h"

#include "core/ParameterAutomator.h"
#include "effects/dynamics/GainProcessor.h"
#include "effects/host/AutomationControl.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include <memory>

namespace
{
// 50 ms at 44.1 kHz: what the generators produce between two timer paints.
constexpr int automationBenchTickSamples = 2205;

// Owns the automation editor and the gain effect it shows, set up once so that the timed loop does
// nothing but paint. Members are destroyed in reverse order of declaration, so the style sheet and
// play head outlive the parent and the effect that point to them.
struct AutomationBenchStage
{
    AutomationBenchStage()
    {
        // Set on the parent before the editor is added, since child components look up their style
        // through their parents.
        parent.setLookAndFeel (&sheet);
        parent.setBounds (100, 100, 620, 320);
        gain.reset (InternalPlugin::createInternalEffect (GainProcessor::gainTypeCode));
        gain->setPlayHead (&playHead);
        gain->prepareToPlay (44100.0, 512);

        editor.reset (new AutomationControl());
        parent.addAndMakeVisible (*editor);
        editor->setPlugin (gain.get());
        editor->list.addMenuFinished (1);
        editor->refresh();
    }

    ~AutomationBenchStage()
    {
        // The editor was given a raw pointer to the effect, so it goes first. The parent then
        // drops its pointer to the sheet while the sheet still exists.
        editor.reset();
        gain.reset();
        parent.setLookAndFeel (nullptr);
    }

    void runTick()
    {
        juce::MidiBuffer midi;

        // 2205 samples make exactly five blocks of 441 (10 ms each), which stay within the 512
        // samples the effect was prepared for.
        for (int done = 0; done < automationBenchTickSamples; done += 441)
        {
            juce::AudioBuffer<float> block (2, 441);
            block.clear();
            gain->processBlock (block, midi);
        }
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    StyleSheet sheet;
    bench_support::HostPlayHead playHead;
    juce::Component parent;
    std::unique_ptr<InternalPlugin> gain;
    std::unique_ptr<AutomationControl> editor;
};

void BM_AutomationControlPaintWhileTracing (benchmark::State& state)
{
    AutomationBenchStage stage;
    juce::Image image (juce::Image::ARGB, 620, 320, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        // The audio that moves the trace on is produced with the timer stopped, so only the paint
        // counts.
        state.PauseTiming();
        stage.runTick();
        state.ResumeTiming();

        juce::Graphics g (image);
        stage.editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }

    bench_support::reportFrameFraction (state);
}
BENCHMARK (BM_AutomationControlPaintWhileTracing)->Unit (benchmark::kMillisecond);

void BM_WaveGeneratorGraphPaint (benchmark::State& state)
{
    StyleSheet sheet;
    juce::Component parent;
    parent.setLookAndFeel (&sheet);
    parent.setBounds (100, 100, 400, 300);

    WaveGenerator generator;
    generator.prepare (44100.0f);
    // 2 Hz as radians per sample, about 0.000285; one tick of 2205 samples then covers a tenth of
    // a cycle.
    generator.setFrequency ((float) (juce::MathConstants<double>::twoPi * 2.0 / 44100.0));
    generator.setWaveType (WaveGenerator::sine);

    // Declared before the graph, which keeps their addresses, so they outlive it.
    MidiParam x ("Freq", MidiParam::Range (0.1f, 10.0f)), y ("Range", MidiParam::Range (0.0f, 100.0f));
    auto graph = std::make_unique<WaveGeneratorGraph> (&generator);
    graph->xParam = &x;
    graph->yParam = &y;
    parent.addAndMakeVisible (*graph);
    graph->setBounds (17, 4, 288, 192);

    // The graph's own size is enough: paintEntireComponent draws in the component's coordinates,
    // so its (17, 4) position doesn't shift the picture.
    juce::Image image (juce::Image::ARGB, 288, 192, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        state.PauseTiming();
        generator.advance (automationBenchTickSamples);
        state.ResumeTiming();

        juce::Graphics g (image);
        graph->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }

    bench_support::reportFrameFraction (state);
    graph.reset();
    parent.setLookAndFeel (nullptr);
}
BENCHMARK (BM_WaveGeneratorGraphPaint)->Unit (benchmark::kMillisecond);

// The first pass makes an automator for every parameter.
void BM_AutomationListRebuildRowsFirst (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    const int count = (int) state.range (0);

    for (auto _ : state)
    {
        // A processor and list can show their first pass only once, so each iteration builds a new
        // pair, untimed.
        state.PauseTiming();
        auto processor = std::make_unique<bench_support::BenchProcessor> (count);
        auto list = std::make_unique<AutomationList>();
        list->setSize (303, 312);
        state.ResumeTiming();

        list->setPlugin (processor.get());

        state.PauseTiming();
        // The list goes before the processor it was pointed at, and neither destructor is timed.
        list.reset();
        processor.reset();
        state.ResumeTiming();
    }

    // The rate is thousands of calls per second, and inverting it gives milliseconds per call: 500
    // calls in 0.25 s give 0.5 / 0.25 = 2, inverted 0.5 ms.
    state.counters["ms_per_call"] = benchmark::Counter ((double) state.iterations() / 1000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_AutomationListRebuildRowsFirst)->Arg (42)->Arg (200)->Unit (benchmark::kMillisecond);

// Later passes, with a tenth of the parameters automated.
void BM_AutomationListRebuildRowsLater (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    const int count = (int) state.range (0);
    bench_support::BenchProcessor processor (count);
    AutomationList list;
    list.setSize (303, 312);
    // This takes the costly first pass before timing starts.
    list.setPlugin (&processor);

    // Every tenth index from 0: 5 of 42 parameters, or 20 of 200.
    for (int i = 0; i < count; i += 10)
        list.setAutomated (i, true);

    for (auto _ : state)
        list.rebuildRows();

    state.counters["ms_per_call"] = benchmark::Counter ((double) state.iterations() / 1000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_AutomationListRebuildRowsLater)->Arg (42)->Arg (200)->Unit (benchmark::kMillisecond);
} // namespace
