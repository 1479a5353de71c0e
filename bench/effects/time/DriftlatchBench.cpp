// The Driftlatch echo with a four-second stereo response on stereo 512-sample
// blocks at 44.1 kHz (11.61 ms), through the block loop as a slot runs it.
// Against BM_JuceDspConvolution, the same response and options on a bare
// juce::dsp::Convolution, the difference is the echo's own overhead
// (pre-delay, equaliser, compressor, mix, meters, guard and clipper).
#include "core/BenchProcessor.h"
#include "support/Budget.h"
#include "support/ImpulseResponseBench.h"

#include "effects/time/DriftlatchProcessor.h"

namespace
{
void BM_DriftlatchFourSecondResponse (benchmark::State& state)
{
    bench_support::HostPlayHead head;
    DriftlatchProcessor echo;
    echo.setPlayHead (&head);
    echo.prepareToPlay (bench_support::impulseBenchRate, bench_support::impulseBenchBlock);
    echo.convolver.loadImpulseResponse (bench_support::impulseBenchFile().getFullPathName());
    // A pre-delay that reads across the ring's end now and then.
    echo.param (DriftlatchProcessor::preDelayIndex).setPlainValue (120.0f);

    juce::MidiBuffer midi;

    bench_support::impulseBenchRun (
        state,
        [&] (juce::AudioBuffer<float>& b) { echo.processBlock (b, midi); },
        [&] { return echo.convolver.getCurrentImpulseSize(); });
}

BENCHMARK (BM_DriftlatchFourSecondResponse)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
} // namespace
