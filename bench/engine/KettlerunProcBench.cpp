#include "engine/KettlerunProc.h"
#include "core/BenchProcessor.h"
#include "support/Budget.h"

namespace
{
// One processBlock of the root processor at 48 kHz; the argument is the block size.
void BM_RootProcessBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    constexpr double sampleRate = 48000.0;

    KettlerunProc proc;
    bench_support::HostPlayHead head;
    proc.setPlayHead (&head);
    proc.setRateAndBufferSizeDetails (sampleRate, blockSize);
    proc.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        proc.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, sampleRate));
    proc.releaseResources();
}
} // namespace

BENCHMARK (BM_RootProcessBlock)->Arg (64)->Arg (512);
