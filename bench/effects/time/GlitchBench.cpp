// The glitch effect on one 512-sample stereo block of noise at 44.1 kHz
// (11.61 ms) through its block loop, while a glitch always runs: every step
// fires, each glitch is reversed or pitched up a fifth with the pitch ramp
// half on, and the filter's LFO sweeps it at full depth.
#include "core/BenchProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "support/Budget.h"

namespace
{
constexpr double glitchBenchRate = 44100.0;
constexpr int glitchBenchBlock = 512;

void BM_GlitchPitchedReversingSwept (benchmark::State& state)
{
    bench_support::HostPlayHead head;
    GlitchProcessor glitch;

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        glitch.chance.setProbability (i, 1.0f);

    auto set = [&] (int index, float value) { glitch.getParameterById (index)->setPlainValue (value); };
    set (GlitchProcessor::lengthIndex, 1.0f / 16.0f);
    set (GlitchProcessor::repeatsIndex, 16.0f);
    set (GlitchProcessor::reverseChanceIndex, 100.0f);
    set (GlitchProcessor::pitchChanceIndex, 50.0f);
    set (GlitchProcessor::pitchShiftIndex, 7.0f);
    set (GlitchProcessor::filterLfoAmpIndex, 100.0f);

    glitch.setPlayHead (&head);
    glitch.prepareToPlay (glitchBenchRate, glitchBenchBlock);

    juce::AudioBuffer<float> block (2, glitchBenchBlock);
    juce::Random random (1);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        state.PauseTiming();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < glitchBenchBlock; ++i)
                block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

        state.ResumeTiming();

        glitch.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (glitchBenchBlock, glitchBenchRate));
}

BENCHMARK (BM_GlitchPitchedReversingSwept)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
} // namespace
