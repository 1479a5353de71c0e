// Each hostile audio file (support/HostileAudio.h) through every reader of outside
// audio: a pad's load of a project's file and its metadata read, the library's
// scan, the browser's preview, the impulse-response loader and the waveform's
// overview. None crashes or hangs; each ends within 50 MB beyond the file's own
// size and walks the file in blocks, not a system call per field, and all but the
// chunk walks (whose reads are counted) within a second of processor time. What a sound reader can read loads, with the one length every
// reader reports; the rest is refused, and a pad names it "not loaded" while the
// project keeps naming it. The preview opens nothing on the message thread.
//
// Then the end of each loader (the pad's, the preview's, the overview's) while it
// opens an AIFF of 100,000 or 1,000,000 empty chunks: the opening sees the stop
// and reads no more of the file.
#include "browser/AudioPlayer.h"
#include "core/OutsideAudio.h"
#include "effects/dynamics/ConvolutionProcessor.h"
#include "library/LibraryTestSupport.h"
#include "plugin/Globals.h"
#include "sampler/AudioClip.h"
#include "sampler/SamplePlayerFixture.h"
#include "support/HostileAudio.h"
#include "support/HostileFiles.h"
#include "support/SanitizerBuild.h"
#include "ui/sampler/WaveNavigator.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <mutex>
#include <thread>

using namespace testing_support;

namespace
{
juce::File hostileAudioFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("hostile-audio");
}

juce::File writeHostile (const hostile_audio::Case& c, const juce::File& folder = hostileAudioFolder())
{
    const auto file = folder.getChildFile (c.name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (c.bytes.getData(), c.bytes.getSize());
    return file;
}

// How long a case may take before it counts as hung; far beyond any sound reader.
constexpr int hangCapMs = sanitizerScaled (20000);

// The read system calls the whole process may make while one reader reads one
// case: a reader that reads each field of a chunk's header with a call of its own
// makes 200,000 of them for the AIFF of 100,000 empty chunks (2,000,000 for the
// one of 1,000,000), one that reads a block at a time some tens, whatever the case.
constexpr juce::int64 maxReadCallsPerReader = 20000;

// Runs one reader over one case on a thread of its own and checks what it cost.
void expectWithinBounds (const char* reader, const hostile_audio::Case& c, const juce::File& file, const std::function<void()>& read)
{
    hostile_files::resetPeakResident();
    const auto residentKb = hostile_files::statusKb ("VmRSS");
    const auto processorBefore = hostile_files::processCpuMs();
    const auto readCallsBefore = hostile_files::readCallsByProcess();
    const auto start = juce::Time::getMillisecondCounterHiRes();

    // Each opening may walk the whole file; the impulse response opens it twice.
    const bool ended = hostile_files::returnsUnaided (read, [] {}, hangCapMs, hostile_files::unaidedReadAllowance + 3 * file.getSize());

    const auto wallMs = juce::Time::getMillisecondCounterHiRes() - start;
    const auto processorMs = hostile_files::processCpuMs() - processorBefore;
    const auto readCalls = hostile_files::readCallsByProcess() - readCallsBefore;
    const auto growthKb = hostile_files::statusKb ("VmHWM") - residentKb;
    std::cout << reader << ", " << c.name << ": " << juce::String (wallMs, 1) << " ms, " << juce::String (processorMs, 1)
              << " ms of processor time, " << readCalls << " read calls, peak " << growthKb << " kB over the resident size\n";

    EXPECT_TRUE (ended) << "still reading, or read beyond its bounds, after " << hangCapMs << " ms";
    EXPECT_LT (readCalls, maxReadCallsPerReader);

    if (c.timeBounded)
        EXPECT_LT (processorMs, sanitizerScaled (1000));
    EXPECT_LT (growthKb, 50 * 1024 + file.getSize() / 1024);
}

// The length every reader reports of a file that reads: its frames at its 44.1 kHz.
double secondsOf (const hostile_audio::Case& c)
{
    return c.frames / 44100.0;
}

// Who opens which file with the guarded opening, by thread.
class OpensByThread
{
public:
    OpensByThread()
    {
        watchOutsideAudioOpens ([this] (const juce::File& file)
                                {
                                    const std::lock_guard<std::mutex> l (lock);
                                    ++opens[{ file.getFullPathName(), std::this_thread::get_id() }];
                                });
    }

    ~OpensByThread() { watchOutsideAudioOpens ({}); }

    // Opens of the file in all, and on the thread given.
    int of (const juce::File& file)
    {
        const std::lock_guard<std::mutex> l (lock);
        int n = 0;

        for (const auto& [key, count] : opens)
            n += key.first == file.getFullPathName() ? count : 0;

        return n;
    }

    int of (const juce::File& file, std::thread::id thread)
    {
        const std::lock_guard<std::mutex> l (lock);
        const auto found = opens.find ({ file.getFullPathName(), thread });
        return found != opens.end() ? found->second : 0;
    }

private:
    std::mutex lock;
    std::map<std::pair<juce::String, std::thread::id>, int> opens;
};

std::thread::id messageThreadId()
{
    std::thread::id id;
    runOnMessageThread ([&] { id = std::this_thread::get_id(); });
    return id;
}
} // namespace

//==============================================================================
// A project naming the file as a pad's sample: the pad's state load empties it
// and loads the stored file, as a restore does.
class HostileAudioPad : public SamplePlayerTest
{
};

TEST_F (HostileAudioPad, LoadsWhatReadsAndNamesTheRestNotLoaded)
{
    const auto messageThread = messageThreadId();

    for (const auto& c : hostile_audio::cases())
    {
        SCOPED_TRACE (c.name);
        const auto file = writeHostile (c);
        const auto path = file.getFullPathName();
        OpensByThread opens;

        expectWithinBounds ("pad", c, file, [&]
                            {
                                runOnMessageThread ([&]
                                                    {
                                                        player->meta = juce::ValueTree ("meta");
                                                        player->clip->clear();
                                                        player->clip->loadStoredFile (path);
                                                    });
                                waitUntilIdle (*player);
                            });
        settleNotifications();

        // The load and its metadata read open the file once, off the message thread.
        EXPECT_EQ (opens.of (file), 1);
        EXPECT_EQ (opens.of (file, messageThread), 0);

        if (c.frames > 0)
        {
            EXPECT_EQ (player->clip->getNumSamples(), c.frames);
            EXPECT_EQ (player->clip->getPath(), path);
            EXPECT_EQ (player->clip->getUnloadedReason(), AudioClip::Unloaded::none);

            // The metadata read reports the length the pad holds, whatever the header claimed.
            EXPECT_NEAR ((double) player->meta.getProperty ("duration"), secondsOf (c), 1.0e-6);
            EXPECT_LE (player->meta.getNumProperties(), OutsideAudioDecoder::maxMetadataPairs + 16);
        }
        else
        {
            EXPECT_EQ (player->clip->getNumSamples(), 0);
            EXPECT_EQ (player->clip->getUnloadedReason(), AudioClip::Unloaded::refused);
        }

        // Saved again, the project still names the file.
        EXPECT_EQ (player->clip->getStoredPath(), path);
    }
}

//==============================================================================
// The scan's entry for one file (what the scanner asks of the library for each),
// and a whole scan of a folder of them.
class HostileAudioScan : public library_test_support::LibraryCase
{
};

TEST_F (HostileAudioScan, ListsWhatOpensAndEndsOnItsOwn)
{
    makeLibrary();
    const auto cases = hostile_audio::cases();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeHostile (c, audio);
        juce::ValueTree entry;
        expectWithinBounds ("library entry", c, file, [&] { entry = library->addAudioFile (file.getFullPathName()); });
        EXPECT_EQ (entry.isValid(), c.opens);

        if (c.frames > 0)
            EXPECT_NEAR ((double) entry.getProperty ("duration"), secondsOf (c), 1.0e-4);
    }

    constexpr int scanDeadlineMs = sanitizerScaled (5000);
    const auto scanStart = juce::Time::getMillisecondCounterHiRes();
    onMessageThread ([&] { library->setScanFolders ({ audio.getFullPathName() }); });
    EXPECT_TRUE (waitFor ([&] { return ! library_test_support::scannerRuns (*library); }, scanDeadlineMs))
        << "the scan was still running after " << scanDeadlineMs << " ms";
    std::cout << "the scan of every case ended in " << juce::String (juce::Time::getMillisecondCounterHiRes() - scanStart, 1) << " ms\n";
    ASSERT_TRUE (library_test_support::waitForScan (*library));

    for (const auto& c : cases)
        EXPECT_EQ (entryFor (audio.getChildFile (c.name)).isValid(), c.opens) << c.name;
}

//==============================================================================
// The browser's preview, asked for on the message thread as a click does: the
// file is opened and rendered on the player's own thread.
TEST (HostileAudioPreview, PlaysWhatReadsInTwoChannelsAtMostOpenedOffTheMessageThread)
{
    const auto messageThread = messageThreadId();
    AudioPlayer player;
    player.prepareToPlay (512, 48000.0);

    for (const auto& c : hostile_audio::cases())
    {
        SCOPED_TRACE (c.name);
        const auto file = writeHostile (c);
        OpensByThread opens;
        expectWithinBounds ("preview", c, file, [&]
                            {
                                runOnMessageThread ([&] { player.playFile (file.getFullPathName()); });
                                waitFor ([&] { return ! player.isFetching(); }, hangCapMs);
                            });

        EXPECT_EQ (opens.of (file), 1);
        EXPECT_EQ (opens.of (file, messageThread), 0);
        EXPECT_LE (player.getPreviewChannels(), 2);

        if (c.frames > 0)
        {
            // 44.1 kHz mono, resampled to the output's 48 kHz.
            EXPECT_EQ (player.getCurrentFile(), file);
            EXPECT_NEAR (player.getPreviewLength(), (juce::int64) c.frames * 48000 / 44100, 2);
        }

        runOnMessageThread ([&] { player.stopOrForget(); player.stopOrForget(); });
    }
}

//==============================================================================
// The impulse-response effect: the header check and the read, on its loader
// thread, or at once in a prepare.
TEST (HostileAudioImpulse, TakesWhatReadsAndKeepsTheResponseOtherwise)
{
    for (const auto& c : hostile_audio::cases())
    {
        SCOPED_TRACE (c.name);
        const auto file = writeHostile (c);
        std::unique_ptr<ConvolutionProcessor> effect;
        runOnMessageThread ([&]
                            {
                                effect = std::make_unique<ConvolutionProcessor>();
                                effect->prepareToPlay (44100.0, 512);
                            });

        expectWithinBounds ("impulse response", c, file, [&]
                            {
                                effect->loadImpulseResponse (file.getFullPathName());
                                effect->prepareToPlay (44100.0, 512);
                            });

        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        for (int i = 0; i < 4; ++i)
        {
            block.clear();
            effect->process (block, midi);
        }

        // A response that was read replaces the unit impulse the effect starts with.
        if (c.frames > 0)
            EXPECT_GT (effect->getCurrentImpulseSize(), 1);
        else
            EXPECT_EQ (effect->getCurrentImpulseSize(), 1);

        runOnMessageThread ([&] { effect.reset(); });
    }
}

//==============================================================================
// The waveform's overview of a pad holding the file, as the sampler's viewer makes
// it on the message thread: its thumbnail reads what the clip holds, and no more.
class HostileAudioOverview : public SamplePlayerTest
{
};

TEST_F (HostileAudioOverview, DrawsWhatThePadHoldsAndNoMore)
{
    for (const auto& c : hostile_audio::cases())
    {
        SCOPED_TRACE (c.name);
        const auto file = writeHostile (c);
        runOnMessageThread ([&]
                            {
                                player->clip->clear();
                                player->clip->loadStoredFile (file.getFullPathName());
                            });
        waitUntilIdle (*player);
        settleNotifications();

        std::unique_ptr<WaveNavigator> overview;
        double lengthSeconds = -1.0;

        expectWithinBounds ("overview", c, file, [&]
                            {
                                runOnMessageThread ([&] { overview = std::make_unique<WaveNavigator> (player.get()); });

                                // Done once the thumbnail holds what the clip holds, or knows there is nothing.
                                waitFor ([&]
                                         {
                                             bool done = false;
                                             runOnMessageThread ([&]
                                                                 {
                                                                     auto& thumbnail = *overview->thumbnail;
                                                                     lengthSeconds = thumbnail.getTotalLength();
                                                                     done = c.frames == 0 || (lengthSeconds > 0.0 && thumbnail.isFullyLoaded());
                                                                 });
                                             return done;
                                         },
                                         hangCapMs);
                            });

        if (c.frames > 0)
            EXPECT_NEAR (lengthSeconds, secondsOf (c), 1.0e-6);
        else
            EXPECT_EQ (lengthSeconds, 0.0);

        runOnMessageThread ([&] { overview.reset(); });
    }
}

//==============================================================================
// The end of a loader while it opens an AIFF of 100,000 or 1,000,000 empty chunks
// (804 KB, 8 MB): the opening is held, on the loader's own thread, until the
// owner asks that thread to stop, so the whole walk lies after the stop. An
// opening that looks at the stop reads no more of the file; one that does not
// walks it all (two read calls a chunk field by field, 2,000,000 for the larger
// file; 15 to 19 s) while the owner waits.
namespace
{
// The read calls the whole process may make while an owner ends a loader: some
// tens when the opening stops at once, 200,000 and more when it walks the file.
constexpr juce::int64 maxReadCallsDuringEnd = 20000;

// How long the opening is held waiting for the stop; a test that fails then still ends.
constexpr int heldOpeningCapMs = sanitizerScaled (20000);

// Holds the opening of file on the thread of that name until the thread is asked
// to stop.
class OpeningHeldUntilStop
{
public:
    OpeningHeldUntilStop (const juce::File& file, const juce::String& threadName)
    {
        watchOutsideAudioOpens ([this, file, threadName] (const juce::File& opened)
                                {
                                    auto* thread = juce::Thread::getCurrentThread();

                                    if (opened != file || thread == nullptr || thread->getThreadName() != threadName)
                                        return;

                                    entered = true;
                                    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) heldOpeningCapMs;

                                    while (! thread->threadShouldExit() && juce::Time::getMillisecondCounter() < deadline)
                                        juce::Thread::sleep (1);

                                    sawStop = thread->threadShouldExit();
                                });
    }

    ~OpeningHeldUntilStop() { watchOutsideAudioOpens ({}); }

    bool waitUntilEntered() { return waitFor ([this] { return entered.load(); }, heldOpeningCapMs); }

    std::atomic<bool> entered { false }, sawStop { false };
};

struct LoaderEnd
{
    const char* owner;
    const char* threadName;
};

// What an end cost: its time, and the read calls the process made meanwhile.
struct EndCost
{
    double ms = 0.0;
    juce::int64 readCalls = 0;
};

EndCost costOf (const std::function<void()>& end)
{
    const auto readCallsBefore = hostile_files::readCallsByProcess();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    end();
    return { juce::Time::getMillisecondCounterHiRes() - start, hostile_files::readCallsByProcess() - readCallsBefore };
}
} // namespace

class HostileAudioLoaderEnd : public SamplePlayerTest
{
};

TEST_F (HostileAudioLoaderEnd, EndsDuringAnOpeningWithoutWalkingTheFile)
{
    const LoaderEnd ends[] = {
        { "the pad's clip cleared", "Clip Loader" },
        { "the pad deleted", "Clip Loader" },
        { "the preview player deleted", "Preview Loader" },
        { "the overview deleted", "thumb cache" },
    };

    for (const auto& c : hostile_audio::cases())
    {
        if (! juce::String (c.name).startsWith ("empty-chunks"))
            continue;

        const auto file = writeHostile (c);

        for (const auto& end : ends)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + end.owner);
            const juce::String owner (end.owner);
            std::unique_ptr<AudioPlayer> preview;
            std::unique_ptr<WaveNavigator> overview;

            // The overview draws what the pad holds: the pad holds the file first.
            if (owner.contains ("overview"))
            {
                runOnMessageThread ([&] { player->clip->loadStoredFile (file.getFullPathName()); });
                ASSERT_TRUE (waitFor ([&] { return ! player->clip->loading.load() && ! player->clip->isThreadRunning(); },
                                      heldOpeningCapMs));
                settleNotifications();
                ASSERT_EQ (player->clip->getNumSamples(), c.frames);
            }

            OpeningHeldUntilStop held (file, end.threadName);

            runOnMessageThread ([&]
                                {
                                    if (owner.contains ("preview"))
                                    {
                                        preview = std::make_unique<AudioPlayer>();
                                        preview->prepareToPlay (512, 44100.0);
                                        preview->playFile (file.getFullPathName());
                                    }
                                    else if (owner.contains ("overview"))
                                    {
                                        overview = std::make_unique<WaveNavigator> (player.get());
                                    }
                                    else
                                    {
                                        player->clip->clear();
                                        player->clip->loadStoredFile (file.getFullPathName());
                                    }
                                });

            EXPECT_TRUE (held.waitUntilEntered()) << "the file was not opened on \"" << end.threadName << "\"";

            const auto cost = costOf ([&]
                                      {
                                          runOnMessageThread ([&]
                                                              {
                                                                  if (owner.contains ("cleared"))
                                                                      player->clip->clear();
                                                                  else if (owner.contains ("pad deleted"))
                                                                      player.reset();
                                                                  else if (owner.contains ("preview"))
                                                                      preview.reset();
                                                                  else
                                                                      overview.reset();
                                                              });
                                      });

            std::cout << c.name << ", " << end.owner << ": ended in " << juce::String (cost.ms, 1) << " ms, "
                      << cost.readCalls << " read calls\n";
            RecordProperty (std::string ("endMs ") + c.name + ", " + end.owner, (int) cost.ms);

            EXPECT_TRUE (held.sawStop.load()) << "the end did not ask the loader's thread to stop";
            EXPECT_LT (cost.readCalls, maxReadCallsDuringEnd);

            if (player == nullptr)
                player = makePlayer (44100.0);
        }
    }
}
