#include "sampler/SamplePlayerFixture.h"

#include "plugin/Defaults.h"
#include "support/TreeDifferences.h"

namespace
{
juce::File samplesDir()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("state-samples");
}
} // namespace

class SamplePlayerStateTest : public SamplePlayerTest
{
protected:
    juce::ValueTree save (SamplePlayer& p)
    {
        juce::ValueTree tree ("SamplePlayer");
        testing_support::runOnMessageThread ([&] { p.saveExtraState (tree); });
        return tree;
    }

    void restore (SamplePlayer& p, const juce::ValueTree& tree)
    {
        p.loadExtraState (tree.createCopy());
        ASSERT_TRUE (waitUntilIdle (p));
        testing_support::drainMessageQueue();
    }

    // The player's whole state inside a container's tree, as the main processor keeps it.
    juce::ValueTree saveWhole (SamplePlayer& p)
    {
        juce::ValueTree parent ("Sampler0");
        testing_support::runOnMessageThread ([&] { p.saveStateInto (parent); });
        return parent;
    }

    // As the main processor restores a pad: from its own thread, the player's run
    // applies it; waits for that run, the clip and every notice they sent.
    void restoreWhole (SamplePlayer& p, const juce::ValueTree& parent)
    {
        p.loadStateFrom (parent.createCopy());

        auto applied = [&p]
        {
            bool done = false;
            testing_support::runOnMessageThread ([&] { done = p.meta.hasProperty ("dirty") && ! p.isBusyOrRestoring(); });
            return done;
        };

        ASSERT_TRUE (testing_support::waitFor (applied, 20000));
        ASSERT_TRUE (waitUntilIdle (p));
        settleNotifications();
    }
};

TEST_F (SamplePlayerStateTest, SavesEveryKeyOfTheChild)
{
    const auto tree = save (*player);
    const auto child = tree.getChildWithName ("samplePlayer");
    ASSERT_TRUE (child.isValid());

    for (auto* name : { "effectsChain", "Attack", "Decay", "Sustain", "Release", "AudioClip" })
        EXPECT_TRUE (child.getChildWithName (name).isValid()) << name;

    for (auto* key : { "playMode", "path", "fileToLoad", "loopPoint1", "loopPoint0", "entranceType",
                       "soloEntranceType", "tempoEntranceType" })
        EXPECT_TRUE (child.hasProperty (key)) << key;

    const double cues[] = { 0.0, 0.25, 0.5, 0.75, -1.0, -1.0, -1.0, -1.0 };

    for (int i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ ((double) child.getProperty ("playPoint" + juce::String (i)), cues[i]) << i;

    // Cues are written from the last down.
    auto indexOf = [&child] (const char* key)
    {
        for (int i = 0; i < child.getNumProperties(); ++i)
            if (child.getPropertyName (i).toString() == key)
                return i;

        return -1;
    };

    EXPECT_LT (indexOf ("playPoint7"), indexOf ("playPoint0"));
    EXPECT_LT (indexOf ("loopPoint1"), indexOf ("loopPoint0"));
}

TEST_F (SamplePlayerStateTest, MissingKeysTakeTheirDefaults)
{
    player->loopPoints[0]->setPlainValue (0.25f);
    player->loopPoints[1]->setPlainValue (0.75f);
    player->setCuePoint (1, 0.4f);
    param (SamplePlayer::recordIndex).setPlainValue (1.0f);
    player->soloEntranceType = true;

    restore (*player, juce::ValueTree ("SamplePlayer"));

    EXPECT_EQ (player->loopPoints[0]->getPlainValue(), 0.0f);
    EXPECT_EQ (player->loopPoints[1]->getPlainValue(), 0.0f);
    EXPECT_FLOAT_EQ (player->getCuePoint (1), 0.4f);
    EXPECT_EQ (param (SamplePlayer::recordIndex).getPlainValue(), 0.0f);
    EXPECT_FALSE (player->soloEntranceType.load());
    EXPECT_EQ (player->getClipLength(), 0);
}

TEST_F (SamplePlayerStateTest, LoopModeAtLoadStillEndsAsATrackForLongClips)
{
    const auto file = writeTestAudio (samplesDir().getChildFile ("long.wav"), 1, 70 * 44100, 44100.0);
    juce::ValueTree tree ("SamplePlayer");
    juce::ValueTree child ("samplePlayer");
    child.setProperty ("playMode", 0, nullptr);
    child.setProperty ("fileToLoad", file.getFullPathName(), nullptr);
    tree.appendChild (child, nullptr);

    restore (*player, tree);
    EXPECT_EQ (player->getClipLength(), 70 * 44100);
    EXPECT_EQ (player->playMode.load(), SamplePlayer::trackMode);
    EXPECT_FALSE (player->isLooping());
}

TEST_F (SamplePlayerStateTest, RoundTripIntoAFreshPlayer)
{
    const auto file = writeTestAudio (samplesDir().getChildFile ("round.wav"), 1, 2 * 44100, 44100.0);
    loadAndWait (*player, file);

    player->playMode = SamplePlayer::sampleMode;
    player->setCuePoint (5, 0.6f);
    player->loopPoints[0]->setPlainValue (0.125f);
    player->loopPoints[1]->setPlainValue (0.875f);
    player->entranceType = 0;
    const auto tree = save (*player);

    auto fresh = makePlayer (44100.0);
    restore (*fresh, tree);

    EXPECT_EQ (fresh->clip->getPath(), file.getFullPathName());
    EXPECT_EQ (fresh->getClipLength(), 2 * 44100);
    EXPECT_EQ (fresh->playMode.load(), SamplePlayer::sampleMode);
    EXPECT_FLOAT_EQ (fresh->getCuePoint (5), 0.6f);
    EXPECT_FLOAT_EQ (fresh->getCuePoint (1), 0.25f);
    EXPECT_FLOAT_EQ (fresh->loopPoints[0]->getPlainValue(), 0.125f);
    EXPECT_FLOAT_EQ (fresh->loopPoints[1]->getPlainValue(), 0.875f);
    EXPECT_EQ (fresh->entranceType.load(), 0);
    destroy (fresh);
}

TEST_F (SamplePlayerStateTest, AWholeStateLoadKeepsTheCuesItRestores)
{
    const auto file = writeTestAudio (samplesDir().getChildFile ("cues.wav"), 1, 2 * 44100, 44100.0);
    loadAndWait (*player, file);
    player->setCuePoint (2, 0.4f);
    player->setCuePoint (5, 0.6f);

    juce::MemoryBlock state;
    testing_support::runOnMessageThread ([&] { player->getStateInformation (state); });

    // Loading twice: the clear-cue buttons are in the state too, and their late
    // change notifications must not wipe the cues the load has just set.
    auto& fresh = player;
    player->setCuePoint (2, 0.1f);
    player->setCuePoint (5, 0.2f);

    for (int round = 0; round < 2; ++round)
    {
        testing_support::runOnMessageThread ([&] { fresh->setStateInformation (state.getData(), (int) state.getSize()); });
        // The load runs later on the player's load thread: wait until it has set the cues.
        ASSERT_TRUE (testing_support::waitFor ([&] { return fresh->getCuePoint (5) == 0.6f; }, 20000)) << "round " << round;
        ASSERT_TRUE (testing_support::waitFor ([&] { return ! fresh->isBusyOrRestoring(); }, 20000));
        ASSERT_TRUE (waitUntilIdle (*fresh));
        ASSERT_TRUE (testing_support::waitFor ([] { return ! ParameterNotifier::isPending(); }, 5000));
        testing_support::drainMessageQueue();

        EXPECT_FLOAT_EQ (fresh->getCuePoint (2), 0.4f) << "round " << round;
        EXPECT_FLOAT_EQ (fresh->getCuePoint (5), 0.6f) << "round " << round;
    }
}

TEST_F (SamplePlayerStateTest, RecordingWithoutAFileIsWrittenInsideTheMediaFolder)
{
    fillClip (4410);
    auto tree = save (*player);
    const auto expected = apiMediaDir.getChildFile ("-1").getChildFile ("User").getChildFile ("untitled.wav");
    EXPECT_TRUE (expected.existsAsFile());
    EXPECT_EQ (tree.getChildWithName ("samplePlayer").getProperty ("fileToLoad").toString(), expected.getFullPathName());

    // Names from a preset never leave the folder.
    destroy (player);
    player = makePlayer (44100.0);
    fillClip (4410);
    player->meta.setProperty ("pack", "../../x", nullptr);
    player->meta.setProperty ("title", "a/b", nullptr);
    tree = save (*player);
    const juce::File written (tree.getChildWithName ("samplePlayer").getProperty ("fileToLoad").toString());
    EXPECT_TRUE (written.existsAsFile());
    EXPECT_TRUE (written.isAChildOf (apiMediaDir)) << written.getFullPathName();
}

// A pad's speed, pitch and rate come back as saved with "Sync Lock" on and
// "Resync" off (as scrubbing leaves it): the play mode that the load applies
// last must not resync the pad over them, neither during the load nor when the
// notices of the loaded values arrive after it.
TEST_F (SamplePlayerStateTest, ARestoreKeepsTheSpeedPitchAndRateItRestores)
{
    const auto saved = saveWhole (*player);
    auto tree = saved.getChildWithName ("SamplePlayer");
    ASSERT_EQ ((double) tree.getChildWithName ("SyncLock")["value"], 1.0);
    ASSERT_EQ ((double) tree.getChildWithName ("Resync")["value"], 0.0);

    const std::pair<const char*, double> stored[] = { { "Speed", 5.0 }, { "PitchSemis", -3.0 }, { "Freq", 1.5 } };

    for (const auto& [id, value] : stored)
    {
        auto child = tree.getChildWithName (id);
        ASSERT_TRUE (child.isValid()) << id;
        child.setProperty ("value", value, nullptr);
    }

    auto fresh = makePlayer (44100.0);
    restoreWhole (*fresh, saved);

    EXPECT_EQ (fresh->getPlayerParameter (SamplePlayer::speedIndex).getPlainValue(), 5.0f);
    EXPECT_EQ (fresh->getPlayerParameter (SamplePlayer::pitchIndex).getPlainValue(), -3.0f);
    EXPECT_EQ (fresh->getPlayerParameter (SamplePlayer::freqIndex).getPlainValue(), 1.5f);
    EXPECT_EQ (fresh->getPlayerParameter (SamplePlayer::resyncIndex).getPlainValue(), 0.0f);
    destroy (fresh);
}

// A new pad's state restored into another new pad and saved again is the same
// state, "Resync" and the envelope's ranges included.
TEST_F (SamplePlayerStateTest, ANewPadsStateReadsBackTheSameAfterARestore)
{
    const auto first = saveWhole (*player);
    auto fresh = makePlayer (44100.0);
    restoreWhole (*fresh, first);
    const auto diff = testing_support::treeDifferences (first, saveWhole (*fresh));
    EXPECT_TRUE (diff.isEmpty()) << diff.joinIntoString ("\n");
    destroy (fresh);
}
