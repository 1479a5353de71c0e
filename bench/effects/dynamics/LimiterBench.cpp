// The limiter's and the multi-band compressor's editors against a 60 fps
// frame: the limiter's graph in each view with a timer tick's worth of new
// history values waiting (8 at 200 values a second), and the scrolling view
// with 999 waiting (one path transform per value); the multi-band editor with
// its band display. Run under xvfb-run.
#include "ui/PaintBench.h"

#include "effects/dynamics/LimiterProcessor.h"
#include "effects/dynamics/LimiterUI.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/dynamics/MBandCompressorUI.h"
#include "ui/look/StyleSheet.h"

#include <vector>

namespace
{
struct LimiterBenchLook
{
    LimiterBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    ~LimiterBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
};

// Arguments: the view (0 scrolling, 1 rows), the values waiting per paint, and
// whether the graph is painted alone (1) or the whole editor (0).
void BM_LimiterUIPaint (benchmark::State& state)
{
    LimiterBenchLook look;
    LimiterProcessor limiter;
    juce::Component parent;
    LimiterUI editor (&limiter);
    parent.setSize (700, 400);
    parent.addAndMakeVisible (editor);
    editor.graph.stopTimer();
    editor.graph.timeGraphButton.setToggleState (state.range (0) == 1, juce::dontSendNotification);

    const int waiting = (int) state.range (1);
    juce::Random random (3);
    std::vector<float> values ((size_t) waiting);

    for (auto& v : values)
        v = -60.0f * random.nextFloat();

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        state.PauseTiming();

        for (auto* stage : { &limiter.compressorStage, &limiter.expanderStage, &limiter.gateStage })
            for (auto* fifo : { &stage->levelHistory[0], &stage->reducedLevelHistory[0] })
                fifo->write (values.data(), waiting);

        state.ResumeTiming();

        juce::Graphics g (image);
        if (state.range (2) == 1)
            editor.graph.paintEntireComponent (g, true);
        else
            editor.paintEntireComponent (g, true);

        benchmark::DoNotOptimize (image.getPixelData());
    }

    bench_support::reportFrameFraction (state);
}
BENCHMARK (BM_LimiterUIPaint)
    ->ArgNames ({ "rows", "waiting", "graphOnly" })
    ->Args ({ 0, 8, 0 })
    ->Args ({ 1, 8, 0 })
    ->Args ({ 0, 999, 0 })
    ->Args ({ 0, 8, 1 })
    ->Args ({ 1, 8, 1 })
    ->Unit (benchmark::kMillisecond);

void BM_MBandCompressorUIPaint (benchmark::State& state)
{
    LimiterBenchLook look;
    MBandCompressorProcessor mband;
    juce::Component parent;
    MBandCompressorUI editor (&mband);
    editor.setSize (MBandCompressorUI::editorWidth, MBandCompressorUI::editorHeight);
    parent.setSize (500, 300);
    parent.addAndMakeVisible (editor);

    mband.loCompressor.finalLevel = 0.7f;
    mband.midCompressor.finalLevel = 0.2f;
    mband.hiCompressor.finalLevel = 0.05f;

    bench_support::paintComponent (state, editor);
}
BENCHMARK (BM_MBandCompressorUIPaint)->Unit (benchmark::kMillisecond);
} // namespace
