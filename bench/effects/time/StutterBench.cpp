// The stutter on one 512-sample stereo block of noise at 44.1 kHz (11.61 ms)
// through its block loop: the speed ramping all the time ("Freq" moves before
// every block), 1/32-bar grains stepping by 1/16 bar (a new grain and a tail
// at every grain end) and "Dynamics" on.
#include "core/BenchProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "support/Budget.h"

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

BENCHMARK (BM_StutterSpeedRampTailDynamics)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
} // namespace
