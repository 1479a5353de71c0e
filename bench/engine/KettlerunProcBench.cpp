#include "engine/KettlerunProc.h"
#include "core/BenchProcessor.h"
#include "support/Budget.h"
#include "plugin/MySharedData.h"

#include <algorithm>
#include <chrono>
#include <vector>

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

namespace
{
// A host transport that moves on by every block.
struct MovingPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setBpm (120.0);
        p.setPpqPosition (ppq);
        p.setTimeSignature (TimeSignature { 4, 4 });
        p.setIsPlaying (true);
        return p;
    }

    double ppq = 0.0;
};

// The main processor's block while the host plays and the clip sends a note on
// every pad on every beat; arguments: block size, sample rate.
void BM_MainBlockPlayingClip (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const double sampleRate = (double) state.range (1);

    KettlerunProc proc;
    MovingPlayHead head;
    proc.setPlayHead (&head);
    proc.sharedData->playHead.copyFrom (&head);
    proc.prepareToPlay (sampleRate, blockSize);
    proc.setLatencySamples (2048);
    proc.beatClip.recording = false;

    for (int note = KettlerunProc::firstPadNote; note < KettlerunProc::firstPadNote + KettlerunProc::numPads; ++note)
        for (int beat = 0; beat < 4; ++beat)
            proc.beatClip.getRow (note)->addNote ((float) beat, 0.125f, 0.8f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    std::vector<double> blockSeconds;
    blockSeconds.reserve (1 << 20);

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);

        midi.clear();
        const auto start = std::chrono::steady_clock::now();
        proc.sharedData->playHead.copyFrom (&head);
        proc.processBlock (buffer, midi);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (elapsed.count());

        if (blockSeconds.size() < blockSeconds.capacity())
            blockSeconds.push_back (elapsed.count());

        head.ppq += blockSize / sampleRate * 2.0;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double budget = bench_support::blockBudgetSeconds (blockSize, sampleRate);
    bench_support::reportBudgetFraction (state, budget);

    if (! blockSeconds.empty())
    {
        std::sort (blockSeconds.begin(), blockSeconds.end());
        const auto at = [&] (double q) { return blockSeconds[(size_t) (q * (double) (blockSeconds.size() - 1))]; };
        state.counters["median_of_budget"] = at (0.5) / budget;
        state.counters["p99_of_budget"] = at (0.99) / budget;
    }
}
} // namespace

BENCHMARK (BM_MainBlockPlayingClip)->UseManualTime()->Args ({ 512, 44100 })->Args ({ 128, 48000 })->Args ({ 64, 96000 });
