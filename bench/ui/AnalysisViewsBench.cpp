// The analysis views' paints on the message thread against a 60 fps frame,
// with a bar and a half of a drum pattern analysed behind them, and the
// longest hold of the frame ring's lock by a view's read. Run under xvfb-run
// (the painters ask the display for its monitor).
#include "ui/PaintBench.h"

#include "ui/AnalysedPatternBench.h"
#include "plugin/MySharedData.h"
#include "ui/editor/FFTGraphView.h"
#include "ui/editor/FFT_BinsGraph.h"
#include "ui/editor/FFT_Frame_Row.h"
#include "ui/editor/FingerprintBox.h"
#include "ui/editor/RingFrames.h"
#include "ui/editor/SmokeGraph.h"

namespace
{
using bench_support::AnalysedPattern;
using bench_support::analysisBenchPosition;

AnalysedPattern& analysedPattern()
{
    static AnalysedPattern pattern; // built once, on the message thread
    return pattern;
}

// A view inside a parent, as on the page, so that it takes its shaded colours.
template <typename View>
struct PlacedView
{
    template <typename... Args>
    PlacedView (int w, int h, Args&&... args) : view (std::forward<Args> (args)...)
    {
        parent.setSize (w + 40, h + 40);
        parent.addAndMakeVisible (view);
        view.setBounds (20, 20, w, h);
    }

    juce::Component parent;
    View view;
};

void BM_BinsGraphAudio (benchmark::State& state)
{
    auto& proc = *analysedPattern().proc;
    PlacedView<FFT_BinsGraph> placed (640, 247, &proc);
    placed.view.stopTimer();
    bench_support::paintComponent (state, placed.view);
}
BENCHMARK (BM_BinsGraphAudio)->Unit (benchmark::kMillisecond);

void BM_BinsGraphMelCentroid (benchmark::State& state)
{
    auto& proc = *analysedPattern().proc;
    PlacedView<FFT_BinsGraph> placed (640, 247, &proc);
    placed.view.stopTimer();
    placed.view.getViewChooser().setSelectedId (FFT_BinsGraph::melView, juce::dontSendNotification);
    placed.view.getStatisticChooser().setSelectedId (FFT_BinsGraph::centroidStatistic, juce::dontSendNotification);
    bench_support::paintComponent (state, placed.view);
}
BENCHMARK (BM_BinsGraphMelCentroid)->Unit (benchmark::kMillisecond);

// One timer tick and one paint; modes 0 and 1 while playing (the drift and the plot), 2 over the ring.
void BM_SmokeGraphTickAndPaint (benchmark::State& state)
{
    auto& proc = *analysedPattern().proc;
    proc.sharedData->playHead.setPosition (analysisBenchPosition (66150, true));
    proc.selectPad (2);
    PlacedView<SmokeGraph> placed (634, 183, &proc);
    placed.view.stopTimer();
    placed.view.setDisplayMode ((int) state.range (0));

    juce::Image image (juce::Image::ARGB, 634, 183, true, juce::SoftwareImageType());
    int frame = 0;

    for (auto _ : state)
    {
        // Two new frames per tick, as the analysis delivers them at 120 BPM.
        frame = (frame + 2) % proc.getNumFrames();
        proc.displayFrame = frame;
        placed.view.timerCallback();
        juce::Graphics g (image);
        placed.view.paintEntireComponent (g, true);
    }

    bench_support::reportFrameFraction (state);
    proc.selectPad (-1);
    proc.sharedData->playHead.setPosition (analysisBenchPosition (66150, false));
}
BENCHMARK (BM_SmokeGraphTickAndPaint)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

void BM_FingerprintBox (benchmark::State& state)
{
    auto& proc = *analysedPattern().proc;
    PlacedView<FingerprintBox> placed (103, 51, &proc, 0);
    placed.view.stopTimer();
    bench_support::paintComponent (state, placed.view);
}
BENCHMARK (BM_FingerprintBox)->Unit (benchmark::kMillisecond);

void BM_FeatureRowsMfcc (benchmark::State& state)
{
    auto& proc = *analysedPattern().proc;
    PlacedView<FFT_Frame_Row> placed (640, 183, &proc.correlator);
    RingFrames::copy (proc, RingFrames::idAt (proc, 1), placed.view.getFrame());
    placed.view.getChooser().setSelectedId (FFT_Frame_Row::mfccRow, juce::dontSendNotification);
    bench_support::paintComponent (state, placed.view);
}
BENCHMARK (BM_FeatureRowsMfcc)->Unit (benchmark::kMillisecond);

// The spectrum view at 400 x 300 (N = 256), its analyser fed a sine; the paint
// includes getMelSpectrum's transform.
void BM_SpectrumView (benchmark::State& state)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0;

    const auto feed = [&]
    {
        for (int i = 0; i < 512; ++i)
        {
            block.setSample (0, i, 0.5f * (float) std::sin (phase));
            block.setSample (1, i, block.getSample (0, i));
            phase += juce::MathConstants<double>::twoPi * 1000.0 / 44100.0;
        }

        analyser.process (block, midi);
    };

    FFTGraphView view (analyser);
    view.stopTimer();
    view.setSize (400, 300);
    juce::Image image (juce::Image::ARGB, 400, 300, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        state.PauseTiming();
        feed();
        state.ResumeTiming();
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
    }

    bench_support::reportFrameFraction (state);
}
BENCHMARK (BM_SpectrumView)->Unit (benchmark::kMillisecond);

// A view's hold of the frame ring's lock for one full frame's copy at N = 2048:
// the median, the 99th percentile and the longest (wall time: a holder
// preempted on a busy machine counts).
void BM_RingFrameCopy (benchmark::State& state)
{
    auto& proc = *analysedPattern().proc;
    AnalysisFrame copy (1024);
    std::vector<double> holds;
    holds.reserve (1 << 20);
    int index = 0;

    for (auto _ : state)
    {
        index = (index + 1) % proc.getNumFrames();
        RingFrames::resetLongestHold();
        benchmark::DoNotOptimize (RingFrames::copy (proc, RingFrames::idAt (proc, index), copy));

        if (holds.size() < holds.capacity())
            holds.push_back (RingFrames::longestHoldMs() * 1000.0);
    }

    std::sort (holds.begin(), holds.end());
    const auto at = [&holds] (double q) { return holds.empty() ? 0.0 : holds[(size_t) std::min ((double) holds.size() - 1, q * (double) holds.size())]; };
    state.counters["fft_size"] = copy.getSize();
    state.counters["hold_p50_us"] = at (0.5);
    state.counters["hold_p99_us"] = at (0.99);
    state.counters["hold_max_us"] = holds.empty() ? 0.0 : holds.back();
}
BENCHMARK (BM_RingFrameCopy)->Unit (benchmark::kMicrosecond);
} // namespace
