// A player, and the whole processor around it, deleted while its clip still reads a
// long file: the deletion tells the loader to stop, which it looks for between
// chunks, so the deletion ends long before the read would have.
#include "engine/KettlerunProcFixture.h"
#include "sampler/LoopRecordHelper.h"
#include "sampler/SamplePlayerFixture.h"
#include "support/BusyMessageThread.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include <unistd.h>

namespace
{
using namespace testing_support;

// What a deletion may take before the test calls it stuck: many times one chunk's read
// and the other threads' stops, and still a bound the test ends by. Whether the read
// went on after the stop is told by the bytes read, not by time.
constexpr int teardownDeadlineMs = 20000;

// How long the clip may take to make room for the file (a sanitizer build fills its
// quarter gigabyte slowly) before the read counts as never begun.
constexpr int readStartDeadlineMs = 120000;

// A stereo 16-bit WAV of half the longest clip a player takes, its data a hole in a
// sparse file: made at once, yet its read takes a thousand chunks.
juce::File writeLongWav (const juce::File& file)
{
    const auto frames = (juce::uint32) (maxOutsideAudioSamples / 2);
    const auto dataBytes = frames * 4u;
    auto header = hostile_files::wavBytes (2, 16, 44100, dataBytes, 0);

    // The RIFF size covers the data the file will hold, not the none written here.
    auto* bytes = static_cast<juce::uint8*> (header.getData());
    const auto riffBytes = 36u + dataBytes;

    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (juce::uint8) (riffBytes >> (8 * i));

    file.deleteFile();
    file.replaceWithData (header.getData(), header.getSize());
    EXPECT_EQ (truncate (file.getFullPathName().toRawUTF8(), (off_t) (header.getSize() + dataBytes)), 0);
    return file;
}

struct Teardown
{
    bool stillLoading = false;
    double tookMs = 0.0;
    juce::int64 bytesRead = 0;
};

// Where a host deletes the plug-in: on the message thread, or on a thread of its own
// while the message thread is busy with something else, so that each step of the
// deletion that waits for the message thread waits that long.
enum class DeletedOn
{
    messageThread,
    hostThreadWhileTheMessageThreadIsBusy
};

// How long the message thread stays busy: long enough for the whole file's read, had
// it gone on (a read of the hole takes a fraction of a second on an idle machine).
constexpr int busyMessageThreadMs = 2000;

// Starts player's read of file, and once the read is under way (the clip has made its
// room) runs deleteIt where the host does, as a host deletes the plug-in.
Teardown deleteWhileReading (SamplePlayer& player, const juce::File& file, const std::function<void()>& deleteIt,
                             DeletedOn where = DeletedOn::messageThread)
{
    Teardown result;
    const auto readBefore = hostile_files::bytesReadByProcess();

    EXPECT_TRUE (runOnMessageThread ([&] { player.loadFile (file.getFullPathName()); }));

    // Busy from before the read begins, so the deletion follows its start at once.
    std::unique_ptr<BusyMessageThread> busy;

    if (where != DeletedOn::messageThread)
        busy = std::make_unique<BusyMessageThread>();

    EXPECT_TRUE (waitFor ([&] { return player.clip->getNumSamples() > 0; }, readStartDeadlineMs));

    auto* clip = player.clip.get();
    const auto deletion = [&, clip]
    {
        result.stillLoading = clip->loading.load();
        deleteIt();
    };

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    bool ended = false;

    if (where == DeletedOn::messageThread)
    {
        ended = runOnMessageThread (deletion, teardownDeadlineMs);
    }
    else
    {
        auto done = std::make_shared<juce::WaitableEvent>();
        std::thread host ([&deletion, done]
                          {
                              deletion();
                              done->signal();
                          });
        juce::Thread::sleep (busyMessageThreadMs);
        busy->release();
        ended = done->wait (teardownDeadlineMs);

        if (ended)
            host.join();
        else
            host.detach();
    }

    result.tookMs = juce::Time::getMillisecondCounterHiRes() - startMs;

    // A deletion that never ends leaves nothing to check: the process is stuck.
    if (! ended)
    {
        ADD_FAILURE() << "the deletion did not end within " << teardownDeadlineMs << " ms";
        std::_Exit (1);
    }

    result.bytesRead = hostile_files::bytesReadByProcess() - readBefore;
    return result;
}

void expectEndedOnTheStop (const Teardown& t, const juce::File& file, const char* what)
{
    std::cout << "[ FIGURE   ] " << what << " deleted mid-read: " << juce::String (t.tookMs, 1) << " ms, "
              << t.bytesRead / 1024 << " kB of " << file.getSize() / 1024 << " kB read" << std::endl;

    EXPECT_TRUE (t.stillLoading) << "the read had ended before the deletion: nothing was shown";
    EXPECT_LT (t.bytesRead, file.getSize() / 2) << "the read went on after the stop";
}

class SlowLoadTeardown : public SamplePlayerTest
{
protected:
    void TearDown() override
    {
        SamplePlayerTest::TearDown();
        file.deleteFile();
    }

    juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("long-clip", ".wav", false);
};

TEST_F (SlowLoadTeardown, DeletingAPlayerEndsItsClipsReadOnTheStop)
{
    writeLongWav (file);

    const auto t = deleteWhileReading (*player, file, [this] { player.reset(); });
    expectEndedOnTheStop (t, file, "player");
}

// A loop recording that ends mid-read has its pass wait for the clip the read holds:
// the deletion joins that pass, which may only end once the read has been told to stop.
TEST_F (SlowLoadTeardown, DeletingAPlayerWhoseRecordPassWaitsForTheReadEndsTheReadOnTheStop)
{
    writeLongWav (file);

    const auto t = deleteWhileReading (*player, file,
                                       [this]
                                       {
                                           auto& helper = *player->recordHelper;
                                           helper.finishLoop (blockSize);

                                           // The pass waits for the clip's lock while the read goes on.
                                           EXPECT_TRUE (waitFor ([&helper] { return helper.isThreadRunning(); }, 5000));
                                           player.reset();
                                       });
    expectEndedOnTheStop (t, file, "player with a record pass waiting");
}

TEST_F (SlowLoadTeardown, DeletingTheProcessorEndsAPadsReadOnTheStop)
{
    writeLongWav (file);
    RunningKettlerun kettle;
    ASSERT_TRUE (kettle.loaded);

    const auto t = deleteWhileReading (*kettle.proc->players[0], file,
                                       [&kettle]
                                       {
                                           kettle.proc->releaseResources();
                                           kettle.proc.object.reset();
                                       });
    expectEndedOnTheStop (t, file, "processor");
}
// A host may delete the plug-in on a thread of its own while the message thread is busy:
// the player, and each of the processor's players in turn, then waits for the message
// thread to sign off its notices. A pad's read is told to stop before any such wait, so
// it does not read on through them.
TEST_F (SlowLoadTeardown, DeletedOnAHostThreadWhileTheMessageThreadIsBusyAPadsReadStopsAtOnce)
{
    writeLongWav (file);

    {
        SCOPED_TRACE ("player");
        const auto t = deleteWhileReading (*player, file, [this] { player.reset(); },
                                           DeletedOn::hostThreadWhileTheMessageThreadIsBusy);
        expectEndedOnTheStop (t, file, "player on a host thread");
    }

    {
        SCOPED_TRACE ("processor");
        RunningKettlerun kettle;
        ASSERT_TRUE (kettle.loaded);

        const auto t = deleteWhileReading (*kettle.proc->players[0], file,
                                           [&kettle]
                                           {
                                               kettle.proc->releaseResources();
                                               kettle.proc.object.reset();
                                           },
                                           DeletedOn::hostThreadWhileTheMessageThreadIsBusy);
        expectEndedOnTheStop (t, file, "processor on a host thread");
    }
}
} // namespace
