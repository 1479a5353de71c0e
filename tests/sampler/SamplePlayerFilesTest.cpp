/*
 * Checks what loading a file does to a pad: the metadata it ends up with, its synced length, which
 * file is picked, which settings survive, and on which thread and in what order the load runs. The
 * tests mostly write short files under one folder and load them with loadAndWait, which calls the
 * player on the message thread, waits for the read to end and lets the parameter notifications
 * arrive. Only then are the metadata, clip and parameters read. Tests that look at a load before
 * it is over call loadFile or loadEntry themselves and wait for the clip afterwards.
 */
#include "sampler/SamplePlayerFixture.h"

#include "core/OutsideAudio.h"
#include "plugin/Defaults.h"
#include "support/HostileAudio.h"

#include <mutex>

namespace
{
// Only names the folder. writeTestAudio creates the parent folders of what it writes, so a test
// that writes a file another way has to create the folder first.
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
    // 88200 samples at 44100 Hz make the 2 s expected below. The space and the brackets are
    // dropped from the name and the title, while the path keeps them.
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
    // 96000 / 48000 is 2 s. Dividing the same count by the player's 44100 would give about 2.18.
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

    // The second file has the same name in another folder, so it counts as the same sample and the
    // pad is not cleared. The loop points copied by the first load therefore stay at 1000 and
    // 5000, although these tags say 2000 and 3000.
    tags.set ("Loop0Start", "2000");
    tags.set ("Loop0End", "3000");
    load (writeTestAudio (samplesDir().getChildFile ("other").getChildFile ("looped.wav"), 1, 44100, 44100.0, tags));
    EXPECT_EQ (meta ("loop_start").toString(), "1000");
    EXPECT_EQ (meta ("loop_end").toString(), "5000");
}

TEST_F (SamplePlayerFilesTest, SyncedLengthFromTheClipLength)
{
    // At the fixture's 120 BPM in 4/4 a bar lasts 2 s, so 4 s give 2 bars and 1 s gives half a
    // bar.
    for (auto [seconds, measures] : { std::pair { 2.0, 1.0f }, std::pair { 4.0, 2.0f }, std::pair { 8.0, 4.0f },
                                      std::pair { 1.0, 0.5f } })
    {
        // Moves the loop start off zero, so that the check below sees it put back.
        player->loopPoints[0]->setPlainValue (0.3f);
        player->setLengthFromClip (seconds * 44100.0);
        EXPECT_FLOAT_EQ (param (SamplePlayer::syncedLengthIndex).getPlainValue(), measures) << seconds;
        EXPECT_EQ (player->loopPoints[0]->getPlainValue(), 0.0f);
        EXPECT_EQ (player->loopPoints[1]->getPlainValue(), 1.0f);
    }

    // The loop above left 0.5 here; a different value shows that a zero length leaves the
    // parameter alone.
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

    // The preview is asked for, but "_p" is taken off and a full file of that name is looked for
    // beside it. With both a WAV and a FLAC there, the FLAC wins.
    testing_support::runOnMessageThread ([&] { player->loadFile (dir.getChildFile ("Kick_p.mp3").getFullPathName()); });
    // The path is expected as soon as loadFile has returned. The read is waited for only
    // afterwards, so that it is over before the test ends.
    EXPECT_EQ (player->clip->getPath(), dir.getChildFile ("Kick.flac").getFullPathName());
    waitUntilIdle (*player);
}

TEST_F (SamplePlayerFilesTest, ANewSampleClearsThePadTheSameNameDoesNot)
{
    load (writeTestAudio (samplesDir().getChildFile ("Snare.wav"), 1, 44100, 44100.0));
    ASSERT_EQ (meta ("filename").toString(), "Snare");

    // A marker value: it survives a load that keeps the pad and goes back to 1 with one that
    // clears it. The file name decides, not the folder, so b/Snare.wav keeps it and Kick.wav does
    // not.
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
    // This property names a file that does not exist, so the entry has to fall through to "path".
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
    // The player's own switch, not the fixture's setLooping, which leaves out what the player does
    // when looping changes.
    player->setLooping (true);
    // Four seconds at 120 BPM are two bars, the synced length expected below.
    load (writeTestAudio (samplesDir().getChildFile ("loop.wav"), 1, 4 * 44100, 44100.0));

    EXPECT_FLOAT_EQ (param (SamplePlayer::syncedLengthIndex).getPlainValue(), 2.0f);
    EXPECT_EQ (param (SamplePlayer::syncLockIndex).getPlainValue(), 1.0f);
    EXPECT_EQ (player->playMode.load(), SamplePlayer::loopMode);
}

TEST_F (SamplePlayerFilesTest, PrepareReloadsOnlyOnARateChange)
{
    load (writeTestAudio (samplesDir().getChildFile ("rate.wav"), 1, 44100, 44100.0));
    ASSERT_EQ (player->getClipLength(), 44100);

    // The rate the player already has: no reload may start, so the flag is read at once, without
    // waiting.
    player->prepareToPlay (44100.0, blockSize);
    EXPECT_FALSE (player->clip->loading.load());

    // One second of audio is 48000 samples at the new rate. The reload must have begun when
    // prepareToPlay returns, or waitUntilIdle would find the clip idle and the old length would
    // still be there.
    player->prepareToPlay (48000.0, blockSize);
    ASSERT_TRUE (waitUntilIdle (*player));
    EXPECT_EQ (player->getClipLength(), 48000);
}

// A load opens its file once, on the clip's loader: the header check, the read and
// the metadata read all take what that one opening gave. Nothing of it happens on
// the message thread, whether the sample replaces the pad's settings or not, and
// whatever the file's metadata (a cue chunk of 7,000 points).
TEST_F (SamplePlayerFilesTest, ALoadOpensItsFileOnceOffTheMessageThread)
{
    const auto cues = samplesDir().getChildFile ("Cues.wav");
    samplesDir().createDirectory();
    const auto cueBytes = hostile_audio::wavWithCuePoints (7000);
    cues.replaceWithData (cueBytes.getData(), cueBytes.getSize());

    // The order matters: whether a file is a new sample or the same one depends on the name of the
    // file loaded before it.
    const juce::File files[] = {
        writeTestAudio (samplesDir().getChildFile ("Snare.wav"), 1, 44100, 44100.0),        // into the empty pad
        writeTestAudio (samplesDir().getChildFile ("b").getChildFile ("Snare.wav"), 1, 4410, 44100.0), // the same sample
        writeTestAudio (samplesDir().getChildFile ("Kick.wav"), 2, 22050, 44100.0),         // another sample
        cues,                                                                                  // another, with its cues
    };

    // Guards openers, which the watcher fills on the opening thread while the test thread clears
    // and reads it.
    std::mutex lock;
    juce::StringArray openers; // the thread of each opening
    watchOutsideAudioOpens ([&] (const juce::File&)
                            {
                                // Null on a thread that juce::Thread did not start, hence the
                                // fallback name.
                                const auto* thread = juce::Thread::getCurrentThread();
                                const auto name = juce::MessageManager::getInstance()->isThisTheMessageThread()
                                                      ? juce::String ("message thread")
                                                      : thread != nullptr ? thread->getThreadName() : juce::String ("another thread");
                                const std::lock_guard<std::mutex> l (lock);
                                openers.add (name);
                            });

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFullPathName());
        {
            const std::lock_guard<std::mutex> l (lock);
            openers.clear();
        }

        load (file);

        const std::lock_guard<std::mutex> l (lock);
        // Comparing the whole list checks the count and the thread together: a second opening, or
        // one on another thread, makes it differ.
        EXPECT_EQ (openers, juce::StringArray ("Clip Loader"));
        EXPECT_EQ (player->clip->getPath(), file.getFullPathName());
        EXPECT_EQ (meta ("filename").toString(), file.getFileNameWithoutExtension());
        EXPECT_DOUBLE_EQ ((double) meta ("duration"), player->getClipLength() / 44100.0);
    }

    // The watcher holds references to lock and openers, so it is removed before they go out of
    // scope.
    watchOutsideAudioOpens ({});
    // The cue file was loaded last, so its metadata is what the pad holds now.
    EXPECT_EQ (meta ("Cue0Offset").toString(), "0");
}

// Another sample's audio is not heard under the pad's settings for the one before:
// the clip holds it back (still loading, so silent) until the message thread has
// reset the pad for it, even when the read ends before the message thread looks.
TEST_F (SamplePlayerFilesTest, AnotherSampleIsHeldBackUntilThePadIsResetForIt)
{
    load (writeTestAudio (samplesDir().getChildFile ("Snare.wav"), 1, 44100, 44100.0));
    param (SamplePlayer::tempoIndex).setPlainValue (2.0f);
    const auto kick = writeTestAudio (samplesDir().getChildFile ("Kick.wav"), 1, 4410, 44100.0);

    // All of this runs inside one call on the message thread, so no message that would reset the
    // pad can be handled until the lambda returns.
    testing_support::runOnMessageThread ([&]
                                         {
                                             player->loadFile (kick.getFullPathName());

                                             // The read ends while this thread is busy.
                                             ASSERT_TRUE (testing_support::waitFor ([&] { return ! player->clip->isThreadRunning(); }, 20000));
                                             EXPECT_EQ (player->clip->getAcceptedFile(), kick.getFullPathName());
                                             // The reading thread has ended, yet the clip still
                                             // counts as loading and refuses access, and the tempo
                                             // is still the Snare's 2. The accepted file is what
                                             // waits for the message thread.
                                             EXPECT_TRUE (player->clip->loading.load());
                                             EXPECT_FALSE ((bool) AudioClip::ScopedTryAccess (*player->clip));
                                             EXPECT_FLOAT_EQ (param (SamplePlayer::tempoIndex).getPlainValue(), 2.0f);
                                         });

    // Becomes true only once the message thread has let the clip go, as the reading thread was
    // already over.
    ASSERT_TRUE (waitUntilIdle (*player));
    settleNotifications();
    // Empty again once the pad has been reset for the file, so nothing is left waiting.
    EXPECT_TRUE (player->clip->getAcceptedFile().isEmpty());
    EXPECT_FLOAT_EQ (param (SamplePlayer::tempoIndex).getPlainValue(), 1.0f);
    EXPECT_EQ (meta ("filename").toString(), "Kick");
    EXPECT_EQ (player->getClipLength(), 4410);
    EXPECT_TRUE ((bool) AudioClip::ScopedTryAccess (*player->clip));
}
