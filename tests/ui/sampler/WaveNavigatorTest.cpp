#include "ui/sampler/WaveNavigator.h"
#include "ui/sampler/WaveformViewer.h"

#include "SamplerViewRig.h"
#include "core/OutsideAudio.h"
#include "sampler/SamplePlayerFixture.h"
#include "support/DecoderWatch.h"
#include "support/HostileFiles.h"
#include "support/LongCompressedAudio.h"
#include "support/ProcessResources.h"
#include "support/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <iostream>

using testing_support::runOnMessageThread;
using testing_support::sanitizerScaled;
using testing_support::SamplerViewRig;
using testing_support::ShownSamplerView;

namespace
{
struct WaveNavigatorDragCase
{
    double pressWidth;
    int dy;
    int x;
    double width;
    double start;
};

class WaveNavigatorTest : public testing_support::FirstPadViewTest {};

TEST_F (WaveNavigatorTest, DragsKeepTheRangeWithinItsBoundsAndCentreItOnTheMouse)
{
    ShownSamplerView<WaveNavigator> v ({ 100, 100, 300, 25 }, &player);

    const WaveNavigatorDragCase cases[] = {
        { 1.0, 150, 150, 0.05, 0.475 },  // down 150 px from the whole clip: the lower bound
        { 1.0, 300, 150, 0.05, 0.475 },
        { 0.5, -150, 150, 1.0, 0.0 },     // up never makes it wider than 1
        { 0.5, 30, 299, 0.3, 0.7 },       // the far right: start = 1 − width
        { 0.5, 0, 0, 0.5, 0.0 },
    };

    runOnMessageThread ([&]
    {
        auto& nav = *v.view;

        for (const auto& c : cases)
        {
            nav.width = c.pressWidth;
            nav.start = 0.0;
            // The press stores the range; a drag from y 5 by dy.
            v.shown->mouseDown ({ 150, 5 });
            v.shown->mouseDrag ({ c.x, 5 + c.dy });
            v.shown->mouseUp ({ c.x, 5 + c.dy });
            EXPECT_NEAR (nav.width, c.width, 1e-3) << c.dy << " " << c.x;
            EXPECT_NEAR (nav.start, c.start, 4e-3) << c.dy << " " << c.x;
            EXPECT_GE (nav.start, 0.0);
            EXPECT_LE (nav.start, 1.0 - nav.width + 1e-9);
        }
    });
}

TEST_F (WaveNavigatorTest, EveryDragStepSendsOneChangeMessageThatMovesTheViewersRange)
{
    SamplerViewRig::fillClip (player, 61 * 44100);
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    runOnMessageThread ([&]
    {
        v.view->updateFromPlayer();
        ASSERT_TRUE (v.view->overview->isVisible());
        v.view->overview->addChangeListener (&counter);
        auto* nav = v.view->overview.get();
        v.shown->mouseDown ({ 150, 10 }, nav);
        v.shown->mouseDrag ({ 150, 40 }, nav);
    });
    testing_support::drainMessageQueue();

    runOnMessageThread ([&]
    {
        EXPECT_EQ (counter.count, 1);
        auto* nav = v.view->overview.get();
        v.shown->mouseDrag ({ 200, 70 }, nav);
    });
    testing_support::drainMessageQueue();

    runOnMessageThread ([&]
    {
        auto* nav = v.view->overview.get();
        EXPECT_EQ (counter.count, 2);
        EXPECT_FLOAT_EQ (v.view->visibleWidth, (float) nav->width);
        EXPECT_FLOAT_EQ (v.view->visibleStart, (float) nav->start);
        EXPECT_LT (nav->width, 1.0);
        v.shown->mouseUp ({ 200, 70 }, nav);
        nav->removeChangeListener (&counter);
    });
}

TEST_F (WaveNavigatorTest, RefreshesEvery33MsAnd25AfterANewFileAndKeepsTheThumbnailForTheSameFile)
{
    const auto file = writeTestAudio (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                          .getChildFile ("wave-navigator").getChildFile ("tone.wav"),
                                      2, 44100, 44100.0);
    ShownSamplerView<WaveNavigator> v ({ 100, 100, 300, 25 }, &player);

    runOnMessageThread ([&]
    {
        auto& nav = *v.view;
        EXPECT_EQ (nav.getTimerInterval(), 33);
        nav.setFile ("");
        nav.setFile ("/no/such/file.wav");
        EXPECT_TRUE (nav.filePath.isEmpty());
        EXPECT_EQ (nav.getTimerInterval(), 33);

        nav.setFile (file.getFullPathName());
        EXPECT_EQ (nav.filePath, file.getFullPathName());
        EXPECT_EQ (nav.getTimerInterval(), 25);
        const auto hash = nav.thumbnail->getHashCode();
        nav.startTimer (33);
        nav.setFile (file.getFullPathName());
        EXPECT_EQ (nav.thumbnail->getHashCode(), hash);
        EXPECT_EQ (nav.getTimerInterval(), 33);
    });

    file.getParentDirectory().deleteRecursively();
}

// A FLAC file whose STREAMINFO says it holds `claimed` samples, whatever it holds.
juce::File flacClaiming (const juce::File& file, int frames, juce::uint64 claimed)
{
    writeTestAudio (file, 1, frames, 44100.0);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    auto* data = static_cast<juce::uint8*> (bytes.getData());

    // "fLaC", the block's header, then STREAMINFO: its 36 bits of samples end at byte 26.
    auto packed = juce::ByteOrder::bigEndianInt64 (data + 18);
    packed = (packed & ~(juce::uint64) 0xfffffffffULL) | (claimed & 0xfffffffffULL);

    for (int i = 0; i < 8; ++i)
        data[18 + i] = (juce::uint8) (packed >> (56 - 8 * i));

    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// The overview draws what the clip holds of its file and no more: a compressed
// file whose header claims hours is read as far as the clip read it, and a file
// the clip does not hold is not read at all, however long it says it is.
TEST_F (WaveNavigatorTest, TheThumbnailReadsNoMoreThanTheClipHolds)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("overview-lengths");
    // 1 s of audio in a few kilobytes, claiming 150,000,000 samples (56 minutes).
    const auto claiming = flacClaiming (folder.getChildFile ("claims.flac"), 44100, 150000000);
    const auto tone = writeTestAudio (folder.getChildFile ("tone.wav"), 2, 22050, 44100.0);
    SamplerViewRig::loadAndWait (player, tone);
    ASSERT_EQ (player.getClipLength(), 22050);

    const auto before = hostile_files::processCpuMs();
    ShownSamplerView<WaveNavigator> v ({ 100, 100, 300, 25 }, &player);

    // The thumbnail's length once it has read all it will.
    const auto overviewSeconds = [&]
    {
        double seconds = -1.0;
        testing_support::waitFor ([&]
                                  {
                                      bool done = false;
                                      runOnMessageThread ([&]
                                                          {
                                                              seconds = v.view->thumbnail->getTotalLength();
                                                              done = seconds > 0.0 && v.view->thumbnail->isFullyLoaded();
                                                          });
                                      return done;
                                  },
                                  sanitizerScaled (5000));
        return seconds;
    };

    EXPECT_DOUBLE_EQ (overviewSeconds(), 0.5);

    // Not the clip's file: nothing of it is drawn (the overview goes back to the
    // clip's file at the clip's next change message).
    runOnMessageThread ([&]
                        {
                            v.view->setFile (claiming.getFullPathName());
                            EXPECT_EQ (v.view->thumbnail->getTotalLength(), 0.0);
                        });

    for (int i = 0; i < 20; ++i)
    {
        testing_support::drainMessageQueue();
        runOnMessageThread ([&] { EXPECT_LE (v.view->thumbnail->getTotalLength(), 0.5); });
    }

    EXPECT_LT (hostile_files::processCpuMs() - before, sanitizerScaled (1000.0));
    folder.deleteRecursively();
}

// A shown overview that has read its compressed file whole keeps no decoder: the
// decoder process is reaped and the file closed once the last frame has come,
// though the overview keeps its reader until its file changes.
TEST_F (WaveNavigatorTest, AShownOverviewKeepsNoDecoderOnceItHasReadItsFile)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("overview-decoder");
    const auto flac = writeTestAudio (folder.getChildFile ("loop.flac"), 2, 44100, 44100.0);
    const auto children = process_resources::childProcesses();
    SamplerViewRig::loadAndWait (player, flac);
    ASSERT_EQ (player.getClipLength(), 44100);

    ShownSamplerView<WaveNavigator> v ({ 100, 100, 300, 25 }, &player);

    ASSERT_TRUE (testing_support::waitFor ([&]
                                           {
                                               bool loaded = false;
                                               runOnMessageThread ([&] { loaded = v.view->thumbnail->isFullyLoaded()
                                                                                 && v.view->thumbnail->getTotalLength() > 0.0; });
                                               return loaded;
                                           },
                                           sanitizerScaled (10000)));

    // The last frame came before the overview counted it read.
    EXPECT_EQ (process_resources::childProcesses(), children);
    EXPECT_EQ (process_resources::descriptorsOn (flac), 0);
    runOnMessageThread ([&] { EXPECT_DOUBLE_EQ (v.view->thumbnail->getTotalLength(), 1.0); });
}

// Whether the shown overview has read all it will of its file.
bool overviewIsRead (WaveNavigator& view)
{
    bool loaded = false;
    runOnMessageThread ([&] { loaded = view.thumbnail->isFullyLoaded() && view.thumbnail->getTotalLength() > 0.0; });
    return loaded;
}

// The overview of a pad's MP3, FLAC or Ogg Vorbis file longer than the frames a
// reader keeps reads it 20 frames at a time to its end from one decoder: the one its
// opening started, ended once the last frame has come. Its reader then keeps none
// of the file's frames, though the overview keeps the reader.
TEST_F (WaveNavigatorTest, TheOverviewOfALongCompressedFileStartsItsDecoderOnce)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("overview-long");
    const auto files = long_compressed_audio::writeAll (folder, 62.5);

    for (const auto& file : { files.mp3, files.flac, files.ogg })
    {
        SCOPED_TRACE (file.getFileName());
        const auto loadCpu = decoder_watch::reapedChildrenCpuMs();
        SamplerViewRig::loadAndWait (player, file);
        const auto clipDecodeMs = decoder_watch::reapedChildrenCpuMs() - loadCpu;
        ASSERT_GT (player.getClipLength(), 60 * 44100);

        const auto children = process_resources::childProcesses();
        const auto cpuBefore = decoder_watch::reapedChildrenCpuMs();
        const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
        decoder_watch::CountedStarts starts;

        {
            ShownSamplerView<WaveNavigator> v ({ 100, 100, 300, 25 }, &player);
            ASSERT_TRUE (testing_support::waitFor ([&] { return overviewIsRead (*v.view); }, sanitizerScaled (120000)))
                << starts.count() << " decoder starts so far";

            std::cout << file.getFileName() << ": the overview started the decoder " << starts.count() << " time(s), "
                      << juce::String (juce::Time::getMillisecondCounterHiRes() - wallBefore, 0) << " ms, decoder processor "
                      << juce::String (decoder_watch::reapedChildrenCpuMs() - cpuBefore, 0) << " ms (the clip's load: "
                      << juce::String (clipDecodeMs, 0) << " ms)\n";

            EXPECT_EQ (starts.count(), 1);
            EXPECT_EQ (process_resources::childProcesses(), children);
            // Nor any frames: its last read took the file's end.
            EXPECT_EQ (OutsideAudioDecoder::DecodedFrames::floatsHeld(), 0);
            runOnMessageThread ([&] { EXPECT_NEAR (v.view->thumbnail->getTotalLength(), player.getClipLength() / 44100.0, 0.01); });
        }
    }

    folder.deleteRecursively();
}

// Pointing the overview at another file, and deleting it, while its thumbnail reads
// from a decoder that sends nothing (so that the read lasts until its thread is
// asked to stop): the message thread waits for no read. Unmended, pointing it
// elsewhere waited for the decoder's stall bound (a minute here; 4.7 to 7.8 s in
// the last stretch of a minute of MP3, FLAC or Ogg Vorbis really decoded).
TEST_F (WaveNavigatorTest, PointingTheOverviewElsewhereOrDeletingItWaitsForNoRead)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("overview-stall");
    const auto flac = writeTestAudio (folder.getChildFile ("loop.flac"), 2, 3 * 44100, 44100.0);
    const auto other = writeTestAudio (folder.getChildFile ("other.wav"), 2, 44100, 44100.0);
    SamplerViewRig::loadAndWait (player, flac);
    ASSERT_EQ (player.getClipLength(), 3 * 44100);
    const auto children = process_resources::childProcesses();

    // Ten times the mended waits with two cores busy beside the test (at most 26 ms;
    // 5 ms idle), and far below the unmended ones (the stall bound).
    const auto holdBoundMs = (double) sanitizerScaled (250);
    const decoder_watch::StallBound stall (60000);
    auto real = openOutsideAudio (flac);
    ASSERT_NE (real, nullptr);
    decoder_watch::StallingDecoder decoder (folder.getChildFile ("decoder"), real.get());
    real.reset();

    auto v = std::make_unique<ShownSamplerView<WaveNavigator>> (juce::Rectangle<int> { 100, 100, 300, 25 }, &player);
    ASSERT_TRUE (testing_support::waitFor ([&] { return decoder.requestCount() == 1; }, sanitizerScaled (10000)));

    double setFileMs = 0.0, deletionMs = 0.0;
    runOnMessageThread ([&]
                        {
                            const auto start = juce::Time::getMillisecondCounterHiRes();
                            v->view->setFile (other.getFullPathName());
                            setFileMs = juce::Time::getMillisecondCounterHiRes() - start;
                            EXPECT_EQ (v->view->thumbnail->getTotalLength(), 0.0);
                        });

    // Back to the pad's file (as the clip's next change message takes it), read again.
    runOnMessageThread ([&] { v->view->setFile (flac.getFullPathName()); });
    ASSERT_TRUE (testing_support::waitFor ([&] { return decoder.requestCount() == 2; }, sanitizerScaled (10000)));

    runOnMessageThread ([&]
                        {
                            const auto start = juce::Time::getMillisecondCounterHiRes();
                            v->shown.reset();
                            v->view.reset();
                            deletionMs = juce::Time::getMillisecondCounterHiRes() - start;
                        });
    v.reset();

    std::cout << "while the overview read: setFile held the message thread " << juce::String (setFileMs, 1)
              << " ms, the view's deletion " << juce::String (deletionMs, 1) << " ms\n";
    EXPECT_LT (setFileMs, holdBoundMs);
    EXPECT_LT (deletionMs, holdBoundMs);
    EXPECT_EQ (decoder.startCount(), 2);

    // Each stalled decoder was ended with its read.
    EXPECT_TRUE (testing_support::waitFor ([&] { return process_resources::childProcesses() == children; }, 5000));
    EXPECT_EQ (process_resources::descriptorsOn (flac), 0);
    folder.deleteRecursively();
}

// The overview's reader of such a file is held to what a clip read of it.
TEST (WaveNavigatorReader, IsHeldToTheFramesGiven)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("overview-reader");
    const auto claiming = flacClaiming (folder.getChildFile ("claims.flac"), 44100, 150000000);

    const auto reader = openOverviewReader (claiming, 44100);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 44100);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (openOverviewReader (claiming, 0), nullptr);
    EXPECT_EQ (openOverviewReader (folder.getChildFile ("missing.wav"), 44100), nullptr);
    folder.deleteRecursively();
}
} // namespace
