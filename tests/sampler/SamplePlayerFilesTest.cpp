#include "sampler/SamplePlayerFixture.h"

#include "plugin/Defaults.h"

namespace
{
juce::File samplesDir()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("samples");
}
} // namespace

class SamplePlayerFilesTest : public SamplePlayerTest
{
protected:
    void load (const juce::File& file) { loadAndWait (*player, file); }

    juce::var meta (const char* key) { return player->meta.getProperty (key); }
};

TEST_F (SamplePlayerFilesTest, UntaggedFileGetsTheFixedKeys)
{
    load (writeTestAudio (samplesDir().getChildFile ("my loop (1).wav"), 1, 88200, 44100.0));

    EXPECT_EQ (meta ("filename").toString(), "myloop1");
    EXPECT_EQ (meta ("title").toString(), "myloop1");
    EXPECT_EQ (meta ("artist").toString(), "Unknown");
    EXPECT_EQ (meta ("album").toString(), "");
    EXPECT_EQ (meta ("path").toString(), samplesDir().getChildFile ("my loop (1).wav").getFullPathName());
    EXPECT_DOUBLE_EQ ((double) meta ("duration"), 2.0);
    EXPECT_DOUBLE_EQ ((double) meta ("bpm"), 120.0);
    EXPECT_DOUBLE_EQ ((double) meta ("tempo"), 120.0);
    EXPECT_EQ (player->getTitle(), "myloop1");
    EXPECT_TRUE (player->hasAudio());
}

TEST_F (SamplePlayerFilesTest, DurationUsesTheFilesOwnRate)
{
    load (writeTestAudio (samplesDir().getChildFile ("fast.wav"), 1, 96000, 48000.0));
    EXPECT_DOUBLE_EQ ((double) meta ("duration"), 2.0);
    EXPECT_DOUBLE_EQ ((double) meta ("length"), 2.0);
}

TEST_F (SamplePlayerFilesTest, SamplerLoopIsCopiedOnceAndTagsUnderCleanKeys)
{
    juce::StringPairArray tags;
    tags.set ("NumSampleLoops", "1");
    tags.set ("Loop0Start", "1000");
    tags.set ("Loop0End", "5000");
    tags.set ("Loop0Type", "0");
    load (writeTestAudio (samplesDir().getChildFile ("looped.wav"), 1, 44100, 44100.0, tags));

    EXPECT_EQ (meta ("loop_start").toString(), "1000");
    EXPECT_EQ (meta ("loop_end").toString(), "5000");
    EXPECT_EQ (meta ("Loop0Start").toString(), "1000");
    EXPECT_EQ (meta ("artist").toString(), "unknown"); // tags, but no artist among them

    tags.set ("Loop0Start", "2000");
    tags.set ("Loop0End", "3000");
    load (writeTestAudio (samplesDir().getChildFile ("other").getChildFile ("looped.wav"), 1, 44100, 44100.0, tags));
    EXPECT_EQ (meta ("loop_start").toString(), "1000");
    EXPECT_EQ (meta ("loop_end").toString(), "5000");
}

TEST_F (SamplePlayerFilesTest, SyncedLengthFromTheClipLength)
{
    for (auto [seconds, measures] : { std::pair { 2.0, 1.0f }, std::pair { 4.0, 2.0f }, std::pair { 8.0, 4.0f },
                                      std::pair { 1.0, 0.5f } })
    {
        player->loopPoints[0]->setPlainValue (0.3f);
        player->setLengthFromClip (seconds * 44100.0);
        EXPECT_FLOAT_EQ (param (SamplePlayer::syncedLengthIndex).getPlainValue(), measures) << seconds;
        EXPECT_EQ (player->loopPoints[0]->getPlainValue(), 0.0f);
        EXPECT_EQ (player->loopPoints[1]->getPlainValue(), 1.0f);
    }

    param (SamplePlayer::syncedLengthIndex).setPlainValue (2.0f);
    player->setLengthFromClip (0.0); // no clip: nothing
    EXPECT_FLOAT_EQ (param (SamplePlayer::syncedLengthIndex).getPlainValue(), 2.0f);
}

TEST_F (SamplePlayerFilesTest, PreviewNamesPreferTheFullFile)
{
    const auto dir = samplesDir().getChildFile ("store");
    dir.getChildFile ("Kick_p.mp3").replaceWithText ("not audio");
    writeTestAudio (dir.getChildFile ("Kick.wav"), 1, 4410, 44100.0);
    writeTestAudio (dir.getChildFile ("Kick.flac"), 1, 4410, 44100.0);

    testing_support::runOnMessageThread ([&] { player->loadFile (dir.getChildFile ("Kick_p.mp3").getFullPathName()); });
    EXPECT_EQ (player->clip->getPath(), dir.getChildFile ("Kick.flac").getFullPathName());
    waitUntilIdle (*player);
}

TEST_F (SamplePlayerFilesTest, ANewSampleClearsThePadTheSameNameDoesNot)
{
    load (writeTestAudio (samplesDir().getChildFile ("Snare.wav"), 1, 44100, 44100.0));
    ASSERT_EQ (meta ("filename").toString(), "Snare");

    param (SamplePlayer::tempoIndex).setPlainValue (2.0f);
    load (writeTestAudio (samplesDir().getChildFile ("b").getChildFile ("Snare.wav"), 1, 44100, 44100.0));
    EXPECT_FLOAT_EQ (param (SamplePlayer::tempoIndex).getPlainValue(), 2.0f);

    load (writeTestAudio (samplesDir().getChildFile ("Kick.wav"), 1, 44100, 44100.0));
    EXPECT_FLOAT_EQ (param (SamplePlayer::tempoIndex).getPlainValue(), 1.0f);
    EXPECT_EQ (meta ("filename").toString(), "Kick");
    EXPECT_GT (player->getClipLength(), 0);
}

TEST_F (SamplePlayerFilesTest, EntryLoadsItsLocalFile)
{
    const auto file = writeTestAudio (samplesDir().getChildFile ("entry.wav"), 1, 4410, 44100.0);
    juce::ValueTree entry ("clip");
    entry.setProperty ("audioFile", samplesDir().getChildFile ("missing.wav").getFullPathName(), nullptr);
    entry.setProperty ("path", file.getFullPathName(), nullptr);

    testing_support::runOnMessageThread ([&] { player->loadEntry (entry); });
    EXPECT_EQ (player->clip->getPath(), file.getFullPathName());
    waitUntilIdle (*player);

    // Nothing usable: nothing happens.
    testing_support::runOnMessageThread ([&] { player->loadEntry (juce::ValueTree ("clip")); });
    EXPECT_EQ (player->clip->getPath(), file.getFullPathName());
}

TEST_F (SamplePlayerFilesTest, LoadedLoopGetsItsLengthAndSync)
{
    player->setLooping (true);
    load (writeTestAudio (samplesDir().getChildFile ("loop.wav"), 1, 4 * 44100, 44100.0));

    EXPECT_FLOAT_EQ (param (SamplePlayer::syncedLengthIndex).getPlainValue(), 2.0f);
    EXPECT_EQ (param (SamplePlayer::syncLockIndex).getPlainValue(), 1.0f);
    EXPECT_EQ (player->playMode.load(), SamplePlayer::loopMode);
}

TEST_F (SamplePlayerFilesTest, PrepareReloadsOnlyOnARateChange)
{
    load (writeTestAudio (samplesDir().getChildFile ("rate.wav"), 1, 44100, 44100.0));
    ASSERT_EQ (player->getClipLength(), 44100);

    player->prepareToPlay (44100.0, blockSize);
    EXPECT_FALSE (player->clip->loading.load());

    player->prepareToPlay (48000.0, blockSize);
    ASSERT_TRUE (waitUntilIdle (*player));
    EXPECT_EQ (player->getClipLength(), 48000);
}
