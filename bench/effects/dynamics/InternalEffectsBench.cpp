// The gain effect and the four-band equaliser on 512-sample stereo blocks at
// 44.1 kHz, through the block loop as an effect slot runs them: static, and
// with every gain moving (a new target before each block keeps every ramp running).
#include "core/BenchProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "support/Budget.h"

#include <memory>

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 44100.0;

// Arguments: type code, whether the gains move.
void BM_InternalEffect (benchmark::State& state)
{
    bench_support::HostPlayHead head;
    std::unique_ptr<InternalPlugin> effect (InternalPlugin::createInternalEffect ((int) state.range (0)));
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

BENCHMARK (BM_InternalEffect)
    ->ArgNames ({ "code", "moving" })
    ->Args ({ 40, 0 })
    ->Args ({ 40, 1 })
    ->Args ({ MultiBandEQProcessor::eqTypeCode, 0 })
    ->Args ({ MultiBandEQProcessor::eqTypeCode, 1 })
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
} // namespace
