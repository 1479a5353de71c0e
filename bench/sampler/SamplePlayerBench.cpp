#include "effects/host/EffectsHost.h"
#include "sampler/SamplePlayer.h"
#include "core/BenchProcessor.h"
#include "plugin/MySharedData.h"
#include "support/Budget.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

using bench_support::p99;

// One player block through the framework entry: a looping pad at "Tempo" 1.5
// whose "Speed" moves every block (so the speed ramp is never flat), its
// envelope, an effects host with empty slots, and one start posted to the
// command queue from outside each block.
void BM_SamplePlayerLoopBlock (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    shared->sampleRate = sampleRate;
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setIsPlaying (true);
    shared->playHead.setPosition (position);

    SamplePlayer player;
    player.setPlayHead (&shared->playHead);
    player.prepareToPlay (sampleRate, blockSize);
    player.getEffectsHost()->addSlot();
    player.getEffectsHost()->addSlot();

    {
        const int length = (int) sampleRate * 8;
        const juce::ScopedLock sl (player.clip->lock);
        player.clip->buffer.setSize (2, length);
        player.clip->publishLength();
        juce::Random random (3);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                player.clip->buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    }

    player.shifter.setClip (&player.clip->buffer, player.clip.get());
    player.entranceType = 0;
    player.setLooping (true);
    player.getPlayerParameter (SamplePlayer::tempoIndex).setPlainValue (1.5f);
    player.getPlayerParameter (SamplePlayer::syncLockIndex).setPlainValue (0.0f);
    player.loopPoints[1]->setPlainValue (1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto& speed = player.getPlayerParameter (SamplePlayer::speedIndex);
    int blockIndex = 0;

    // Warm up: the first blocks take the audio thread and settle the voice.
    for (int i = 0; i < 8; ++i)
        player.processBlock (buffer, midi);

    for (auto _ : state)
    {
        speed.setPlainValue ((float) (blockIndex++ % 8));
        player.postCommand ({ SamplePlayer::Command::startNote, (blockIndex * 997) % 100000, 0, 1.0f, false });
        buffer.clear();
        player.processBlock (buffer, midi);
        benchmark::DoNotOptimize (player.node.getBuffer().getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, sampleRate));
}
} // namespace

BENCHMARK (BM_SamplePlayerLoopBlock)->Repetitions (15)->ReportAggregatesOnly (true)->ComputeStatistics ("p99", p99);
