#include "browser/AudioPlayer.h"

#include "engine/KettlerunProcFixture.h"
#include "plugin/Globals.h"

#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"
#include "support/ThreadNames.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

namespace
{
using namespace testing_support;

constexpr double playerTestRate = 48000.0;
constexpr int playerTestBlock = 512;

// A WAV of constant levels: channel c holds level / (c + 1), so every sample the
// preview adds is non-zero and each channel can be told apart.
juce::MemoryBlock playerTestWav (double rate, int channels, int samples, float level = 0.5f, int bits = 32)
{
    juce::MemoryBlock data;
    {
        // The inner scope matters: the writer completes the WAV header and the stream settles the
        // block's size as they are destroyed, so both must be gone before data is returned.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (data, false), rate, (unsigned) channels, bits, {}, 0));

        juce::AudioBuffer<float> audio (channels, samples);

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), level / (float) (c + 1), samples);

        writer->writeFromAudioSampleBuffer (audio, 0, samples);
    }
    return data;
}

// An existing file of the same name is overwritten, so several tests can use "kick.wav" with
// different contents.
juce::File playerTestFile (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("previews");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// A player as the root processor prepares it.
struct PreparedPlayer
{
    PreparedPlayer()
    {
        runOnMessageThread ([this]
                            {
                                player = std::make_unique<AudioPlayer>();
                                player->prepareToPlay (playerTestBlock, playerTestRate);
                                player->addChangeListener (&changes);
                            });
    }

    ~PreparedPlayer()
    {
        // The player ends on the message thread, like its creation, and while changes, which
        // listens to it, still exists.
        runOnMessageThread ([this] { player.reset(); });
    }

    void playFile (const juce::File& file) { playPath (file.getFullPathName()); }

    // Returns once the preview asked for is made (or found not to be), and what it
    // said of itself on the message thread has arrived.
    void playPath (const juce::String& path)
    {
        // The player is read when the job runs: one that came too late finds none.
        if (! runOnMessageThread ([this, path] { if (player != nullptr) player->playFile (path); }))
            ADD_FAILURE() << "playFile did not return within 30 s: " << path;

        // The player makes the preview after playFile has returned, so its end is polled for. The
        // limit turns a preview that never finishes into a failure instead of a hang.
        if (! waitFor ([this] { return ! player->isFetching(); }, 20000))
            ADD_FAILURE() << "the preview of " << path << " was not made within 20 s";

        drainMessageQueue();
    }

    // The count runs from the player's creation, not from the previous call, so tests see it go
    // from 1 to 2.
    int changeMessages()
    {
        drainMessageQueue();
        return changes.count();
    }

    // The player adds to what the buffer already holds, so callers clear it first when they want
    // the preview alone. This runs on the calling thread, not on the message thread.
    void block (juce::AudioBuffer<float>& audio)
    {
        player->getNextAudioBlock (juce::AudioSourceChannelInfo (&audio, 0, audio.getNumSamples()));
    }

    // Pulls silent blocks until the preview ends. The source is a constant level,
    // so the samples a block added run up to its last non-zero one.
    struct Pulled
    {
        int added = 0, blocks = 0;
        juce::AudioBuffer<float> firstBlock;
    };

    Pulled pullToEnd (int channels = 2)
    {
        Pulled pulled;
        juce::AudioBuffer<float> audio (channels, playerTestBlock);

        // The block limit only stops a preview that never ends; at 512 samples a block it lies far
        // beyond the longest one used here.
        while (player->isPlaying() && pulled.blocks < 100000)
        {
            audio.clear();
            block (audio);

            // Copied, because the same buffer is cleared and reused for the next block.
            if (pulled.blocks++ == 0)
                pulled.firstBlock.makeCopyOf (audio);

            // Searched from the back, so the first non-zero sample found is the last one added. A
            // preview of 144000 samples fills 281 blocks and leaves 128: in the last block the
            // search stops at i = 127 and adds 128.
            for (int i = playerTestBlock; --i >= 0;)
            {
                if (audio.getSample (0, i) != 0.0f)
                {
                    pulled.added += i + 1;
                    break;
                }
            }
        }

        return pulled;
    }

    bool nextBlockIsSilent()
    {
        juce::AudioBuffer<float> audio (2, playerTestBlock);
        audio.clear();
        block (audio);
        return audio.getMagnitude (0, playerTestBlock) == 0.0f;
    }

    // Declared before player, so it is destroyed after it.
    ChangeRecorder changes;
    std::unique_ptr<AudioPlayer> player;
};

TEST (AudioPlayer, PreviewsThreeSecondsOfOutputRateSourceOnEveryChannelThenFallsSilent)
{
    struct Case
    {
        const char* name;
        double fileRate;
        int fileChannels;
        int expectedLength, expectedChannels;
        // For a stereo file the third output channel is expected to carry the file's first channel
        // again, hence 0.5 in the last place.
        float expectedLevels[3]; // output channels 0, 1, 2
    };

    const Case cases[] = {
        // Three seconds of a ten-second file at the output rate.
        { "stereo-48k.wav", 48000.0, 2, 144000, 2, { 0.5f, 0.25f, 0.5f } },
        // Three seconds' worth of source samples at half the rate: six seconds of output.
        { "stereo-24k.wav", 24000.0, 2, 288000, 2, { 0.5f, 0.25f, 0.5f } },
        // One channel, reaching every output channel.
        { "mono-48k.wav", 48000.0, 1, 144000, 1, { 0.5f, 0.5f, 0.5f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedPlayer p;
        // Each file lasts ten seconds, longer than any preview of it, so the expected length comes
        // from the player's limit and not from the end of the file.
        p.playFile (playerTestFile (c.name, playerTestWav (c.fileRate, c.fileChannels, (int) (c.fileRate * 10.0))));

        ASSERT_TRUE (p.player->isPlaying());
        EXPECT_EQ (p.player->getPreviewLength(), c.expectedLength);
        EXPECT_EQ (p.player->getPreviewChannels(), c.expectedChannels);

        const auto pulled = p.pullToEnd (3);
        EXPECT_EQ (pulled.added, c.expectedLength);
        // Rounded up, since the last block may be partly filled: 144000 / 512 = 281.25 takes 282
        // blocks, and 288000 / 512 = 562.5 takes 563.
        EXPECT_EQ (pulled.blocks, (c.expectedLength + playerTestBlock - 1) / playerTestBlock);

        // The tolerance leaves room for the conversion of the 24 kHz file to the output rate.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR (pulled.firstBlock.getSample (ch, 256), c.expectedLevels[ch], 1.0e-4f) << ch;

        EXPECT_FALSE (p.player->isPlaying());
        // The end of a preview also rewinds it.
        EXPECT_EQ (p.player->getPosition(), 0);
        EXPECT_TRUE (p.nextBlockIsSilent());
    }
}

TEST (AudioPlayer, TheEndingBlockAddsOnlyTheLastSamplesFallingLinearlyToZero)
{
    PreparedPlayer p;
    constexpr int left = 300;
    // One full block and 300 samples more, so the second block is the one in which the preview
    // ends.
    p.playFile (playerTestFile ("short.wav", playerTestWav (playerTestRate, 1, playerTestBlock + left)));

    juce::AudioBuffer<float> audio (2, playerTestBlock);
    audio.clear();
    p.block (audio);
    ASSERT_EQ (p.player->getPosition(), playerTestBlock);

    // The processor's own signal in the block where the preview ends.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < playerTestBlock; ++i)
            audio.setSample (c, i, 0.3f * std::sin (0.05f * (float) i + (float) c));

    // Kept from before the call, so that subtracting it leaves just what the player added.
    juce::AudioBuffer<float> own;
    own.makeCopyOf (audio);
    p.block (audio);

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < playerTestBlock; ++i)
        {
            const auto added = audio.getSample (c, i) - own.getSample (c, i);
            // With 300 samples left the level falls from 0.5 at i = 0 through 0.25 at i = 150 to
            // about 0.0017 at i = 299. From i = 300 on nothing may be added.
            const auto expected = i < left ? 0.5f * (1.0f - (float) i / (float) left) : 0.0f;
            ASSERT_NEAR (added, expected, 1.0e-5f) << "channel " << c << ", sample " << i;
        }
    }

    EXPECT_FALSE (p.player->isPlaying());
    EXPECT_EQ (p.player->getPosition(), 0);
}

TEST (AudioPlayer, FilePreviewsFollowThePathTheyAreGiven)
{
    const auto wav = playerTestWav (playerTestRate, 2, 48000);
    const auto kick = playerTestFile ("kick.wav", wav);
    const auto missing = kick.getSiblingFile ("gone.wav");

    {
        SCOPED_TRACE ("before the first prepare");
        // Made without PreparedPlayer, because this case needs a player that prepareToPlay has
        // never reached. The request is dropped and leaves no trace of the file.
        AudioPlayer player;
        runOnMessageThread ([&] { player.playFile (kick.getFullPathName()); });
        EXPECT_FALSE (player.isPlaying());
        EXPECT_EQ (player.getCurrentFile(), juce::File());
        EXPECT_EQ (player.getCurrentSource(), "");
    }

    {
        SCOPED_TRACE ("a relative path");
        PreparedPlayer p;
        p.playFile (kick);
        juce::AudioBuffer<float> audio (2, playerTestBlock);
        p.block (audio);
        // A relative path changes only the source text. The kick keeps sounding from where it was,
        // so the position is still one block and the current file is still the kick.
        p.playPath ("kits/kick.wav");
        EXPECT_EQ (p.player->getCurrentSourceText(), "kits/kick.wav");
        EXPECT_TRUE (p.player->isPlaying());
        EXPECT_EQ (p.player->getPosition(), playerTestBlock);
        EXPECT_EQ (p.player->getCurrentFile(), kick);
    }

    {
        SCOPED_TRACE ("a missing path stops, then forgets");
        PreparedPlayer p;
        p.playFile (kick);
        EXPECT_EQ (p.changeMessages(), 1);
        // The first request for a missing file only stops the sound and keeps the kick as the
        // current file. The second, with nothing playing any more, forgets it.
        p.playFile (missing);
        EXPECT_FALSE (p.player->isPlaying());
        EXPECT_EQ (p.player->getCurrentFile(), kick);
        p.playFile (missing);
        EXPECT_EQ (p.player->getCurrentFile(), juce::File());
        EXPECT_EQ (p.player->getCurrentSourceText(), "");

        p.playFile (kick);
        EXPECT_TRUE (p.player->isPlaying());
        // One message for each time the kick was loaded; neither the stop nor the forgetting sent
        // one.
        EXPECT_EQ (p.changeMessages(), 2);
    }

    {
        SCOPED_TRACE ("the loaded file again");
        PreparedPlayer p;
        p.playFile (kick);
        juce::AudioBuffer<float> audio (2, playerTestBlock);

        for (int i = 0; i < 3; ++i)
            p.block (audio);

        // Asked for again while it still sounds, after 3 * 512 = 1536 samples, the file restarts
        // from 0. The pull that follows therefore yields all 48000 samples.
        p.playFile (kick);
        EXPECT_TRUE (p.player->isPlaying());
        EXPECT_EQ (p.player->getPosition(), 0);
        EXPECT_EQ (p.pullToEnd().added, 48000);

        // Ended: it stays silent until another file, or until it forgot this one.
        p.playFile (kick);
        EXPECT_FALSE (p.player->isPlaying());
        EXPECT_TRUE (p.nextBlockIsSilent());
        // Neither the restart nor the ignored request counts as a new preview, so there is still a
        // single message.
        EXPECT_EQ (p.changeMessages(), 1);

        // The preview has already ended, so one call is enough to forget the file. After that the
        // same path loads as if it were new.
        runOnMessageThread ([&] { p.player->stopOrForget(); });
        p.playFile (kick);
        EXPECT_TRUE (p.player->isPlaying());
        EXPECT_EQ (p.changeMessages(), 2);
    }

    {
        SCOPED_TRACE ("a rate no recording has");
        PreparedPlayer p;
        // The file itself is well formed; what is refused is its sample rate of 8 Hz.
        p.playFile (playerTestFile ("slow.wav", playerTestWav (8.0, 2, 1000)));
        EXPECT_FALSE (p.player->isPlaying());
        EXPECT_EQ (p.player->getCurrentSourceText(), "");
    }

    {
        SCOPED_TRACE ("an unreadable file");
        PreparedPlayer p;
        // The name ends in .wav but the 16 bytes are plain text, so the file exists and yet cannot
        // be opened as audio.
        const auto text = playerTestFile ("notes.wav", juce::MemoryBlock ("not audio at all", 16));
        p.playFile (text);
        EXPECT_FALSE (p.player->isPlaying());
        EXPECT_EQ (p.player->getCurrentSourceText(), "");
        EXPECT_EQ (p.player->getCurrentSource(), "");
        EXPECT_EQ (p.changeMessages(), 0);
    }
}

TEST (AudioPlayer, CurrentSourceIsTheFileWhileItsPreviewSounds)
{
    PreparedPlayer p;
    // 4800 samples last a tenth of a second, so pullToEnd() is done after ten blocks.
    const auto snare = playerTestFile ("snare.wav", playerTestWav (playerTestRate, 2, 4800));
    p.playFile (snare);

    juce::String sounding;
    runOnMessageThread ([&] { sounding = p.player->getCurrentSource(); });
    EXPECT_EQ (sounding, snare.getFullPathName());

    p.pullToEnd();
    runOnMessageThread ([&] { sounding = p.player->getCurrentSource(); });
    EXPECT_EQ (sounding, "");
}

TEST (AudioPlayer, BlocksNeverAllocateNorWaitForThePreviewLock)
{
    PreparedPlayer p;
    // 3000 samples make five full blocks and an ending one of 440 samples. The ten blocks pulled
    // below therefore include four silent ones.
    p.playFile (playerTestFile ("hat.wav", playerTestWav (playerTestRate, 2, 3000)));
    juce::AudioBuffer<float> audio (2, playerTestBlock);
    audio.clear();

    {
        SCOPED_TRACE ("held elsewhere");
        bool untouched = false;
        // The lock is held while the block runs. The block has to return without waiting for it,
        // and it leaves the buffer as it was.
        EXPECT_TRUE (finishesWhileHeld (previewPlayerLock, [&]
                                        {
                                            p.block (audio);
                                            untouched = audio.getMagnitude (0, playerTestBlock) == 0.0f;
                                        }));
        EXPECT_TRUE (untouched);
        // A block skipped for the lock does not use up any of the preview, which goes on from the
        // same position afterwards.
        EXPECT_EQ (p.player->getPosition(), 0);
        EXPECT_TRUE (p.player->isPlaying());
    }

    std::size_t allocations = 0;
    int blocks = 0;
    {
        ScopedAllocationCounter counter;

        // Every kind of block: full ones, the ending one and the silent ones after it.
        while (blocks < 10)
        {
            p.block (audio);
            ++blocks;
        }

        // Read while the counter is alive and before the checks below, so that only the blocks are
        // measured and not the test framework's own allocations.
        allocations = counter.allocations();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_FALSE (p.player->isPlaying());
}

//==============================================================================
// Holds the opening of a file on the player's thread until released.
class HeldOpening
{
public:
    explicit HeldOpening (const juce::File& f) : file (f)
    {
        // The callback captures this, so it must not stay installed after the object is gone; the
        // destructor replaces it with an empty one.
        watchOutsideAudioOpens ([this] (const juce::File& opened)
                                {
                                    if (opened != file)
                                        return;

                                    // Set before the waiting starts, so a test that sees it knows
                                    // the file is being opened at that moment.
                                    entered = true;

                                    // Ends by itself after 20000 sleeps of a millisecond, so a
                                    // test that fails early cannot block the player's thread for
                                    // good.
                                    for (int waited = 0; ! released && waited < 20000; ++waited)
                                        juce::Thread::sleep (1);
                                });
    }

    ~HeldOpening()
    {
        // Released first, so that a callback still in its loop can finish before the watcher is
        // replaced.
        released = true;
        watchOutsideAudioOpens ({});
    }

    const juce::File file;
    // Atomic because the test and the opening thread each set one flag and read the other.
    std::atomic<bool> entered { false }, released { false };
};

TEST (AudioPlayer, TheNewestPreviewAskedForWinsOverOneStillOpening)
{
    // The two files differ in both length and level, so the checks on either value show which one
    // is playing.
    const auto first = playerTestFile ("first.wav", playerTestWav (playerTestRate, 2, 4800, 0.25f));
    const auto second = playerTestFile ("second.wav", playerTestWav (playerTestRate, 2, 9600, 0.5f));

    PreparedPlayer p;
    {
        HeldOpening held (first);
        runOnMessageThread ([&] { p.player->playFile (first.getFullPathName()); });
        // Without this wait the second request might arrive before the first file was being
        // opened, and the overlap would go untested.
        ASSERT_TRUE (waitFor ([&] { return held.entered.load(); }));

        // Asked for while the first is being opened: it is the one that plays.
        runOnMessageThread ([&] { p.player->playFile (second.getFullPathName()); });
        EXPECT_TRUE (p.player->isFetching());
        EXPECT_FALSE (p.player->isPlaying());
        held.released = true;
    }

    ASSERT_TRUE (waitFor ([&] { return ! p.player->isFetching(); }, 20000));
    EXPECT_TRUE (p.player->isPlaying());
    EXPECT_EQ (p.player->getPreviewLength(), 9600);
    EXPECT_EQ (p.player->getCurrentFile(), second);
    // The preview that was overtaken sends no message of its own.
    EXPECT_EQ (p.changeMessages(), 1);

    juce::AudioBuffer<float> audio (2, playerTestBlock);
    audio.clear();
    p.block (audio);
    // An exact comparison works because the file already has the output rate. The overtaken file
    // would give 0.25.
    EXPECT_EQ (audio.getSample (0, 100), 0.5f);
}

//==============================================================================
struct AudioPlayerWeb : ::testing::Test
{
    // The body is WAV data under an .mp3 name and type, and the tests expect it to play. At 24000
    // samples it is half a second long, short enough to be previewed whole.
    void SetUp() override { server.setReply ("/media/x_p.mp3", StandInReply::bytes (playerTestWav (playerTestRate, 2, 24000), "audio/mpeg")); }

    juce::URL address (const juce::String& pathAndQuery) const { return juce::URL (server.getRoot() + pathAndQuery); }

    // Returns once the preview asked for has been fetched and made (or given up): the
    // player bounds its own waits.
    void playUrl (const juce::URL& url)
    {
        // The address is captured by value because the job may still run after a wait that timed
        // out has returned.
        runOnMessageThread ([this, url] { p.player->playUrl (url); });
        ASSERT_TRUE (waitFor ([this] { return ! p.player->isFetching(); }, 60000));
    }

    juce::String currentSource()
    {
        // Shared, so a read that came too late writes nowhere it should not.
        auto source = std::make_shared<juce::String>();

        if (! runOnMessageThread ([this, source] { *source = p.player->getCurrentSource(); }))
            ADD_FAILURE() << "the message thread did not read the source within 30 s";

        return *source;
    }

    // While the message thread waits in playUrl, an audio thread keeps pulling blocks
    // of its own signal; true when none of them changed.
    struct AudioThread
    {
        explicit AudioThread (PreparedPlayer& prepared)
            : thread ([this, &prepared]
                      {
                          juce::AudioBuffer<float> audio (2, playerTestBlock);

                          // From the moment playUrl has stopped the preview that sounded.
                          while (! done.load() && prepared.player->isPlaying())
                              std::this_thread::sleep_for (std::chrono::milliseconds (1));

                          while (! done.load())
                          {
                              // Refilled for every block, because the player adds to the buffer
                              // and a change from one round must not carry over into the next.
                              for (int c = 0; c < 2; ++c)
                                  juce::FloatVectorOperations::fill (audio.getWritePointer (c), 0.125f, playerTestBlock);

                              prepared.block (audio);

                              // Minimum and maximum both equal to 0.125 means that no sample of
                              // the channel was changed.
                              if (audio.findMinMax (0, 0, playerTestBlock) != juce::Range<float> (0.125f, 0.125f)
                                  || audio.findMinMax (1, 0, playerTestBlock) != juce::Range<float> (0.125f, 0.125f))
                                  touched = true;

                              ++blocks;
                              std::this_thread::sleep_for (std::chrono::milliseconds (2));
                          }
                      })
        {
        }

        // Joins the thread even when a failed ASSERT leaves the test early; destroying a
        // std::thread that is still joinable ends the program.
        ~AudioThread() { stop(); }
        void stop()
        {
            done = true;

            // stop() runs twice when a test calls it and the destructor follows, and the second
            // time there is nothing left to join.
            if (thread.joinable())
                thread.join();
        }

        std::atomic<bool> done { false }, touched { false };
        std::atomic<int> blocks { 0 };
        // Declared last: members are initialised in order, so the flags and the counter exist
        // before the thread starts to use them.
        std::thread thread;
    };

    // The player is declared after the server and the service root, so it is destroyed first and
    // its fetches end while the server still exists.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    PreparedPlayer p;
};

TEST_F (AudioPlayerWeb, PlaysTheAddressWithItsQueryOnceAndSendsNoChangeMessage)
{
    const auto url = address ("/media/x_p.mp3?a=1");
    playUrl (url);

    const auto requests = server.getRequests ("/media/x_p.mp3");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].field ("a"), "1");
    EXPECT_EQ (requests[0].bodyLength, 0);

    EXPECT_TRUE (p.player->isPlaying());
    EXPECT_EQ (p.player->getPreviewLength(), 24000);
    // toString (true) includes the query, so the source is the full address that was asked for and
    // not just its path.
    EXPECT_EQ (currentSource(), url.toString (true));
    EXPECT_EQ (p.changeMessages(), 0);

    // A file preview after it names the file; an ended one names nothing.
    const auto clap = playerTestFile ("clap.wav", playerTestWav (playerTestRate, 2, 1000));
    p.playFile (clap);
    EXPECT_EQ (currentSource(), clap.getFullPathName());
    // The one message comes from the file preview. The web previews before and after it leave the
    // count alone.
    EXPECT_EQ (p.changeMessages(), 1);

    playUrl (url);
    p.pullToEnd();
    EXPECT_EQ (currentSource(), "");
    EXPECT_EQ (p.changeMessages(), 1);
}

TEST_F (AudioPlayerWeb, ReadsAtMostThirtyTimesTheOutputRateInBytes)
{
    // Eight 16-bit channels (16 bytes a frame) over 2 MB, sent without a length:
    // only the frames within the first 1 440 000 bytes reach the preview.
    constexpr int frames = 2 * 1024 * 1024 / 16;
    auto reply = StandInReply::bytes (playerTestWav (playerTestRate, 8, frames, 0.5f, 16), "audio/wav");
    // With no length announced, the player has to stop by counting the bytes it reads.
    reply.contentLength = -1;
    server.setReply ("/media/long.wav", reply);

    // 1 440 000 bytes at 16 bytes a frame are at most 90000 frames. That is less than the 131072
    // frames in the file and the 144000 of a three-second preview, so the download limit is the
    // one that cuts here.
    EXPECT_EQ (p.player->getDownloadBytes(), 30 * 48000);
    playUrl (address ("/media/long.wav"));
    ASSERT_TRUE (p.player->isPlaying());

    juce::AudioBuffer<float> audio (1, playerTestBlock);
    // The last non-zero sample is tracked, rather than the preview's length, because the WAV
    // header still announces more frames than were read.
    int lastSounding = -1;

    for (int b = 0; p.player->isPlaying(); ++b)
    {
        audio.clear();
        p.block (audio);

        for (int i = 0; i < playerTestBlock; ++i)
            if (audio.getSample (0, i) != 0.0f)
                lastSounding = b * playerTestBlock + i;
    }

    constexpr int headerRoom = 1000;
    // The file's header uses up part of the bytes, so slightly fewer than 90000 frames fit.
    // Allowing 1000 bytes for it, the last one must lie above 1439000 / 16 = 89937 and below
    // 90000.
    EXPECT_GT (lastSounding, (30 * 48000 - headerRoom) / 16);
    EXPECT_LT (lastSounding, 30 * 48000 / 16);
}

TEST_F (AudioPlayerWeb, AFileAfterAWebPreviewSoundsTheFile)
{
    const auto kick = playerTestFile ("kick.wav", playerTestWav (playerTestRate, 1, 48000, 0.75f));
    p.playFile (kick);
    playUrl (address ("/media/x_p.mp3"));
    ASSERT_TRUE (p.player->isPlaying());

    // The kick was the last file played before the web preview. It has to be loaded again, and not
    // taken for the preview that is sounding.
    p.playFile (kick);
    EXPECT_TRUE (p.player->isPlaying());
    EXPECT_EQ (p.player->getPreviewLength(), 48000);
    EXPECT_EQ (currentSource(), kick.getFullPathName());

    juce::AudioBuffer<float> audio (2, playerTestBlock);
    audio.clear();
    p.block (audio);
    // The mono file reaches the second channel at 0.75, where the web preview would have given
    // 0.25.
    EXPECT_EQ (audio.getSample (1, 100), 0.75f);
}

TEST_F (AudioPlayerWeb, AWebPreviewAskedForWhileAFileOpensWinsOverIt)
{
    const auto kick = playerTestFile ("kick.wav", playerTestWav (playerTestRate, 1, 48000, 0.75f));

    {
        HeldOpening held (kick);
        runOnMessageThread ([&] { p.player->playFile (kick.getFullPathName()); });
        ASSERT_TRUE (waitFor ([&] { return held.entered.load(); }));

        // The web preview is fetched and handed to the loader, which is still busy with the file.
        runOnMessageThread ([&] { p.player->playUrl (address ("/media/x_p.mp3")); });
        // Once the server has seen the request, the fetch has started while the file is still held
        // open, which is the overlap under test.
        ASSERT_TRUE (waitFor ([&] { return ! server.getRequests ("/media/x_p.mp3").empty(); }));
        held.released = true;
    }

    ASSERT_TRUE (waitFor ([this] { return ! p.player->isFetching(); }, 60000));
    EXPECT_TRUE (p.player->isPlaying());
    EXPECT_EQ (p.player->getPreviewLength(), 24000);
    EXPECT_EQ (currentSource(), address ("/media/x_p.mp3").toString (true));
    // Web previews send no message, and the overtaken file must not send one either.
    EXPECT_EQ (p.changeMessages(), 0);
}

TEST_F (AudioPlayerWeb, AServerThatHoldsBackGivesUpWithinTheWaitAndPlaysNothing)
{
    const auto kick = playerTestFile ("kick.wav", playerTestWav (playerTestRate, 2, 48000));

    struct Case
    {
        const char* name;
        std::function<void (StandInServer&)> arrange;
    };

    auto stalled = StandInReply::bytes (playerTestWav (playerTestRate, 2, 96000), "audio/wav");
    // The first 4000 bytes hold the WAV header and some frames, so this case also checks that a
    // partly received file is not played.
    stalled.stallAfterBytes = 4000;
    stalled.stallMs = 20000;

    const Case cases[] = {
        { "headers held back", [] (StandInServer& s) { s.setReply ("/media/slow.wav", StandInReply::delayed (20000)); } },
        { "body stalled", [&] (StandInServer& s) { s.setReply ("/media/slow.wav", stalled); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.arrange (server);

        // A preview sounds when the web one is asked for: it stops at once.
        p.playFile (kick);
        ASSERT_TRUE (p.player->isPlaying());

        // Started while the kick still sounds; the thread waits for that preview to stop before it
        // begins to compare blocks.
        AudioThread audioThread (p);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        playUrl (address ("/media/slow.wav"));
        const auto waited = juce::Time::getMillisecondCounterHiRes() - started;
        // The thread is joined before its results are read.
        audioThread.stop();

        const auto requests = server.getRequests ("/media/slow.wav");
        ASSERT_FALSE (requests.empty());
        // The stand-in was still holding back when playUrl gave up.
        EXPECT_EQ (requests.back().endMs, 0.0);
        EXPECT_FALSE (p.player->isPlaying());
        EXPECT_FALSE (audioThread.touched.load());
        // Guards the check above, which would also pass if the thread had never pulled a block.
        EXPECT_GT (audioThread.blocks.load(), 0);
        // The time waited is only recorded in the test report; no limit is checked on it here.
        RecordProperty (std::string ("waitedMs ") + c.name, (int) waited);
    }
}
// The player's end (the shared data's, at the plug-in's) while web previews are fetched
// from a server that holds back its answers: the fetch asked for last and the one it
// replaced have both ended by the time the player is gone, so no fetch runs on past
// the plug-in's code.
TEST_F (AudioPlayerWeb, ThePlayersEndLeavesNoFetchRunning)
{
    server.setReply ("/media/slow.wav", StandInReply::delayed (20000));

    for (const auto* query : { "?n=1", "?n=2" })
    {
        // Counted before each request, so the wait below is for this fetch to reach the server and
        // not for the previous one.
        const auto before = server.getRequests ("/media/slow.wav").size();
        runOnMessageThread ([&] { p.player->playUrl (address (juce::String ("/media/slow.wav") + query)); });
        ASSERT_TRUE (waitFor ([&] { return server.getRequests ("/media/slow.wav").size() > before; }));
    }

    // Stays at -1 if the job on the message thread never ran.
    double endMs = -1.0;
    runOnMessageThread ([&]
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        p.player.reset();
        endMs = juce::Time::getMillisecondCounterHiRes() - start;
        // Checked in the same job, straight after the player's destruction, so a fetch thread that
        // ended only later would be noticed.
        EXPECT_TRUE (noThreadNamedOnceJoined ({ "Preview fetch" }));
    });

    // A cancelled fetch ends at the network back end's next look, within a second.
    std::cout << "the player's end took " << juce::String (endMs, 1) << " ms\n";
}

//==============================================================================
TEST (AudioPlayerInTheRoot, TheRootsOutputCarriesThePreviewButNotWhileItsStateLoads)
{
    RunningKettlerun running (playerTestRate, playerTestBlock);
    ASSERT_TRUE (running.loaded);

    // Made as the plug-in's wrappers make it: the root, which prepares the shared player.
    runOnMessageThread ([&]
                        {
                            // Set before prepareToPlay, because it is the root that prepares the
                            // shared player.
                            running.proc->isRoot = true;
                            running.proc->prepareToPlay (playerTestRate, playerTestBlock);
                        });
    ASSERT_TRUE (waitFor ([&] { return ! running.proc->isLoadingState(); }, 20000));
    auto* player = running.proc->sharedData->getAudioPlayer();
    // Ten seconds of audio, so the preview is still sounding when the last block of the test runs.
    const auto kick = playerTestFile ("kick.wav", playerTestWav (playerTestRate, 2, 480000));

    juce::MemoryBlock saved;
    // The state is saved first so that the load further down has valid data to restore.
    runOnMessageThread ([&] { running.proc->getStateInformation (saved); });
    runOnMessageThread ([&] { player->playFile (kick.getFullPathName()); });
    ASSERT_TRUE (waitFor ([&] { return ! player->isFetching(); }, 20000));
    ASSERT_TRUE (player->isPlaying());

    juce::AudioBuffer<float> audio (2, playerTestBlock);
    juce::MidiBuffer midi;
    audio.clear();
    running.run (audio, midi);
    EXPECT_NEAR (audio.getSample (0, 256), 0.5f, 1.0e-3f);
    EXPECT_NEAR (audio.getSample (1, 256), 0.25f, 1.0e-3f);
    EXPECT_EQ (player->getPosition(), playerTestBlock);

    {
        // The load waits for the lock, so it stays under way while the block runs.
        const juce::ScopedLock held (running.proc->pluginLock);
        running.proc->setStateInformation (saved.getData(), (int) saved.getSize());
        // The block may run only once the load is known to be under way; otherwise it could still
        // carry the preview.
        ASSERT_TRUE (waitFor ([&] { return running.proc->isBusyOrRestoring(); }));

        audio.clear();
        running.run (audio, midi);
        EXPECT_EQ (audio.getMagnitude (0, playerTestBlock), 0.0f);
        // The preview is paused and not lost: its position stays at one block for as long as the
        // state loads.
        EXPECT_EQ (player->getPosition(), playerTestBlock);
    }

    // The lock was given up at the end of the block above, so the load can now finish.
    ASSERT_TRUE (waitFor ([&] { return ! running.proc->isLoadingState(); }, 20000));
    audio.clear();
    running.run (audio, midi);
    EXPECT_NEAR (audio.getSample (0, 256), 0.5f, 1.0e-3f);
    // It goes on exactly where it stopped, from 512 to 1024.
    EXPECT_EQ (player->getPosition(), 2 * playerTestBlock);
}
} // namespace
