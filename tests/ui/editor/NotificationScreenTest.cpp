/*
 * Checks the overlay that covers the header while the processor is busy or a download runs. A
 * state load is held up on the plugin lock, or a download on a stalling local server, so that the
 * condition lasts while the test looks. The overlay follows these conditions from its timer, so
 * the tests call one tick by hand and then read its visibility, dots or pixels. Components are
 * built, ticked and destroyed on the message thread, while the waiting is done on the test's own
 * thread so that both can go on.
 */
#include "ui/editor/NotificationScreen.h"

#include "core/TestProcessor.h"
#include "plugin/Defaults.h"
#include "ui/editor/AP_Layout.h"
#include "ui/editor/EditorStage.h"
#include "ui/look/StyleSheet.h"

#include "support/ShownView.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::waitFor;
using testing_support::WhiteView;

namespace
{
using NotificationScreenTest = testing_support::EditorStageTest;

// Whether the overlay shows after one tick of its timer, called by hand rather
// than waited for; the timer must be running at its period for the real ticks
// to do the same.
bool notificationShowsAtATick (AP_Layout& header)
{
    bool showing = false;
    runOnMessageThread ([&]
    {
        auto& screen = *header.notification;
        EXPECT_TRUE (screen.isTimerRunning());
        EXPECT_EQ (screen.getTimerInterval(), NotificationScreen::timerPeriodMs);
        screen.timerCallback();
        showing = screen.isVisible();
    });
    return showing;
}

TEST_F (NotificationScreenTest, HeldLoadShowsTheOverlayOverTheHeaderUntilItEnds)
{
    std::unique_ptr<AP_Layout> header;
    std::unique_ptr<testing_support::ShownView> shown;
    juce::MemoryBlock state;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        header = std::make_unique<AP_Layout> (new WhiteView (viewWidth, viewHeight), proc.get());
        shown = std::make_unique<testing_support::ShownView> (*header, juce::Rectangle<int> (10, 10, 708, 584));
        // The processor's own state serves as the data to load, so the load has valid input.
        proc->getStateInformation (state);
        EXPECT_FALSE (header->notification->isVisible());
    }));

    {
        // The run waits for the lock, as behind any other holder.
        const juce::ScopedLock held (proc->pluginLock);
        // The load cannot finish while this scope holds the lock, so busy stays set for the checks
        // below. A CriticalSection lets its owner in again, so the load must run on another thread
        // to be held up here.
        proc->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (waitFor ([&] { return proc->isBusy(); }));
        EXPECT_TRUE (notificationShowsAtATick (*header));

        ASSERT_TRUE (runOnMessageThread ([&]
        {
            EXPECT_EQ (header->notification->getBounds(), header->getLocalBounds());
            // Both start as true, so the false values below can only come from the call. With both
            // off, clicks pass through to the header.
            bool self = true, children = true;
            header->notification->getInterceptsMouseClicks (self, children);
            EXPECT_FALSE (self);
            EXPECT_FALSE (children);
        }));
    }

    ASSERT_TRUE (waitFor ([&] { return ! proc->isBusy(); }, 5000));
    // The end of the load alone hides nothing; it takes this tick to notice it.
    EXPECT_FALSE (notificationShowsAtATick (*header));

    runOnMessageThread ([&]
    {
        // The shown view refers to the header, so it goes first.
        shown.reset();
        header.reset();
    });
}

TEST (NotificationScreenDots, OneDotStepPerTickWhileBusy)
{
    testing_support::MessageThreadOwned<> proc;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        juce::Component parent;
        parent.setSize (300, 200);
        NotificationScreen screen (proc.object.get());
        // Added without being made visible, so a visible overlay later is the work of a tick.
        parent.addChildComponent (screen);
        screen.stopTimer();

        EXPECT_EQ (screen.dotCount, 0);
        screen.timerCallback();
        EXPECT_EQ (screen.dotCount, 0); // idle: hidden, the phase kept
        EXPECT_FALSE (screen.isVisible());

        proc->busy = true;

        // The count runs modulo 4, from no dots to three and round again.
        for (int expected : { 1, 2, 3, 0, 1 })
        {
            screen.timerCallback();
            EXPECT_EQ (screen.dotCount, expected);
            EXPECT_TRUE (screen.isVisible());
        }

        // The idle tick hides the overlay but leaves the count at 1, where the next busy spell
        // would go on.
        proc->busy = false;
        screen.timerCallback();
        EXPECT_FALSE (screen.isVisible());
        EXPECT_EQ (screen.dotCount, 1);
    }));
}

// The width and height of the bar below the download notice, from the pixels.
juce::Rectangle<int> notificationBarExtent (const juce::Image& image)
{
    // Inside the bar's outline, right of the longest bar.
    const auto empty = image.getPixelAt (412, 302);
    int width = 0, height = 0;

    // Scans one row from a pixel left of the bar to x = 412. The full bar covers 296 to 411, so a
    // bar one pixel too wide at the left would be counted too.
    for (int x = 295; x < 413; ++x)
        if (image.getPixelAt (x, 302) != empty)
            ++width;

    // x = 300 lies inside even the shortest bar, which covers 296 to 313. The scan reaches one
    // pixel beyond the 8 rows on either side.
    for (int y = 297; y < 307; ++y)
        if (image.getPixelAt (300, y) != empty)
            ++height;

    // Only the size is measured; the corner is the fixed place where the bar is expected.
    return { 296, 298, width, height };
}

TEST_F (NotificationScreenTest, StalledDownloadShowsTheNoticeAndItsBar)
{
    testing_support::StandInServer server;
    // The server stops after 1000 of 100000 bytes, so the download stays active until
    // releaseStalled.
    auto stalled = testing_support::StandInReply::bytes (juce::MemoryBlock (100000, true));
    stalled.stallAfterBytes = 1000;
    server.setReply ("/media/a/clip.mp3", stalled);
    testing_support::ScopedServiceRoot root { server.getRoot() };

    std::unique_ptr<AP_Layout> header;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        header = std::make_unique<AP_Layout> (new WhiteView (viewWidth, viewHeight), proc.get());
        proc->apiClient.downloadProgress = -1; // until the download tells its own
        proc->apiClient.downloadToFile (juce::URL (server.getRoot() + "/media/a/clip.mp3"),
                                        downloadsDir.getChildFile ("test/clip.mp3"));
    }));
    ASSERT_TRUE (waitFor ([&] { return proc->apiClient.isDownloading(); }, 5000));
    // The download's thread has told its progress (0: it waits for a whole
    // buffer, which the stall never completes): none of its own comes over the
    // values set below.
    ASSERT_TRUE (waitFor ([&] { return proc->apiClient.downloadProgress.load() == 0; }));
    EXPECT_TRUE (notificationShowsAtATick (*header));

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto& screen = *header->notification;
        screen.stopTimer();

        // The width is 18 px plus 98 px times the percentage: 50 gives 18 + 49 = 67 and 100 gives
        // 116. At 0 a stub of 18 px remains.
        const struct
        {
            int percent, width;
        } cases[] = { { 0, 18 }, { 50, 67 }, { 100, 116 } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.percent);
            proc->apiClient.downloadProgress = c.percent;
            // At scale 1 a pixel is one layout unit. The bar's coordinates hold only for the 708 x
            // 584 overlay, hence the size checks before it is measured.
            const auto image = screen.createComponentSnapshot (screen.getLocalBounds(), false, 1.0f);
            ASSERT_EQ (image.getWidth(), 708);
            ASSERT_EQ (image.getHeight(), 584);
            EXPECT_EQ (notificationBarExtent (image), juce::Rectangle<int> (296, 298, c.width, 8));
        }

        proc->apiClient.downloadProgress = 0;
    }));

    // The download has to end before the test tears down the header and the server it reads from.
    server.releaseStalled();
    ASSERT_TRUE (waitFor ([&] { return ! proc->apiClient.isDownloading(); }, 5000));

    runOnMessageThread ([&] { header.reset(); });
}
} // namespace
