// The impulse tester with a four-second stereo response on stereo 512-sample
// blocks at 44.1 kHz (11.61 ms), through the block loop as an owner runs it,
// against a bare juce::dsp::Convolution with the same response and options:
// the difference is the tester's own overhead.
#include "core/BenchProcessor.h"
#include "support/Budget.h"

#include "effects/dynamics/ConvolutionProcessor.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr double convolutionBenchRate = 44100.0;
constexpr int convolutionBenchBlock = 512;
constexpr int convolutionBenchLength = 4 * 44100;

// A stereo four-second decaying noise response, written once per process.
juce::File convolutionBenchImpulse()
{
    static const juce::File file = []
    {
        auto f = juce::File::createTempFile (".wav");
        juce::AudioBuffer<float> data (2, convolutionBenchLength);
        juce::Random random (3);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < convolutionBenchLength; ++i)
                data.setSample (ch, i, (random.nextFloat() - 0.5f) * std::exp (-2.0f * (float) i / convolutionBenchLength) + 0.01f);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (f), convolutionBenchRate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (data, 0, convolutionBenchLength);
        return f;
    }();

    return file;
}

void convolutionBenchNoise (juce::AudioBuffer<float>& block, juce::Random& random)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
}

// Runs blocks until the engine has taken the response over.
template <typename Process, typename Size>
bool convolutionBenchWaitForLoad (Process process, Size size)
{
    juce::AudioBuffer<float> block (2, convolutionBenchBlock);

    for (int i = 0; i < 2000 && size() < convolutionBenchLength; ++i)
    {
        block.clear();
        process (block);
        juce::Thread::sleep (5);
    }

    return size() == convolutionBenchLength;
}

void BM_ImpulseTester (benchmark::State& state)
{
    bench_support::HostPlayHead head;
    ConvolutionProcessor tester;
    tester.setPlayHead (&head);
    tester.prepareToPlay (convolutionBenchRate, convolutionBenchBlock);
    tester.loadImpulseResponse (convolutionBenchImpulse().getFullPathName());

    juce::MidiBuffer midi;

    if (! convolutionBenchWaitForLoad ([&] (auto& b) { tester.processBlock (b, midi); },
                                       [&] { return tester.getCurrentImpulseSize(); }))
    {
        state.SkipWithError ("the response did not load");
        return;
    }

    juce::AudioBuffer<float> block (2, convolutionBenchBlock);
    juce::Random random (1);

    for (auto _ : state)
    {
        state.PauseTiming();
        convolutionBenchNoise (block, random);
        state.ResumeTiming();
        tester.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (convolutionBenchBlock, convolutionBenchRate));
}

BENCHMARK (BM_ImpulseTester)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);

void BM_JuceDspConvolution (benchmark::State& state)
{
    juce::dsp::Convolution engine { juce::dsp::Convolution::Latency { 0 } };
    engine.prepare ({ convolutionBenchRate, (juce::uint32) convolutionBenchBlock, 2 });
    engine.loadImpulseResponse (convolutionBenchImpulse(), juce::dsp::Convolution::Stereo::yes,
                                juce::dsp::Convolution::Trim::yes, (size_t) convolutionBenchLength,
                                juce::dsp::Convolution::Normalise::yes);

    const auto run = [&] (juce::AudioBuffer<float>& b)
    {
        juce::dsp::AudioBlock<float> audio (b);
        engine.process (juce::dsp::ProcessContextReplacing<float> (audio));
    };

    if (! convolutionBenchWaitForLoad (run, [&] { return engine.getCurrentIRSize(); }))
    {
        state.SkipWithError ("the response did not load");
        return;
    }

    juce::AudioBuffer<float> block (2, convolutionBenchBlock);
    juce::Random random (1);

    for (auto _ : state)
    {
        state.PauseTiming();
        convolutionBenchNoise (block, random);
        state.ResumeTiming();
        run (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (convolutionBenchBlock, convolutionBenchRate));
}

BENCHMARK (BM_JuceDspConvolution)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
} // namespace
