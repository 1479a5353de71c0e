// The impulse tester with a four-second stereo response on stereo 512-sample
// blocks at 44.1 kHz (11.61 ms), through the block loop as an owner runs it,
// against a bare juce::dsp::Convolution with the same response and options:
// the difference is the tester's own overhead.
#include "core/BenchProcessor.h"
#include "support/Budget.h"
#include "support/ImpulseResponseBench.h"

#include "effects/dynamics/ConvolutionProcessor.h"

namespace
{
void BM_ImpulseTester (benchmark::State& state)
{
    bench_support::HostPlayHead head;
    ConvolutionProcessor tester;
    tester.setPlayHead (&head);
    tester.prepareToPlay (bench_support::impulseBenchRate, bench_support::impulseBenchBlock);
    tester.loadImpulseResponse (bench_support::impulseBenchFile().getFullPathName());

    juce::MidiBuffer midi;

    bench_support::impulseBenchRun (
        state,
        [&] (juce::AudioBuffer<float>& b) { tester.processBlock (b, midi); },
        [&] { return tester.getCurrentImpulseSize(); });
}

BENCHMARK (BM_ImpulseTester)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);

// Also the reference for the Driftlatch echo's benchmark.
void BM_JuceDspConvolution (benchmark::State& state)
{
    bench_support::impulseBenchBareConvolution (state);
}

BENCHMARK (BM_JuceDspConvolution)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
} // namespace
