// Snapshots of the editor frame's header and its small views, each with a live
// processor behind it.
#include "ui/Snapshot.h"

#include "plugin/Defaults.h"
#include "ui/editor/AP_Layout.h"
#include "ui/editor/EditorStage.h"

#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::WhiteView;

namespace
{
using EditorFrameSnapshot = testing_support::EditorStageTest;

// Runs after the message-thread work, when the views are already gone. ASSERT_TRUE leaves only
// this helper, so in a loop over several files a missing one does not keep the rest from being
// checked.
void expectFrameSnapshotWithDetail (const juce::File& file)
{
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (testing_support::hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
}

TEST_F (EditorFrameSnapshot, HeaderWithFavourites)
{
    juce::File file;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // The pattern's name is also one of the favourites, so the header is drawn with a current
        // pattern that is in the list.
        proc->favourites = { "Funk", "Dub" };
        proc->meta.setProperty ("name", "Funk", nullptr);
        AP_Layout header (new WhiteView (viewWidth, viewHeight), proc.get());
        // The notification is synchronous, so the header has already taken its new height when the
        // next line checks it.
        header.favouritesButton.setToggleState (true, juce::sendNotificationSync);
        EXPECT_EQ (header.getHeight(), 622);
        file = testing_support::writeSnapshot (header, "header-favourites");
    }));
    expectFrameSnapshotWithDetail (file);
}

TEST_F (EditorFrameSnapshot, NotificationAtHalfTheDownload)
{
    testing_support::StandInServer server;
    auto stalled = testing_support::StandInReply::bytes (juce::MemoryBlock (100000, true));
    // The reply stops after 1000 of its 100000 bytes, which keeps the download unfinished for as
    // long as the test needs it.
    stalled.stallAfterBytes = 1000;
    server.setReply ("/media/a/snap.mp3", stalled);
    testing_support::ScopedServiceRoot root { server.getRoot() };

    std::unique_ptr<AP_Layout> header;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        header = std::make_unique<AP_Layout> (new WhiteView (viewWidth, viewHeight), proc.get());
        // The wait below looks for 0. Starting from -1 makes sure that the 0 it sees was written
        // by the download and is not a value left from before.
        proc->apiClient.downloadProgress = -1; // until the download tells its own
        proc->apiClient.downloadToFile (juce::URL (server.getRoot() + "/media/a/snap.mp3"),
                                        downloadsDir.getChildFile ("test/snap.mp3"));
    }));
    ASSERT_TRUE (testing_support::waitFor ([&] { return proc->apiClient.isDownloading(); }, 5000));
    // The download's thread has told its progress (0: it waits for a whole
    // buffer, which the stall never completes): none of its own comes over the
    // value set below.
    ASSERT_TRUE (testing_support::waitFor ([&] { return proc->apiClient.downloadProgress.load() == 0; }));

    juce::File file;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // One tick by hand shows the notice; the timer stopped keeps its dots still.
        header->notification->stopTimer();
        header->notification->timerCallback();
        // Set after the tick and in the same message-thread call as the picture, so no timer or
        // other message comes in between.
        proc->apiClient.downloadProgress = 50;
        EXPECT_TRUE (header->notification->isVisible());
        file = testing_support::writeSnapshot (*header, "notification-download-50");
        proc->apiClient.downloadProgress = 0;
    }));
    expectFrameSnapshotWithDetail (file);

    // The download has to end while the server and its root are still in place, so the reply is
    // released and waited for before the header is destroyed.
    server.releaseStalled();
    ASSERT_TRUE (testing_support::waitFor ([&] { return ! proc->apiClient.isDownloading(); }, 5000));
    runOnMessageThread ([&] { header.reset(); });
}

TEST_F (EditorFrameSnapshot, MetronomeAndCpuMeter)
{
    juce::Array<juce::File> files;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // The play head belongs to the shared data, not to this test, so its position is kept here
        // and put back at the end.
        const auto saved = proc->sharedData->playHead.getStoredPosition();
        auto position = saved;
        position.setBpm (128.0);
        // In 4/4, 2.5 quarter notes is halfway through the third beat of the first bar.
        position.setPpqPosition (2.5);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        proc->sharedData->playHead.setPosition (position);

        AP_Layout header (new WhiteView (viewWidth, viewHeight), proc.get());
        auto& metronome = header.metronome;
        metronome.setVisible (true);
        // Laid out again because the metronome has only now become visible; the tick after it then
        // takes up the position set above.
        header.resized();
        metronome.timerCallback();
        files.add (testing_support::writeSnapshot (metronome, "metronome"));

        for (auto load : { 0.3f, 0.8f })
        {
            // Both pictures start from a shown load of 0, so the one at 0.8 does not depend on the
            // one at 0.3 before it.
            header.cpuMeter->shownLoad = 0.0f;
            proc->cpuLoad = load;
            // Rounding gives whole numbers for the names, cpu-meter-30 and cpu-meter-80, though
            // 0.3f is not exactly 0.3.
            files.add (testing_support::writeSnapshot (*header.cpuMeter, "cpu-meter-" + juce::String (juce::roundToInt (load * 100))));
        }

        proc->cpuLoad = 0.0f;
        proc->sharedData->playHead.setPosition (saved);
    }));

    for (const auto& file : files)
        expectFrameSnapshotWithDetail (file);
}
} // namespace
