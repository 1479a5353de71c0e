// A sample player built on the message thread, a shared play head at a chosen
// tempo, and a clip filled directly (no file, no loader).
#pragma once

#include "plugin/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace testing_support
{
class PlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (runOnMessageThread ([this] { player = std::make_unique<SamplePlayer>(); }));
        shared = player->sharedData;
        setHost (120.0, 44100.0);
    }

    void TearDown() override
    {
        runOnMessageThread ([this] { player.reset(); });
    }

    // 4/4 at bpm, at the start of a bar, playing.
    void setHost (double bpm, double rate, double ppq = 0.0)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm (bpm);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setPpqPosition (ppq);
        position.setIsPlaying (true);
        shared->playHead.setPosition (position);
        shared->sampleRate = rate;
    }

    // Gives the clip numSamples of a constant level, as a finished load would.
    void fillClip (int numSamples, float level = 0.5f)
    {
        const juce::ScopedLock sl (player->clip->lock);
        player->clip->buffer.setSize (2, numSamples);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (player->clip->buffer.getWritePointer (ch), level, numSamples);
    }

    void setLooping (bool on)
    {
        player->shifter.getParameter (BPMShifter::loopingIndex).setPlainValue (on ? 1.0f : 0.0f);
    }

    float plain (int index) const { return player->getPlayerParameter (index).getPlainValue(); }

    template <typename Fn>
    void onMessageThread (Fn&& fn)
    {
        ASSERT_TRUE (runOnMessageThread (std::forward<Fn> (fn)));
    }

    std::unique_ptr<SamplePlayer> player;
    std::shared_ptr<MySharedData> shared;
};
} // namespace testing_support
