// A sample player prepared at a given rate with the shared play head, and ways
// to fill its clip without a file or from one.
#pragma once

#include "core/ParameterNotifier.h"

#include "plugin/SharedDataFixture.h"

#include "sampler/SamplePlayer.h"
#include "support/AudioBuffers.h"
#include "support/TestHelpers.h"

#include <functional>
#include <memory>

// A small file of a steady pattern: FLAC for ".flac", else WAV; optional metadata
// (a "smpl" loop among them).
inline juce::File writeTestAudio (const juce::File& file, int channels, int length, double rate,
                                  const juce::StringPairArray& tags = {})
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    auto& format = file.hasFileExtension ("flac") ? static_cast<juce::AudioFormat&> (flac) : wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) channels, 16, tags, 0));
    stream.release();
    const auto audio = testing_support::makeBuffer (channels, length, [] (int, int i) { return 0.1f * (float) (i % 4); });
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    return file;
}

class SamplePlayerTest : public SharedDataTest
{
protected:
    static constexpr int blockSize = 512;

    void SetUp() override
    {
        SharedDataTest::SetUp();

        if (IsSkipped())
            return;

        shared = makeShared();
        setHost (44100.0, 120.0, true);
        player = makePlayer (44100.0);
        // Its set-up changes reach the parameter listeners on the message thread, on the
        // notifier's next tick: let them all arrive before the test's blocks, or a late
        // one stops the voice or clears a cue mid-test.
        settleNotifications();
    }

    static void settleNotifications()
    {
        testing_support::waitFor ([] { return ! ParameterNotifier::isPending(); }, 5000);
        testing_support::drainMessageQueue();
    }

    void TearDown() override
    {
        destroy (player);
        testing_support::drainMessageQueue();
    }

    std::unique_ptr<SamplePlayer> makePlayer (double rate)
    {
        std::unique_ptr<SamplePlayer> p;
        testing_support::runOnMessageThread ([&] { p = std::make_unique<SamplePlayer>(); });
        p->setPlayHead (&shared->playHead);
        p->prepareToPlay (rate, blockSize);
        settleNotifications();
        return p;
    }

    static void destroy (std::unique_ptr<SamplePlayer>& p)
    {
        if (p != nullptr)
            testing_support::runOnMessageThread ([&] { p.reset(); });
    }

    void setHost (double rate, double bpm, bool playing, double ppq = 0.0)
    {
        shared->sampleRate = rate;
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm (bpm);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setPpqPosition (ppq);
        position.setIsPlaying (playing);
        shared->playHead.setPosition (position);
    }

    // Puts audio straight into the clip, as a finished load leaves it.
    void fillClip (SamplePlayer& p, int length, const std::function<float (int, int)>& value)
    {
        {
            const juce::ScopedLock sl (p.clip->lock);
            p.clip->buffer = testing_support::makeBuffer (2, length, value);
            p.clip->publishLength();
        }

        p.shifter.setClip (&p.clip->buffer, p.clip.get());
    }

    void fillClip (int length, float level = 0.5f)
    {
        fillClip (*player, length, [level] (int, int) { return level; });
    }

    void fillClip (int length, const std::function<float (int, int)>& value) { fillClip (*player, length, value); }

    // One block through the framework entry; returns the node's output.
    juce::AudioBuffer<float> runBlock (SamplePlayer& p, int n = blockSize, float input = 0.0f)
    {
        juce::AudioBuffer<float> block (2, n);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), input, n);

        juce::MidiBuffer midi;
        p.processBlock (block, midi);
        lastBlock.makeCopyOf (block);

        juce::AudioBuffer<float> out;
        out.makeCopyOf (p.node.getBuffer());
        return out;
    }

    juce::AudioBuffer<float> runBlock (int n = blockSize) { return runBlock (*player, n); }

    static bool waitUntilIdle (SamplePlayer& p)
    {
        return testing_support::waitFor ([&p] { return ! p.clip->loading.load() && ! p.clip->isThreadRunning(); },
                                         20000);
    }

    // Loads on the message thread and waits for the read and the loaded-clip handling.
    static void loadAndWait (SamplePlayer& p, const juce::File& file)
    {
        testing_support::runOnMessageThread ([&] { p.loadFile (file.getFullPathName()); });
        ASSERT_TRUE (waitUntilIdle (p));
        settleNotifications();
    }

    MidiParam& param (int index) { return player->getPlayerParameter (index); }
    float plain (int index) const { return player->getPlayerParameter (index).getPlainValue(); }

    // Only the loop switch, without what the player does when it changes.
    void setLooping (bool on)
    {
        player->shifter.getParameter (BPMShifter::loopingIndex).setPlainValue (on ? 1.0f : 0.0f);
        settleNotifications();
    }

    template <typename Fn>
    void onMessageThread (Fn&& fn)
    {
        ASSERT_TRUE (testing_support::runOnMessageThread (std::forward<Fn> (fn)));
        settleNotifications();
    }

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<SamplePlayer> player;
    juce::AudioBuffer<float> lastBlock;
};
