#include "sampler/SamplePlayerFixture.h"

#include "sampler/LoopRecordHelper.h"
#include "support/AllocationCounter.h"
#include "support/AudioBuffers.h"
#include "web/support/ClientTestSupport.h"

using namespace testing_support;

namespace
{
// 120 BPM, 4/4, 44.1 kHz.
constexpr int bar = 88200;
constexpr int blockSize = 512;

class PlayerRecording : public SamplePlayerTest
{
protected:
    // Starts a recording as a press on an empty pad does: the clip is prepared on the
    // message thread, then the block step starts it.
    void startRecording (bool looping)
    {
        setLooping (looping);
        onMessageThread ([&] { player->prepareRecording(); });
        player->startRecording();
    }

    // A fixed "Tempo": with "Sync Lock" on, a tempo change makes the player sync to the
    // host on the message thread, which sets its own tempo and moves the position.
    void setFixedTempo (float tempo)
    {
        param (SamplePlayer::syncLockIndex).setPlainValue (0.0f);
        player->shifter.getParameter (BPMShifter::tempoIndex).setPlainValue (tempo);
        settleNotifications();
    }

    void writeBlocks (int count, float level = 0.25f)
    {
        for (int i = 0; i < count; ++i)
        {
            auto input = makeBuffer (2, blockSize, [level] (int, int) { return level; });
            player->recordBlock (input);
        }
    }

    float clipSample (int channel, int index)
    {
        const juce::ScopedLock sl (player->clip->lock);
        return player->clip->buffer.getSample (channel, index);
    }
};
} // namespace

TEST_F (PlayerRecording, PreparingEmptiesTheClipToOneSilentBar)
{
    fillClip (1000);
    player->getPlayerParameter (SamplePlayer::tempoIndex).setPlainValue (1.5f);
    onMessageThread ([&] { player->prepareRecording(); });

    EXPECT_EQ (player->getClipLength(), bar);
    EXPECT_EQ (clipSample (0, 10), 0.0f);
    EXPECT_FLOAT_EQ (plain (SamplePlayer::tempoIndex), 1.0f);
    EXPECT_FLOAT_EQ (plain (SamplePlayer::syncedLengthIndex), 1.0f);
    EXPECT_FALSE (player->recording.load());  // it starts in the next block
}

TEST_F (PlayerRecording, SyncedLengthCountsStartedBarsAndTheClipGrowsABarAtATime)
{
    startRecording (false);
    ASSERT_TRUE (player->recording.load());
    EXPECT_EQ (player->recordStartOffset, 0);

    // Three and a half bars: the fourth bar has begun.
    const int blocks = (7 * bar / 2) / blockSize;
    writeBlocks (blocks);

    EXPECT_EQ (plain (SamplePlayer::syncedLengthIndex), 4.0f);
    EXPECT_EQ (player->getClipLength(), 4 * bar);
    EXPECT_FLOAT_EQ (clipSample (1, blocks * blockSize - 1), 0.25f);
    EXPECT_EQ (clipSample (1, blocks * blockSize), 0.0f);
}

TEST_F (PlayerRecording, AOneShotRecordingStopsAtOnceAndIsCutToItsLength)
{
    startRecording (false);
    writeBlocks (3);

    player->requestRecordStop();

    EXPECT_FALSE (player->recording.load());
    EXPECT_EQ (player->getClipLength(), 3 * blockSize);
    EXPECT_FLOAT_EQ (clipSample (0, 3 * blockSize - 1), 0.25f);
}

TEST_F (PlayerRecording, ALoopRecordingStartsOneBlockEarlierInTheBar)
{
    shared->blockSize = blockSize;
    startRecording (true);

    // At the bar start the press was heard one block before it.
    EXPECT_EQ (player->recordStartOffset, bar - blockSize);
    EXPECT_TRUE (player->voiceActive.load());
    EXPECT_TRUE (player->loopRunning.load());
}

TEST_F (PlayerRecording, AnArmedLoopStopWaitsForASixteenthBarPastTheStart)
{
    startRecording (true);
    player->recordStartOffset = 0;

    player->requestRecordStop();
    EXPECT_TRUE (player->recording.load());
    EXPECT_TRUE (player->recordArmed.load());
    EXPECT_EQ (player->launchState.load(), (int) SamplePlayer::armedState);

    // The mark lies at 5512.5 samples; a block covers 512.
    for (const auto barPos : { 0.0, 1000.0, 5000.0, 5512.0 })
    {
        player->checkArmedStop (barPos, blockSize, bar);
        EXPECT_TRUE (player->recording.load()) << barPos;
    }

    player->checkArmedStop (5600.0, blockSize, bar);
    EXPECT_FALSE (player->recording.load());
}

TEST_F (PlayerRecording, ALoopRecordingBecomesOneFadedBarOnTheRecordThread)
{
    setHost (44100.0, 120.0, true);
    startRecording (true);
    player->recordStartOffset = 0;
    fillClip (2 * bar, 1.0f);
    player->shifter.startPosition = 1.25f * bar;  // stopped a quarter bar into the second bar

    onMessageThread ([&] { player->finishRecording(); });

    EXPECT_EQ (player->recordHelper->getThreadName(), "Record helper thread");
    EXPECT_FLOAT_EQ (player->loopPoints[0]->getPlainValue(), 0.25f);
    EXPECT_FLOAT_EQ (player->loopPoints[1]->getPlainValue(), 0.25f);

    // The pass trims the clip; its change message starts the loop on the message thread.
    ASSERT_TRUE (waitFor ([&] { return player->playMode.load() == SamplePlayer::loopMode
                                       && ! player->recordHelper->isThreadRunning()
                                       && player->getClipLength() == bar; }, 5000));
    drainMessageQueue();

    EXPECT_FLOAT_EQ (clipSample (0, 0), 1.0f);  // silent first sample plus the tail's first
    EXPECT_FLOAT_EQ (clipSample (0, 1378), 1378.0f / 2756.0f + 1.0f);  // faded start plus the folded tail
    EXPECT_FLOAT_EQ (clipSample (0, 2756), 1.0f + 1.0f);
    EXPECT_FLOAT_EQ (clipSample (0, bar / 2), 1.0f);
    EXPECT_FALSE (player->recordArmed.load());
    EXPECT_EQ (plain (SamplePlayer::syncedLengthIndex), 1.0f);
    EXPECT_TRUE (player->isLooping());
}

TEST_F (PlayerRecording, ASecondLoopFinishDuringAPassRunsAfterIt)
{
    setHost (44100.0, 120.0, true);
    fillClip (3 * bar, 1.0f);
    player->recordStartOffset = 0;
    runBlock(); // this thread is now the player's audio thread

    {
        // The first pass waits for the clip's lock, so the second finish arrives while it runs.
        const juce::ScopedLock sl (player->clip->lock);
        player->shifter.startPosition = 2.5f * bar;
        player->recordHelper->finishLoop (2 * bar);
        ASSERT_TRUE (player->recordHelper->isThreadRunning());
        player->shifter.startPosition = 1.25f * bar;
        player->recordHelper->finishLoop (bar);
        EXPECT_FALSE (player->isPlaying()); // a waiting pass keeps the pad quiet too
    }

    // The blocks start the waiting pass once the first is over.
    ASSERT_TRUE (waitFor ([&]
    {
        runBlock();
        return ! player->recordHelper->isThreadRunning() && ! player->recordHelper->hasPendingPass();
    }, 5000));

    EXPECT_EQ (player->recordHelper->loopLength, bar);
    EXPECT_EQ (player->recordHelper->loopEnd, (int) (1.25f * bar));
    EXPECT_EQ (player->getClipLength(), bar);
}

TEST_F (PlayerRecording, StackWhileRecordingWaitsForTheRecordingToEnd)
{
    startRecording (false);
    writeBlocks (2);

    player->setStacking (true);
    EXPECT_FALSE (player->stacking.load());
    EXPECT_TRUE (player->stackPending.load());

    player->requestRecordStop();
    EXPECT_FALSE (player->recording.load());
    EXPECT_TRUE (player->stacking.load());
    EXPECT_FALSE (player->stackPending.load());
    EXPECT_EQ (plain (SamplePlayer::recordIndex), 1.0f);
    EXPECT_EQ (plain (SamplePlayer::stackIndex), 1.0f);
}

// Layering onto an empty pad gives it a bar of silence out of the room its clip
// keeps while empty: starting it and its first block allocate nothing, whether
// the pad never held audio or was cleared.
TEST_F (PlayerRecording, LayeringAnEmptyPadAllocatesNothingOnTheAudioThread)
{
    setLooping (true);

    for (const bool cleared : { false, true })
    {
        SCOPED_TRACE (cleared ? "cleared pad" : "fresh pad");

        if (cleared)
        {
            fillClip (1000);
            onMessageThread ([&] { player->clearSample(); });
        }

        ASSERT_EQ (player->getClipLength(), 0);
        auto input = makeBuffer (2, blockSize, [] (int, int) { return 0.25f; });
        std::size_t allocations = 0;

        {
            ScopedAllocationCounter counter (true);
            player->setStacking (true);
            player->recordBlock (input);
            allocations = counter.allocations();
        }

        EXPECT_EQ (allocations, 0u);
        EXPECT_TRUE (player->stacking.load());
        EXPECT_EQ (player->getClipLength(), bar);

        // Silence but for the block just layered in.
        int written = 0;

        for (int i = 0; i < bar; ++i)
            written += clipSample (0, i) != 0.0f ? 1 : 0;

        EXPECT_GT (written, 0);
        EXPECT_LE (written, blockSize);

        player->setStacking (false);
        settleNotifications();
    }
}

// A bar that outgrew the room (the tempo slowed since the player was prepared)
// is given on the message thread; the layering starts at once all the same.
TEST_F (PlayerRecording, LayeringAnEmptyPadAtASlowerTempoGetsItsLongerBar)
{
    setLooping (true);
    setHost (44100.0, 60.0, true);
    ASSERT_EQ (player->getClipLength(), 0);

    player->setStacking (true);
    EXPECT_TRUE (player->stacking.load());
    ASSERT_TRUE (waitFor ([&] { return player->getClipLength() == 2 * bar; }));
    EXPECT_EQ (clipSample (0, 2 * bar - 1), 0.0f);

    // The room now holds the longer bar: a cleared pad layers again without allocating.
    player->setStacking (false);
    onMessageThread ([&] { player->clearSample(); });
    std::size_t allocations = 0;

    {
        ScopedAllocationCounter counter (true);
        player->setStacking (true);
        allocations = counter.allocations();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (player->getClipLength(), 2 * bar);
}

TEST_F (PlayerRecording, LayeringAtHalfTempoWritesHalfABlockOfInterpolatedInput)
{
    fillClip (bar, 0.0f);
    setLooping (true);
    setFixedTempo (0.5f);
    player->setStacking (true);
    settleNotifications();
    player->shifter.startPosition = 1000.0f;
    ASSERT_TRUE (player->stacking.load());

    auto input = makeBuffer (2, blockSize, [] (int, int i) { return (float) i / blockSize; });
    player->recordBlock (input);

    EXPECT_FLOAT_EQ (player->shifter.startPosition, 1000.0f + blockSize / 2);

    for (int g : { 0, 1, 100, 255 })
    {
        const auto fade = juce::jmin (1.0f, 0.001f * (float) (g + 1));
        EXPECT_NEAR (clipSample (0, 1000 + g), (float) (2 * g) / blockSize * fade, 1e-6f) << g;
    }

    EXPECT_EQ (clipSample (0, 1000 + blockSize / 2), 0.0f);  // untouched past what the block covers
    EXPECT_EQ (input.getMagnitude (0, blockSize), 0.0f);      // the input is used up
}

TEST_F (PlayerRecording, LayeringWritesEachClipSampleOnceAtAnyTempo)
{
    // Decay 1 adds the input onto the clip: a sample written twice would read 2, a
    // skipped one 0.
    param (SamplePlayer::stackDecayIndex).setPlainValue (100.0f);
    setLooping (true);

    for (const auto tempo : { 0.5f, 0.75f, 0.3f, 1.37f, 2.0f })
    {
        SCOPED_TRACE (tempo);
        fillClip (bar, 0.0f);
        setFixedTempo (tempo);
        player->setStacking (true);
        settleNotifications();
        player->shifter.startPosition = 1000.25f;
        player->stackFade = 1.0f;

        writeBlocks (20, 1.0f);

        const auto first = 1001;
        const auto end = (int) std::ceil (player->shifter.startPosition);
        EXPECT_NEAR (end - first, 20.0 * blockSize * tempo, 1.0);
        EXPECT_EQ (clipSample (0, first - 1), 0.0f);
        EXPECT_EQ (clipSample (0, end), 0.0f);

        int wrong = 0;

        for (int i = first; i < end; ++i)
            wrong += clipSample (1, i) != 1.0f ? 1 : 0;

        EXPECT_EQ (wrong, 0);
    }
}

TEST_F (PlayerRecording, LayeringEndedInABlockLeavesTheFadeWhereItGot)
{
    fillClip (bar, 0.5f);
    setLooping (true);
    setFixedTempo (1.0f);
    player->stackFade = 1.0f;  // a full fade-in
    player->stacking = false;

    writeBlocks (1);
    EXPECT_NEAR (player->stackFade, 0.488f, 1e-4f);

    // Decay 1 with layering over: the clip keeps its content under the faded input.
    EXPECT_NEAR (clipSample (0, 0), 0.25f * (1.0f - 0.001f) + 0.5f, 1e-5f);
}

TEST_F (PlayerRecording, DestroyingThePlayerWaitsForTheRecordThread)
{
    setHost (44100.0, 120.0, true);
    startRecording (true);
    fillClip (3 * bar, 1.0f);
    player->recordStartOffset = 0;
    player->shifter.startPosition = 2.5f * bar;

    onMessageThread ([&]
    {
        player->finishRecording();
        player.reset();
    });

    for (const auto& name : threadNames())
        EXPECT_FALSE (name.startsWith ("Record helper")) << name;
}
