// The compressor's block against the block budget (512 samples at 44.1 kHz =
// 11.61 ms; 64 samples = 1.451 ms) in the settings that cost most: its
// construction values, a level inside the knee, automatic release, 10 ms of
// lookahead and mid/side, with juce::dsp::Compressor (far simpler: no knee,
// no lookahead, no detector filter) beside them. Then its views against a
// 60 fps frame: the whole editor, a history strip update, the curve graph and
// the curve's rebuild. Run the views under xvfb-run.
#include "core/BenchProcessor.h"
#include "support/Budget.h"
#include "ui/PaintBench.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/CompressorUI.h"
#include "effects/dynamics/DynamicsCurveGraph.h"
#include "effects/dynamics/HistoryGraph.h"
#include "ui/look/StyleSheet.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace
{
constexpr double compressorBenchRate = 44100.0;

// The values travel as the benchmark's first argument and are turned back into a setting by the
// switch. constructionValues has no label there and lands in the default branch.
enum CompressorBenchCase
{
    constructionValues = 0,
    insideKnee,
    autoRelease,
    lookahead,
    midSide
};

// Arguments: the case, the block size.
void BM_Compressor (benchmark::State& state)
{
    const int blockSize = (int) state.range (1);
    bench_support::HostPlayHead head;
    CompressorProcessor comp;
    // The processor keeps only a pointer to the play head, so head is declared first and outlives
    // it.
    comp.setPlayHead (&head);
    comp.prepareToPlay (compressorBenchRate, blockSize);

    // Noise at about -15 dB RMS: at the construction threshold, inside the knee.
    float amplitude = 0.3f;

    // Uniform noise of peak A has an RMS of A / sqrt (3): 0.3 gives 0.173, about -15 dB. Apart
    // from the default branch, the cases keep that level and change one aspect of the processor.
    switch ((int) state.range (0))
    {
        // Raising the threshold to -12 dB leaves the noise about 3 dB below it.
        case insideKnee: comp.param (CompressorProcessor::thresholdIndex).setPlainValue (-12.0f); break;
        case autoRelease: comp.param (CompressorProcessor::autoReleaseIndex).setPlainValue (1.0f); break;
        case lookahead: comp.param (CompressorProcessor::lookaheadIndex).setPlainValue (10.0f); break;
        case midSide: comp.useMidSideMode = true; comp.sideCompBy = CompressorProcessor::bySide; break;
        // A peak of 0.05 gives an RMS of about 0.029, or -31 dB, far quieter than in the other
        // cases.
        default: amplitude = 0.05f; break;
    }

    juce::AudioBuffer<float> block (2, blockSize);
    // The fixed seed gives every repetition the same noise, so differences between runs don't come
    // from the signal.
    juce::Random random (1);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        // processBlock overwrites its input, so each iteration needs fresh noise. Feeding the
        // output back in would compress it again and again and move the level away from the one
        // the case is meant to test. The refill is kept off the clock.
        state.PauseTiming();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));

        state.ResumeTiming();
        comp.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, compressorBenchRate));
}

// Five cases at two block sizes make ten benchmarks. The p99 is taken over the 30 repetitions,
// each already a mean over many blocks, so it shows the spread between repetitions and not the
// slowest single block.
BENCHMARK (BM_Compressor)
    ->ArgNames ({ "case", "block" })
    ->ArgsProduct ({ { constructionValues, insideKnee, autoRelease, lookahead, midSide }, { 512, 64 } })
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);

void BM_JuceDspCompressor (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::Compressor<float> comp;
    comp.prepare ({ compressorBenchRate, (juce::uint32) blockSize, 2 });
    comp.setThreshold (-15.0f);
    comp.setRatio (2.0f);
    comp.setAttack (1.0f);
    comp.setRelease (10.0f);

    juce::AudioBuffer<float> block (2, blockSize);
    // Same seed, fill order and 0.3 peak as above, so at equal block size this compressor gets the
    // same samples as every case but the construction values.
    juce::Random random (1);

    for (auto _ : state)
    {
        state.PauseTiming();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));

        state.ResumeTiming();
        // The AudioBlock only refers to the buffer's samples, so the replacing context writes the
        // result back into block.
        juce::dsp::AudioBlock<float> audio (block);
        comp.process (juce::dsp::ProcessContextReplacing<float> (audio));
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, compressorBenchRate));
}

BENCHMARK (BM_JuceDspCompressor)
    ->Arg (512)
    ->Arg (64)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);

//==============================================================================
struct CompressorBenchLook
{
    // Members are initialised before this body runs, so previous has already recorded the look
    // that was in force.
    CompressorBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    // The default is put back before the sheet member is destroyed, so JUCE is not left with a
    // dead look-and-feel.
    ~CompressorBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
};

void BM_CompressorUIPaint (benchmark::State& state)
{
    // Declared first so that it is destroyed last: the components below are created, painted and
    // destroyed while the style sheet is still the default.
    CompressorBenchLook look;
    CompressorProcessor comp;
    juce::Component parent;
    CompressorUI editor (&comp);
    parent.setSize (700, 600);
    // The parent does not take ownership. The editor is declared after it and so is destroyed
    // first.
    parent.addAndMakeVisible (editor);

    bench_support::paintComponent (state, editor);
}
BENCHMARK (BM_CompressorUIPaint)->Unit (benchmark::kMillisecond);

// One update of the history: 20 new points (a 40 ms tick at 500 points per second) drawn as a strip.
void BM_HistoryGraphStrip (benchmark::State& state)
{
    CompressorBenchLook look;
    CompressorProcessor comp;
    juce::Component parent;
    HistoryGraph graph (&comp);
    // Without its timer the graph has no ticks of its own between the writes and the paint, so the
    // loop alone decides what each update contains.
    graph.stopTimer();
    parent.setSize (600, 400);
    parent.addAndMakeVisible (graph);
    graph.setSize (480, 331);

    // The size matches the graph's, and the image is kept across iterations, so each paint draws
    // over what the previous one left.
    juce::Image image (juce::Image::ARGB, 480, 331, true);
    juce::Random random (2);
    float level = -30.0f;

    for (auto _ : state)
    {
        state.PauseTiming();

        for (int i = 0; i < 20; ++i)
        {
            // A random walk of up to 2 dB per point, held between -100 and 0 dB, gives a connected
            // trace instead of noise.
            level = juce::jlimit (-100.0f, 0.0f, level + random.nextFloat() * 4.0f - 2.0f);
            // Acts as a hard limit at -15 dB. A level of -10 gets a gain of -5 and a reduced level
            // of -15; a level of -30 gets a gain of 0 and stays at -30.
            const float gain = juce::jmin (0.0f, -15.0f - level), reduced = level + gain;
            // The three histories are written in step, one value each per point, so that level,
            // gain and reduced level stay aligned.
            comp.levelHistory[0].write (&level, 1);
            comp.gainHistory[0].write (&gain, 1);
            comp.reducedLevelHistory[0].write (&reduced, 1);
        }

        state.ResumeTiming();
        juce::Graphics g (image);
        graph.paint (g);
        benchmark::DoNotOptimize (image.getPixelData());
    }

    bench_support::reportFrameFraction (state);
}
BENCHMARK (BM_HistoryGraphStrip)->Unit (benchmark::kMillisecond);

void BM_DynamicsCurveGraphPaint (benchmark::State& state)
{
    CompressorBenchLook look;
    CompressorProcessor comp;
    juce::Component parent;
    DynamicsCurveGraph graph (&comp);
    graph.stopTimer();
    parent.setSize (300, 200);
    parent.addAndMakeVisible (graph);
    graph.setSize (177, 135);
    // Builds the curve ahead of the timed paints; the cost of a rebuild is measured by
    // BM_CompressorUpdateCurve.
    comp.updateCurve();

    bench_support::paintComponent (state, graph);
}
BENCHMARK (BM_DynamicsCurveGraphPaint)->Unit (benchmark::kMillisecond);

void BM_CompressorUpdateCurve (benchmark::State& state)
{
    CompressorProcessor comp;

    for (auto _ : state)
    {
        // Marked stale before every call, so each iteration asks for a rebuild and not just the
        // first.
        comp.curveDirty = true;
        comp.updateCurve();
        benchmark::DoNotOptimize (comp.transferCurve.getBounds());
    }

    bench_support::reportFrameFraction (state);
}
BENCHMARK (BM_CompressorUpdateCurve)->Unit (benchmark::kMillisecond);
} // namespace
