#include "sampler/SamplePlayerFixture.h"

#include "plugin/Defaults.h"
#include "support/TreeDifferences.h"

#include <array>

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

// The strip's values are saved with the player's own tree; the load of the
// "samplePlayer" child must not put them back to their defaults afterwards.
TEST_F (SamplePlayerStateTest, AWholeStateBringsBackTheStripsVolumePanMuteAndSolo)
{
    struct Strip
    {
        float volume, pan, mute, solo;
    };

    for (const auto strip : { Strip { -12.0f, 30.0f, 1.0f, 1.0f }, Strip { 4.5f, -80.0f, 0.0f, 1.0f }, Strip { -80.0f, 0.3f, 1.0f, 0.0f } })
    {
        SCOPED_TRACE (juce::String (strip.volume) + " dB, pan " + juce::String (strip.pan));
        auto& node = player->node;
        node.volume.setPlainValue (strip.volume);
        node.pan.setPlainValue (strip.pan);
        node.mute.setPlainValue (strip.mute);
        node.solo.setPlainValue (strip.solo);
        node.updateGains();
        const std::array<float, 2> gains { node.gainRamps[0].target, node.gainRamps[1].target };

        const auto first = saveWhole (*player);
        auto fresh = makePlayer (44100.0);
        restoreWhole (*fresh, first);

        auto& restored = fresh->node;
        EXPECT_FLOAT_EQ (restored.volume.getPlainValue(), strip.volume);
        EXPECT_NEAR (restored.pan.getPlainValue(), strip.pan, 1.0e-4f);
        EXPECT_EQ (restored.mute.getPlainValue(), strip.mute);
        EXPECT_EQ (restored.solo.getPlainValue(), strip.solo);

        restored.updateGains();
        EXPECT_FLOAT_EQ (restored.gainRamps[0].target, gains[0]);
        EXPECT_FLOAT_EQ (restored.gainRamps[1].target, gains[1]);

        const auto diff = testing_support::treeDifferences (first, saveWhole (*fresh));
        EXPECT_TRUE (diff.isEmpty()) << diff.joinIntoString ("\n");
        destroy (fresh);
    }
}

// A child that holds node values of its own still sets them; what it lacks
// keeps what the player's tree gave.
TEST_F (SamplePlayerStateTest, NodeValuesInsideTheChildOverrideOnlyThemselves)
{
    player->node.volume.setPlainValue (-6.0f);
    player->node.mute.setPlainValue (1.0f);
    auto parent = saveWhole (*player);
    auto child = parent.getChildWithName ("SamplePlayer").getChildWithName ("samplePlayer");
    juce::ValueTree pan ("Pan");
    pan.setProperty ("value", -50.0, nullptr);
    child.appendChild (pan, nullptr);

    auto fresh = makePlayer (44100.0);
    restoreWhole (*fresh, parent);
    EXPECT_FLOAT_EQ (fresh->node.volume.getPlainValue(), -6.0f);
    EXPECT_EQ (fresh->node.mute.getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (fresh->node.pan.getPlainValue(), -50.0f);
    destroy (fresh);
}

// A pad whose file cannot be loaded when its state is restored (the file is
// missing, or the clip would pass its length limit at this rate) keeps naming
// the file, and what the state said about it, in the next save; once the
// file can be loaded again, that second save loads and plays it.
TEST_F (SamplePlayerStateTest, AFileThePadCannotLoadStaysInTheNextSaveUntilItLoadsAgain)
{
    // 8 kHz mono, 1.5 M samples: within the limit at its own rate, 36 M samples
    // (beyond 2^25) at 192 kHz.
    constexpr double fileRate = 8000.0;
    constexpr int longLength = 1500000;

    struct Case
    {
        const char* name;
        double loadRate, restoreRate;
        int length;
        bool moveAway;
        AudioClip::Unloaded reason;
    };

    const Case cases[] = {
        { "missing", 44100.0, 44100.0, 2 * 44100, true, AudioClip::Unloaded::missing },
        { "beyond the limit", fileRate, 192000.0, longLength, false, AudioClip::Unloaded::refused },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeTestAudio (samplesDir().getChildFile (juce::String (c.name).replace (" ", "-") + ".wav"), 1, c.length,
                                          c.moveAway ? c.loadRate : fileRate);
        const auto away = file.getSiblingFile ("away.wav");

        auto source = makePlayer (c.loadRate);
        loadAndWait (*source, file);
        ASSERT_GT (source->getClipLength(), 0);
        source->setCuePoint (3, 0.8f);
        source->loopPoints[0]->setPlainValue (0.25f);
        const auto first = saveWhole (*source);
        destroy (source);

        if (c.moveAway)
            ASSERT_TRUE (file.moveFileTo (away));

        auto pad = makePlayer (c.restoreRate);
        restoreWhole (*pad, first);
        EXPECT_EQ (pad->getClipLength(), 0);
        EXPECT_EQ (pad->clip->getUnloadedPath(), file.getFullPathName());
        EXPECT_EQ (pad->clip->getUnloadedReason(), c.reason);

        const auto second = saveWhole (*pad);
        const auto child = second.getChildWithName ("SamplePlayer").getChildWithName ("samplePlayer");
        EXPECT_EQ (child["fileToLoad"].toString(), file.getFullPathName());
        EXPECT_EQ (child["path"].toString(), file.getFullPathName());
        EXPECT_EQ (child.getChildWithName ("AudioClip")["path"].toString(), file.getFullPathName());

        // Everything else the first save held about the pad and its clip, too
        // (the file's name, title, length and tempo); only the restore's own
        // "dirty" differs.
        auto withoutDirty = [] (const juce::ValueTree& parent)
        {
            auto copy = parent.createCopy();
            copy.getChildWithName ("SamplePlayer").removeProperty ("dirty", nullptr);
            return copy;
        };

        ASSERT_TRUE (first.getChildWithName ("SamplePlayer").hasProperty ("filename"));
        const auto diff = testing_support::treeDifferences (withoutDirty (first), withoutDirty (second));
        EXPECT_TRUE (diff.isEmpty()) << diff.joinIntoString ("\n");

        if (c.moveAway)
            ASSERT_TRUE (away.moveFileTo (file));

        auto again = makePlayer (c.loadRate);
        restoreWhole (*again, second);
        EXPECT_EQ (again->clip->getPath(), file.getFullPathName());
        EXPECT_EQ (again->getClipLength(), c.length);
        EXPECT_TRUE (again->clip->getUnloadedPath().isEmpty());
        EXPECT_FLOAT_EQ (again->getCuePoint (3), 0.8f);

        again->startNote (0, 1.0f);
        float peak = 0.0f;

        for (int b = 0; b < 8; ++b)
            peak = juce::jmax (peak, runBlock (*again).getMagnitude (0, blockSize));

        EXPECT_GT (peak, 0.0f) << "the restored pad plays its file";
        destroy (again);

        // The pad that could not load it tries again at a rate that lets it.
        if (! c.moveAway)
        {
            pad->prepareToPlay (c.loadRate, blockSize);
            ASSERT_TRUE (waitUntilIdle (*pad));
            EXPECT_EQ (pad->getClipLength(), c.length);
            EXPECT_EQ (pad->clip->getPath(), file.getFullPathName());
        }

        destroy (pad);
        file.deleteFile();
    }
}

// Loading something else into the pad, or clearing it, forgets the file.
TEST_F (SamplePlayerStateTest, AnotherFileOrAClearForgetsTheFileThePadCouldNotLoad)
{
    const auto gone = samplesDir().getChildFile ("gone.wav");
    const auto other = writeTestAudio (samplesDir().getChildFile ("other.wav"), 1, 4410, 44100.0);

    for (bool clear : { false, true })
    {
        SCOPED_TRACE (clear ? "clear" : "another file");
        juce::ValueTree tree ("SamplePlayer");
        tree.getOrCreateChildWithName ("samplePlayer", nullptr).setProperty ("fileToLoad", gone.getFullPathName(), nullptr);
        restore (*player, tree);
        ASSERT_EQ (player->clip->getStoredPath(), gone.getFullPathName());

        if (clear)
            onMessageThread ([&] { player->clearSample(); });
        else
            loadAndWait (*player, other);

        EXPECT_TRUE (player->clip->getUnloadedPath().isEmpty());
        const auto saved = save (*player).getChildWithName ("samplePlayer");
        EXPECT_EQ (saved["fileToLoad"].toString(), clear ? juce::String() : other.getFullPathName());
    }
}
