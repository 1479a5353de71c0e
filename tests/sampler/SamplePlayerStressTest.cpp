/*
 * Puts one sample player under use from several threads, then pins down two rules of its audio
 * block: steady blocks allocate nothing, and changes asked for on the message thread reach the
 * voice in the next block. The first test shares the player between three threads, which a single
 * flag ends and which are joined before the player is destroyed. The other two drive the blocks
 * from the test's own thread, so each step can be checked between one block and the next.
 */
#include "sampler/SamplePlayerFixture.h"

#include "support/AllocationCounter.h"
#include "web/support/ClientTestSupport.h"

#include <atomic>
#include <thread>

// Audio on one thread, note starts from an analysis-like thread, loads, presses and
// queries on the message thread: nothing crashes and every sample stays finite.
TEST_F (SamplePlayerTest, StartsLoadsAndClearsWhileTheAudioRuns)
{
    const auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("stress");
    // The two lengths differ, so a load that replaces the other file also changes the clip's
    // length under the running voice.
    const juce::File files[] = { writeTestAudio (dir.getChildFile ("a.wav"), 2, 30000, 44100.0), writeTestAudio (dir.getChildFile ("b.wav"), 2, 60000, 44100.0) };

    std::atomic<bool> running { true };
    std::atomic<bool> badSample { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        while (running.load())
        {
            block.clear();
            player->processBlock (block, midi);
            // The sound is read from the node's buffer because the player leaves it there and not
            // in the block it was given.
            const auto& out = player->node.getBuffer();

            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    if (! std::isfinite (out.getSample (ch, i)) || std::abs (out.getSample (ch, i)) > 8.0f)
                        badSample = true;

            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    std::thread notes ([&]
    {
        for (int i = 0; running.load(); ++i)
        {
            // Every sixth pass starts at the first cue (-1). The other even passes start at up to
            // 18000, inside even the shorter file: pass 2 gives 2000, pass 20 gives 0. Odd passes
            // release.
            if (i % 2 == 0)
                player->startNote (i % 3 == 0 ? -1 : 1000 * (i % 20), 0.8f);
            else
                player->releaseEnvelope();

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    const auto end = juce::Time::getMillisecondCounter() + 10000;

    for (int round = 0; juce::Time::getMillisecondCounter() < end; ++round)
    {
        testing_support::runOnMessageThread ([&]
        {
            player->isPlaying();
            player->getPlayProgress();

            // The cases shift with the round: loads come in rounds 0, 5, 10 and so alternate
            // between the two files, launch alternates between release and press, and looping is
            // switched on in one of three of its turns (rounds 9, 24).
            switch (round % 5)
            {
                case 0: player->loadFile (files[round % 2].getFullPathName()); break;
                case 1: player->getPlayerParameter (SamplePlayer::recordIndex).setNormalisedValue (1.0f, false, 0.0); break;
                case 2: player->getPlayerParameter (SamplePlayer::launchIndex).setNormalisedValue ((float) (round % 2), false, 0.0); break;
                case 3: player->clearSample(); break;
                default: player->setLooping (round % 3 == 0); break;
            }
        });

        juce::Thread::sleep (20);
    }

    // Both loops poll this flag, so it has to fall before the joins, and the joins have to come
    // before the player is reset below.
    running = false;
    audio.join();
    notes.join();

    EXPECT_FALSE (badSample.load());
    // With at least half a millisecond between blocks, ten seconds hold at most 20000. The low
    // bound of 100 only shows that audio kept running on a slow machine.
    EXPECT_GT (blocks.load(), 100);

    // Destroyed in the middle of a load, the player leaves none of its threads behind.
    testing_support::runOnMessageThread ([&]
    {
        player->clearSample();
        player->loadFile (files[1].getFullPathName());
        player.reset();
    });

    const auto ownThreadsGone = []
    {
        for (const auto& name : testing_support::threadNames())
            if (name.startsWith ("Clip Loader") || name.startsWith ("Record helper"))
                return false;

        return true;
    };

    EXPECT_TRUE (testing_support::waitFor (ownThreadsGone)) << testing_support::threadNames().joinIntoString (", ");
}

TEST_F (SamplePlayerTest, SteadyBlocksAllocateNothing)
{
    fillClip (200000, [] (int, int i) { return 0.001f * (float) (i % 400); });
    player->setLooping (true);
    player->entranceType = 0;
    param (SamplePlayer::tempoIndex).setPlainValue (1.5f);

    // These blocks run before the counting, so whatever the player sets up on first use is not
    // charged to the steady state.
    for (int i = 0; i < 20; ++i)
        runBlock();

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;

    for (int i = 0; i < 50; ++i)
    {
        param (SamplePlayer::speedIndex).setPlainValue ((float) (i % 5));
        player->postCommand ({ SamplePlayer::Command::startNote, 1000 * i, 0, 1.0f, false });
        block.clear();

        // Built after the parameter change and the posted command, so the count covers the block
        // that handles them and not the calls that made them.
        const testing_support::ScopedAllocationCounter counter;
        player->processBlock (block, midi);
        allocations += counter.allocations();
    }

    EXPECT_EQ (allocations, 0u);
}

// What the message thread asks of the voice is done by the next block, not by the
// message thread itself, so a block never sees the voice change under it.
TEST_F (SamplePlayerTest, MessageThreadVoiceChangesWaitForTheNextBlock)
{
    fillClip (100000);
    runBlock(); // this thread is now the player's audio thread
    player->startNote (20000, 1.0f);
    runBlock();
    ASSERT_TRUE (player->voiceActive.load());

    // A resync from the message thread restarts the voice where the sync target points.
    param (SamplePlayer::syncLockIndex).setPlainValue (0.0f);
    player->shifter.syncTargetPosition = 5000.0f;
    onMessageThread ([&] { player->resyncPosition(); });
    // The resync has returned, yet the voice still has its old start. Only the block that follows
    // moves it to 5000.
    EXPECT_FLOAT_EQ (player->shifter.startPosition, 20000.0f);
    runBlock();
    EXPECT_FLOAT_EQ (player->shifter.startPosition, 5000.0f);

    onMessageThread ([&] { player->clearSample(); });
    EXPECT_TRUE (player->voiceActive.load());
    // The clip is empty at once while the voice still counts as active, so the next block has to
    // cope with a voice that has no audio left.
    EXPECT_EQ (player->getClipLength(), 0);
    runBlock();
    EXPECT_FALSE (player->voiceActive.load());
    EXPECT_FALSE (player->loopRunning.load());
    EXPECT_FALSE (player->shifter.envelope.isActive());
    EXPECT_FLOAT_EQ (player->shifter.position, -1.0f);
    EXPECT_FALSE (player->isPlaying());
}
