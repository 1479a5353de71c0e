// The Driftlatch echo with a four-second stereo response on stereo 512-sample
// blocks at 44.1 kHz (11.61 ms), through the block loop as a slot runs it,
// against a bare juce::dsp::Convolution with the same response and options:
// the difference is the echo's own overhead (pre-delay, equaliser,
// compressor, mix, meters, guard and clipper).
#include "core/BenchProcessor.h"
#include "support/Budget.h"

#include "effects/time/DriftlatchProcessor.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr double driftlatchBenchRate = 44100.0;
constexpr int driftlatchBenchBlock = 512;
constexpr int driftlatchBenchLength = 4 * 44100;

// A stereo four-second decaying noise response, written once per process.
juce::File driftlatchBenchImpulse()
{
    static const juce::File file = []
    {
        auto f = juce::File::createTempFile (".wav");
        juce::AudioBuffer<float> data (2, driftlatchBenchLength);
        juce::Random random (3);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < driftlatchBenchLength; ++i)
                data.setSample (ch, i, (random.nextFloat() - 0.5f) * std::exp (-2.0f * (float) i / driftlatchBenchLength) + 0.01f);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (f), driftlatchBenchRate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (data, 0, driftlatchBenchLength);
        return f;
    }();

    return file;
}

void driftlatchBenchNoise (juce::AudioBuffer<float>& block, juce::Random& random)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
}

// Runs blocks until the engine has taken the response over.
template <typename Process, typename Size>
bool driftlatchBenchWaitForLoad (Process process, Size size)
{
    juce::AudioBuffer<float> block (2, driftlatchBenchBlock);

    for (int i = 0; i < 2000 && size() < driftlatchBenchLength; ++i)
    {
        block.clear();
        process (block);
        juce::Thread::sleep (5);
    }

    return size() == driftlatchBenchLength;
}

void BM_DriftlatchFourSecondResponse (benchmark::State& state)
{
    bench_support::HostPlayHead head;
    DriftlatchProcessor echo;
    echo.setPlayHead (&head);
    echo.prepareToPlay (driftlatchBenchRate, driftlatchBenchBlock);
    echo.convolver.loadImpulseResponse (driftlatchBenchImpulse().getFullPathName());
    // A pre-delay that reads across the ring's end now and then.
    echo.param (DriftlatchProcessor::preDelayIndex).setPlainValue (120.0f);

    juce::MidiBuffer midi;

    if (! driftlatchBenchWaitForLoad ([&] (auto& b) { echo.processBlock (b, midi); },
                                      [&] { return echo.convolver.getCurrentImpulseSize(); }))
    {
        state.SkipWithError ("the response did not load");
        return;
    }

    juce::AudioBuffer<float> block (2, driftlatchBenchBlock);
    juce::Random random (1);

    for (auto _ : state)
    {
        state.PauseTiming();
        driftlatchBenchNoise (block, random);
        state.ResumeTiming();
        echo.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (driftlatchBenchBlock, driftlatchBenchRate));
}

BENCHMARK (BM_DriftlatchFourSecondResponse)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);

// The same response on the framework's engine alone.
void BM_DriftlatchBareConvolution (benchmark::State& state)
{
    juce::dsp::Convolution engine { juce::dsp::Convolution::Latency { 0 } };
    engine.prepare ({ driftlatchBenchRate, (juce::uint32) driftlatchBenchBlock, 2 });
    engine.loadImpulseResponse (driftlatchBenchImpulse(), juce::dsp::Convolution::Stereo::yes,
                                juce::dsp::Convolution::Trim::yes, (size_t) driftlatchBenchLength,
                                juce::dsp::Convolution::Normalise::yes);

    const auto run = [&] (juce::AudioBuffer<float>& b)
    {
        juce::dsp::AudioBlock<float> audio (b);
        engine.process (juce::dsp::ProcessContextReplacing<float> (audio));
    };

    if (! driftlatchBenchWaitForLoad (run, [&] { return engine.getCurrentIRSize(); }))
    {
        state.SkipWithError ("the response did not load");
        return;
    }

    juce::AudioBuffer<float> block (2, driftlatchBenchBlock);
    juce::Random random (1);

    for (auto _ : state)
    {
        state.PauseTiming();
        driftlatchBenchNoise (block, random);
        state.ResumeTiming();
        run (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (driftlatchBenchBlock, driftlatchBenchRate));
}

BENCHMARK (BM_DriftlatchBareConvolution)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
} // namespace
