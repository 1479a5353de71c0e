/*
 * Times two costs of the wave generator against the duration of one 512-sample block at 44.1 kHz
 * (11.61 ms). The render benchmark runs once per registered argument, with a single generator set
 * up before the timed loop and used for all its iterations. The table build reports through the
 * same budget helper, so its one-off cost reads directly as a share or multiple of one block's
 * time.
 */
#include "effects/modulation/BlepCorrector.h"
#include "effects/modulation/WaveGenerator.h"
#include "support/Budget.h"

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

// One 512-sample stereo block of renderAudio; the argument picks the shape and mode.
void BM_WaveGeneratorRenderAudio (benchmark::State& state)
{
    // Argument 0 gives the band-limited square, any other value the plain sine.
    const bool bandLimitedSquare = state.range (0) == 0;

    WaveGenerator generator;
    generator.prepare ((float) sampleRate);
    generator.setWaveType (bandLimitedSquare ? WaveGenerator::square : WaveGenerator::sine);
    generator.setMode (bandLimitedSquare ? WaveGenerator::bandLimitedAudio : WaveGenerator::plain);
    // The frequency is passed in radians per sample, not in hertz: 440 * 2 pi / 44100 is about
    // 0.0627.
    generator.setFrequency ((float) (440.0 * juce::MathConstants<double>::twoPi / sampleRate));

    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        // The clear is inside the timing, so its cost counts towards the block.
        buffer.clear();
        generator.renderAudio (buffer, blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetLabel (bandLimitedSquare ? "mode-0 square" : "mode-2 sine");
    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, sampleRate));
}

// The once-per-process build of the step and ramp correction tables (direct DFT of 161 points).
void BM_BlepTableBuild (benchmark::State& state)
{
    std::vector<float> step, ramp;

    for (auto _ : state)
    {
        BlepCorrector::computeBlepTables (step, ramp);
        benchmark::DoNotOptimize (step.data());
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, sampleRate));
}
} // namespace

BENCHMARK (BM_WaveGeneratorRenderAudio)->Arg (0)->Arg (1);
BENCHMARK (BM_BlepTableBuild)->Unit (benchmark::kMillisecond);
