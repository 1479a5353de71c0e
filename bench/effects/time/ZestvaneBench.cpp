// Zestvane against the block budget (512 samples at 44.1 kHz = 11.61 ms) with
// "Limit" and "Filter" both on: the equaliser (all bands moved, so every
// section runs), tanh and the soft clipper, and the low-pass, through the
// block loop as a slot runs it.
#include "core/BenchProcessor.h"
#include "support/Budget.h"

#include "effects/time/ZestvaneProcessor.h"

namespace
{
constexpr double zestvaneBenchRate = 44100.0;
constexpr int zestvaneBenchBlock = 512;

void BM_ZestvaneLimitAndFilterOn (benchmark::State& state)
{
    bench_support::HostPlayHead head;
    ZestvaneProcessor zv;
    zv.setPlayHead (&head);
    zv.prepareToPlay (zestvaneBenchRate, zestvaneBenchBlock);
    zv.param (ZestvaneProcessor::limitIndex).setPlainValue (1.0f);
    zv.param (ZestvaneProcessor::filterIndex).setPlainValue (1.0f);

    // Bands alternately up and down, so that no section is skipped.
    for (int band = 0; band < GraphicEQProcessor::bandCount; ++band)
        zv.param (ZestvaneProcessor::firstBandIndex + band).setPlainValue (band % 2 == 0 ? 6.0f : -6.0f);

    juce::AudioBuffer<float> block (2, zestvaneBenchBlock);
    juce::Random random (1);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        state.PauseTiming();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < zestvaneBenchBlock; ++i)
                block.setSample (ch, i, random.nextFloat() * 1.2f - 0.6f);

        state.ResumeTiming();

        zv.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (zestvaneBenchBlock, zestvaneBenchRate));
}
BENCHMARK (BM_ZestvaneLimitAndFilterOn)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
} // namespace
