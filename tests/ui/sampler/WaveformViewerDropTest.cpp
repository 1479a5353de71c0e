#include "ui/sampler/WaveformViewer.h"

#include "core/WebLinks.h"
#include "sampler/SamplePlayerFixture.h"
#include "web/support/ClientTestSupport.h"

#include "SamplerViewRig.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::SamplerViewRig;
using testing_support::ShownSamplerView;
using testing_support::waitFor;

namespace
{
// Only the description is filled in: the source component is null and the position is the origin,
// so the viewer has to judge a drag by its text.
juce::DragAndDropTarget::SourceDetails waveformDropDetails (const juce::var& description)
{
    return { description, nullptr, {} };
}

class WaveformViewerDropTest : public ::testing::Test
{
protected:
    testing_support::StandInServer server;
    testing_support::ScopedServiceRoot root { server.getRoot() };
    SamplerViewRig rig;
    SamplePlayer& player = rig.pad (0);

    juce::File folder() const
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("drops");
    }

    // The path alone is not enough, since it does not show that the audio has arrived. The clip
    // must also have stopped loading and have a length above zero.
    bool holds (const juce::File& file)
    {
        return waitFor ([&] { return player.getClipPath() == file.getFullPathName() && ! player.clip->loading.load()
                                     && player.getClipLength() > 0; },
                        10000);
    }
};

TEST_F (WaveformViewerDropTest, DroppedFilesAndAbsolutePathsLoadIntoThePlayer)
{
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);

    for (const auto* name : { "a.wav", "b.aiff", "c.flac" })
    {
        const auto file = folder().getChildFile (name);

        if (file.hasFileExtension ("aiff"))
        {
            file.getParentDirectory().createDirectory();
            juce::AiffAudioFormat aiff;
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
            // The writer owns the stream once createWriterFor has succeeded, so the unique_ptr
            // must let go or the stream would be deleted twice. The writer itself goes at the end
            // of this block, which completes the file before it is dropped.
            stream.release();
            writer->writeFromAudioSampleBuffer (testing_support::makeBuffer (2, 4410, [] (int, int i) { return 0.1f * (float) (i % 4); }), 0, 4410);
        }
        else
        {
            writeTestAudio (file, 2, 4410, 44100.0);
        }

        runOnMessageThread ([&] { v.view->filesDropped ({ file.getFullPathName() }, 10, 10); });
        EXPECT_TRUE (holds (file)) << name;
        SamplerViewRig::settle();
    }

    const auto text = writeTestAudio (folder().getChildFile ("d.wav"), 2, 4410, 44100.0);

    runOnMessageThread ([&]
    {
        const auto details = waveformDropDetails (text.getFullPathName());
        ASSERT_TRUE (v.view->isInterestedInDragSource (details));
        v.view->itemDropped (details);
    });

    EXPECT_TRUE (holds (text));
    SamplerViewRig::settle();

    runOnMessageThread ([&]
    {
        // These words are accepted as drags but name no file. The pad must keep d.wav, and no load
        // may have begun by the time itemDropped returns.
        for (const auto* name : { "Sample", "drum" })
        {
            const auto details = waveformDropDetails (name);
            EXPECT_TRUE (v.view->isInterestedInDragSource (details));
            v.view->itemDropped (details);
            EXPECT_EQ (player.getClipPath(), text.getFullPathName()) << name;
            EXPECT_FALSE (player.clip->loading.load()) << name;
        }
    });
}

TEST_F (WaveformViewerDropTest, ALinkIsFetchedOnceAndThePlayerHoldsTheDownloadedClip)
{
    const auto source = writeTestAudio (folder().getChildFile ("served.wav"), 2, 4410, 44100.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (source.loadFileAsData (bytes));
    // The bytes are captured by value, so the handler keeps its own copy.
    server.setHandler ("/", [bytes] (const testing_support::RecordedRequest&) { return testing_support::StandInReply::bytes (bytes); });

    const auto link = server.getRoot() + "/media/linked.wav";
    const auto local = localFileForUrl (juce::URL (link));
    // An empty File has an empty path, which a pad without a clip could match, so this must hold
    // before the wait means anything.
    ASSERT_NE (local, juce::File());
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);

    runOnMessageThread ([&]
    {
        const auto details = waveformDropDetails (link);
        ASSERT_TRUE (v.view->isInterestedInDragSource (details));
        v.view->itemDropped (details);
    });

    EXPECT_TRUE (holds (local));
    const auto fetches = server.getRequests ("/media/linked.wav");
    ASSERT_EQ (fetches.size(), 1u);
    EXPECT_EQ (fetches.at (0).method, "GET");

    // Besides: the pack list the process's library asks for at start, and the
    // store look-up the player queues once it has taken the clip, which may
    // or may not have gone out by now.
    for (const auto& request : server.getRequestsExcept ("/media/linked.wav"))
        EXPECT_TRUE (request.path == "/presets/list_packs/" || request.path.startsWith ("/audioclip/")) << request.path;
}

TEST_F (WaveformViewerDropTest, TheLoadButtonOnALoadedPadClearsIt)
{
    const auto file = writeTestAudio (folder().getChildFile ("e.wav"), 2, 4410, 44100.0);
    SamplerViewRig::loadAndWait (player, file);
    ASSERT_TRUE (holds (file));
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);

    runOnMessageThread ([&]
    {
        v.view->updateFromPlayer();
        // With audio the button is 18 px wide and 2 px from the right edge: 300 - 18 - 2 = 280.
        // The click goes to its centre.
        ASSERT_EQ (v.view->loadButton.getBounds(), juce::Rectangle<int> (280, 2, 18, 18));
        v.shown->click (v.view->loadButton.getBounds().getCentre());
    });
    SamplerViewRig::settle();
    SamplerViewRig::runBlock (player);

    EXPECT_EQ (player.getClipLength(), 0);
    EXPECT_EQ (player.launchState.load(), SamplePlayer::emptyState);
}
} // namespace
