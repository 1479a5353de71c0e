// Every internal effect of the factory on stereo blocks of noise at 44.1 kHz,
// 512 samples (11.61 ms) and 64 samples (1.451 ms), through the block loop as
// an effect slot runs them: at its construction values, and with every gain
// moving (a new target before each block keeps every ramp running). A code
// whose factory row makes nothing yet is skipped.
#include "core/BenchProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "support/Budget.h"

#include <memory>

namespace
{
constexpr double sampleRate = 44100.0;

// Arguments: type code, whether the gains move, block size.
void BM_InternalEffect (benchmark::State& state)
{
    const int blockSize = (int) state.range (2);
    bench_support::HostPlayHead head;
    std::unique_ptr<InternalPlugin> effect (InternalPlugin::createInternalEffect ((int) state.range (0)));

    if (effect == nullptr)
    {
        state.SkipWithError ("the factory makes nothing for this code yet");
        return;
    }

    effect->setPlayHead (&head);
    effect->prepareToPlay (sampleRate, blockSize);

    const bool moving = state.range (1) != 0;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random random (1);
    juce::MidiBuffer midi;
    bool up = false;

    for (auto _ : state)
    {
        state.PauseTiming();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

        state.ResumeTiming();

        if (moving)
        {
            up = ! up;

            // Gains only: the equaliser's frequency controls drive nothing.
            for (int i = 0; i < effect->getParameterCount(); ++i)
                if (effect->getParameterById (i)->getUnits() == "dB")
                    effect->getParameterById (i)->setNormalisedValue (up ? 0.3f : 0.6f, false, 0.0);
        }

        effect->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, sampleRate));
}

// Factory codes, one a line, ordered by code.
void internalEffectCodes (benchmark::internal::Benchmark* b)
{
    for (int code : {
             2, // AutoFilterProcessor (its LFO sweeping at full depth from construction)
             3,  // MBandCompressorProcessor
             MultiBandEQProcessor::eqTypeCode,
             6,  // ParametricEQProcessor
             10, // ReverbProcessor
             11, // GlitchProcessor (nothing fires at its construction values: the dry path and an idle filter)
             12, // FFTProcessor
             14, // DynFilterProcessor (RBJ band pass)
             16, // LimiterProcessor
             17, // BitCrusherProcessor
             32, // RingModProcessor (the carrier alone: its three effects start off)
             37, // CompressorProcessor
             39, // GraphicEQProcessor
             40, // GainProcessor
         })
        for (int blockSize : { 512, 64 })
            for (int moving : { 0, 1 })
                b->Args ({ code, moving, blockSize });
}

BENCHMARK (BM_InternalEffect)
    ->ArgNames ({ "code", "moving", "block" })
    ->Apply (internalEffectCodes)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
} // namespace
