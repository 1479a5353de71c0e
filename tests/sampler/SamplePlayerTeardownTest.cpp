// A player, and the whole processor around it, deleted while its clip still reads a
// long file: the deletion tells the loader to stop, which it looks for between
// chunks, so the deletion ends long before the read would have.
#include "engine/KettlerunProcFixture.h"
#include "sampler/LoopRecordHelper.h"
#include "sampler/SamplePlayerFixture.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>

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

// Starts player's read of file, and once the read is under way (the clip has made its
// room) runs deleteIt on the message thread, as a host deletes the plug-in.
Teardown deleteWhileReading (SamplePlayer& player, const juce::File& file, const std::function<void()>& deleteIt)
{
    Teardown result;
    const auto readBefore = hostile_files::bytesReadByProcess();

    EXPECT_TRUE (runOnMessageThread ([&] { player.loadFile (file.getFullPathName()); }));
    EXPECT_TRUE (waitFor ([&] { return player.clip->getNumSamples() > 0; }, readStartDeadlineMs));

    auto* clip = player.clip.get();
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    const bool ended = runOnMessageThread (
        [&, clip]
        {
            result.stillLoading = clip->loading.load();
            deleteIt();
        },
        teardownDeadlineMs);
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
} // namespace
