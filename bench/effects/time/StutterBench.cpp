// The stutter on one 512-sample stereo block of noise at 44.1 kHz (11.61 ms)
// through its block loop: the speed ramping all the time ("Freq" moves before
// every block), 1/32-bar grains stepping by 1/16 bar (a new grain and a tail
// at every grain end) and "Dynamics" on.
#include "core/BenchProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "effects/time/StutterUI.h"
#include "plugin/MySharedData.h"
#include "support/Budget.h"
#include "ui/PaintBench.h"
#include "ui/look/StyleSheet.h"

namespace
{
constexpr double stutterBenchRate = 44100.0;
constexpr int stutterBenchBlock = 512;

void BM_StutterSpeedRampTailDynamics (benchmark::State& state)
{
    bench_support::HostPlayHead head;
    StutterProcessor stutter;
    stutter.setPlayHead (&head);
    stutter.prepareToPlay (stutterBenchRate, stutterBenchBlock);
    stutter.setDynamics (true);
    stutter.getParameterById (StutterProcessor::grainLengthIndex)->setPlainValue (1.0f / 32.0f);
    stutter.getParameterById (StutterProcessor::grainMoveIndex)->setPlainValue (1.0f / 16.0f);

    auto& freq = *stutter.getParameterById (StutterProcessor::grainFreqIndex);
    juce::AudioBuffer<float> block (2, stutterBenchBlock);
    juce::Random random (1);
    juce::MidiBuffer midi;
    bool up = false;

    for (auto _ : state)
    {
        state.PauseTiming();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < stutterBenchBlock; ++i)
                block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

        up = ! up;
        freq.setPlainValue (up ? 7.0f : -5.0f);
        state.ResumeTiming();

        stutter.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (stutterBenchBlock, stutterBenchRate));
}

// One 50 ms step of the editor's level picture at its size in the editor
// (692 x 117): the columns of about 2560 new samples drawn into the cached
// image. The blocks that write them run outside the timing.
void BM_StutterMeasureViewerTick (benchmark::State& state)
{
    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
    juce::LookAndFeel::setDefaultLookAndFeel (&sheet);

    {
        bench_support::HostPlayHead head;
        StutterProcessor stutter;
        stutter.setPlayHead (&head);
        stutter.prepareToPlay (stutterBenchRate, stutterBenchBlock);
        StutterUI::MeasureViewer viewer (&stutter);
        viewer.stopTicking();
        viewer.setSize (692, 117);

        juce::AudioBuffer<float> block (2, stutterBenchBlock);
        juce::Random random (2);
        juce::MidiBuffer midi;
        double ppq = 0.0;

        for (auto _ : state)
        {
            state.PauseTiming();

            for (int k = 0; k < 5; ++k)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < stutterBenchBlock; ++i)
                        block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

                juce::AudioPlayHead::PositionInfo p;
                p.setBpm (120.0);
                p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
                p.setPpqPosition (ppq);
                p.setIsPlaying (true);
                stutter.sharedData->playHead.setPosition (p);
                stutter.processBlock (block, midi);
                ppq += stutterBenchBlock * 2.0 / stutterBenchRate;
            }

            state.ResumeTiming();
            viewer.tick();
        }

        state.counters["ms_per_tick"] = benchmark::Counter ((double) state.iterations() / 1000.0,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (previous);
}
BENCHMARK (BM_StutterMeasureViewerTick)->Unit (benchmark::kMillisecond)->MinTime (0.05)->Repetitions (10)->ReportAggregatesOnly (true);

BENCHMARK (BM_StutterSpeedRampTailDynamics)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
} // namespace
