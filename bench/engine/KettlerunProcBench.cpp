#include "engine/KettlerunProc.h"
#include "sampler/SamplePlayer.h"
#include "core/BenchProcessor.h"
#include "support/Budget.h"
#include "plugin/MySharedData.h"

#include <chrono>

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

// Gives a pad a clip of noise, as a finished load leaves it.
void fillPad (SamplePlayer& player, int length, int seed)
{
    {
        const juce::ScopedLock sl (player.clip->lock);
        player.clip->buffer.setSize (2, length);
        player.clip->publishLength();
        juce::Random random (seed);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                player.clip->buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
    }

    player.shifter.setClip (&player.clip->buffer, player.clip.get());
}

// The main processor's block while the host plays with all six pads sounding:
// pads 0 and 1 loop at a speed ratio of 1.5, the clip retriggers drum pads 2..5
// on every beat; equalisers at defaults, empty slots, the analysis thread
// running. Arguments: block size, sample rate.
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

    const int bar = proc.sharedData->getSamplesPerBar();

    for (int pad = 0; pad < KettlerunProc::numPads; ++pad)
        fillPad (*proc.players[pad], pad < 2 ? 2 * bar : bar / 3, pad + 1);

    for (int pad = 0; pad < 2; ++pad)
    {
        auto& loop = *proc.players[pad];
        loop.entranceType = 0;
        loop.setLooping (true);
        loop.getPlayerParameter (SamplePlayer::tempoIndex).setPlainValue (1.5f);
        loop.getPlayerParameter (SamplePlayer::syncLockIndex).setPlainValue (0.0f);
        loop.loopPoints[1]->setPlainValue (1.0f);
        loop.startNote (0, 1.0f);
    }

    for (int note = KettlerunProc::firstPadNote + 2; note < KettlerunProc::firstPadNote + KettlerunProc::numPads; ++note)
        for (int beat = 0; beat < 4; ++beat)
            proc.beatClip.getRow (note)->addNote ((float) beat, 0.125f, 0.8f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    bench_support::BlockTimes blockSeconds (1 << 20);

    auto runBlock = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);

        midi.clear();
        const auto start = std::chrono::steady_clock::now();
        proc.sharedData->playHead.copyFrom (&head);
        proc.processBlock (buffer, midi);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        head.ppq += blockSize / sampleRate * 2.0;
        return elapsed.count();
    };

    // One bar, so that every pad has started and the clip has been round once.
    for (int i = 0; i <= bar / blockSize; ++i)
        runBlock();

    int sounding = 0;

    for (auto* player : proc.players)
        sounding += player->voiceActive.load() ? 1 : 0;

    state.counters["pads_sounding"] = sounding;

    for (auto _ : state)
    {
        const auto seconds = runBlock();
        state.SetIterationTime (seconds);

        blockSeconds.add (seconds);

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double budget = bench_support::blockBudgetSeconds (blockSize, sampleRate);
    bench_support::reportBudgetFraction (state, budget);
    blockSeconds.report (state, budget);
}
} // namespace

BENCHMARK (BM_MainBlockPlayingClip)->UseManualTime()->Args ({ 512, 44100 })->Args ({ 128, 48000 })->Args ({ 64, 96000 });
