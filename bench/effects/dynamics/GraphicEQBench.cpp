// The graphic equaliser's block on stereo noise at 44.1 kHz, 512 samples
// (11.61 ms) and 64 samples (1.451 ms): every band at 0 dB (no section runs),
// every section active at fixed gains, every band moving before each block
// (the centre correction included), and "Q" moving before each block; beside
// it, 31 of the framework's IIR filters per channel in series, the plain cost
// of as many band-passes.
#include "core/BenchProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "support/Budget.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace
{
constexpr double graphicEQBenchRate = 44100.0;

enum GraphicEQBenchMode
{
    graphicEQBenchFlat,
    graphicEQBenchActive,
    graphicEQBenchMoving,
    graphicEQBenchQMoving
};

void fillGraphicEQBenchNoise (juce::AudioBuffer<float>& block, juce::Random& random)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
}

// Arguments: mode, block size.
void BM_GraphicEQ (benchmark::State& state)
{
    const auto mode = (int) state.range (0);
    const int blockSize = (int) state.range (1);
    bench_support::HostPlayHead head;
    auto effect = std::make_unique<GraphicEQProcessor>();
    effect->setPlayHead (&head);
    effect->prepareToPlay (graphicEQBenchRate, blockSize);

    // Uneven gains within +-12 dB: every section runs.
    if (mode != graphicEQBenchFlat)
        for (int b = 0; b < GraphicEQProcessor::bandCount; ++b)
            effect->getBandParameter (b)->setPlainValue ((float) ((b * 7) % 25 - 12));

    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random random (1);
    juce::MidiBuffer midi;
    int step = 0;

    for (auto _ : state)
    {
        // The parameter writes are the host's cost, not the effect's.
        state.PauseTiming();
        fillGraphicEQBenchNoise (block, random);
        ++step;

        if (mode == graphicEQBenchMoving)
            for (int b = 0; b < GraphicEQProcessor::bandCount; ++b)
                effect->getBandParameter (b)->setNormalisedValue (0.6f + 0.2f * (float) ((b + step) % 7) / 7.0f, false, 0.0);
        else if (mode == graphicEQBenchQMoving)
            effect->getQParameter()->setNormalisedValue (0.1f + 0.05f * (float) (step % 4), false, 0.0);

        state.ResumeTiming();

        effect->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, graphicEQBenchRate));
}

BENCHMARK (BM_GraphicEQ)
    ->ArgNames ({ "mode", "block" })
    ->ArgsProduct ({ { graphicEQBenchFlat, graphicEQBenchActive, graphicEQBenchMoving, graphicEQBenchQMoving }, { 512, 64 } })
    ->MinTime (0.05)
    ->Repetitions (20)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);

// 31 band-passes per channel in series through juce::dsp::IIR::Filter.
void BM_GraphicEQJuceIIRReference (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    std::array<std::array<juce::dsp::IIR::Filter<float>, GraphicEQProcessor::bandCount>, 2> filters;

    for (auto& channel : filters)
        for (int b = 0; b < GraphicEQProcessor::bandCount; ++b)
            channel[(size_t) b].coefficients = juce::dsp::IIR::Coefficients<float>::makeBandPass (
                graphicEQBenchRate, GraphicEQProcessor::centreHz (juce::jlimit (1, 29, b)), 5.0);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random random (1);

    for (auto _ : state)
    {
        state.PauseTiming();
        fillGraphicEQBenchNoise (block, random);
        state.ResumeTiming();

        for (int ch = 0; ch < 2; ++ch)
        {
            juce::dsp::AudioBlock<float> channel (block.getArrayOfWritePointers() + ch, 1, (size_t) blockSize);
            juce::dsp::ProcessContextReplacing<float> context (channel);

            for (auto& f : filters[(size_t) ch])
                f.process (context);
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, graphicEQBenchRate));
}

BENCHMARK (BM_GraphicEQJuceIIRReference)
    ->ArgNames ({ "block" })
    ->Arg (512)
    ->Arg (64)
    ->MinTime (0.05)
    ->Repetitions (20)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
} // namespace
