// The "Scan for Audio" window and panel on the test display, pressed through
// their windows' peers.
#include "library/LibraryTestSupport.h"

#include "library/ScanForAudioUI.h"
#include "plugin/MySharedData.h"
#include "support/PeerMouse.h"
#include "ui/Snapshot.h"

#include <gtest/gtest.h>

using namespace library_test_support;

namespace
{
// Finds the windows through the desktop and not through a stored pointer, so it also sees those
// whose owning pointer a test has released.
juce::Array<ScanForAudioWindow*> scanWindowsShown()
{
    juce::Array<ScanForAudioWindow*> windows;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<ScanForAudioWindow*> (desktop.getComponent (i)))
            windows.add (w);

    return windows;
}

// A pixel of the panel's folder list, clear of the "scanning" text, as drawn now.
juce::Colour centrePixel (juce::Component& panel)
{
    // At scale 1 the image's pixels match the panel's coordinates. A panel 420 high is sampled at
    // (30, 270), inside the list that spans 30 to 356 vertically.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    return image.getPixelAt (30, image.getHeight() / 2 + 60);
}

// Gives each test a style sheet and a library, and deletes the scan windows still on the desktop
// afterwards, which lets tests release a window without tidying up.
struct ScanWindowCase : LibraryCase
{
    void SetUp() override
    {
        ASSERT_TRUE (testing_support::runOnMessageThread ([] { MySharedData::ensureStyleSheet(); }));
        makeLibrary();
    }

    void TearDown() override
    {
        testing_support::runOnMessageThread ([]
        {
            // The loop walks a list gathered beforehand, so a window leaving the desktop as it is
            // deleted does not upset the iteration.
            for (auto* w : scanWindowsShown())
                delete w;
        });
        // Runs last, so the windows made by the library are gone before the base fixture takes
        // down its own state.
        LibraryCase::TearDown();
    }

    // Presses the panel's "Scan" button as a user does.
    void pressScan (ScanForAudioUI& panel)
    {
        testing_support::PeerMouse mouse;
        auto& button = panel.getScanButton();
        mouse.click (button, button.getLocalBounds().getCentre());
    }

    // Files for a scan to find, and the folder listed in the panel.
    void listFolderWithFiles (ScanForAudioUI& panel, int files)
    {
        // The files go into a Kit subfolder while the panel lists its parent, so a scan finds them
        // only by descending. Numbered names keep them distinct, which lets tests expect exactly
        // this many samples.
        for (int i = 0; i < files; ++i)
            writeWav (audio.getChildFile ("Kit/s" + juce::String (i) + ".wav"), 0.1);

        juce::FileSearchPath path;
        path.add (audio);
        panel.getFolderList().setPath (path);
    }
};
} // namespace

TEST_F (ScanWindowCase, TheWindowIsTitledWithOnlyACloseButtonAroundThePanel)
{
    onMessageThread ([&]
    {
        const auto made = library->createScanWindow();
        // The returned pointer keeps ownership in this test, so the window is destroyed at the end
        // of the lambda, still on the message thread.
        auto* window = dynamic_cast<ScanForAudioWindow*> (made.get());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Scan for Audio");
        EXPECT_EQ (window->getWidth(), 370);
        EXPECT_EQ (window->getHeight(), 440);
        EXPECT_EQ (window->getTitleBarHeight(), 20);
        EXPECT_NE (window->getCloseButton(), nullptr);
        EXPECT_EQ (window->getMinimiseButton(), nullptr);
        EXPECT_EQ (window->getMaximiseButton(), nullptr);
        EXPECT_TRUE (window->isOnDesktop());
        EXPECT_TRUE (window->isVisible());
        ASSERT_NE (window->getPanel(), nullptr);
        EXPECT_EQ (window->getContentComponent()->getBounds(),
                   window->getContentComponentBorder().subtractedFrom (window->getLocalBounds()))
            << "the panel fills the window";
    });
}

TEST_F (ScanWindowCase, ThePanelLaysOutItsHeadingListStatusLineAndButton)
{
    onMessageThread ([&]
    {
        // Built without a window, so the size checked is the one the panel gives itself.
        ScanForAudioUI panel (*library);
        EXPECT_EQ (panel.getWidth(), 350);
        EXPECT_EQ (panel.getHeight(), 420);
        // The numbers fit together: the list ends at 30 + 326 = 356, the status line runs from 360
        // to 380 and the button from 390 to 410 of 420. The button is centred, with 150 on either
        // side of its 50.
        EXPECT_EQ (panel.getFolderList().getBounds(), juce::Rectangle<int> (10, 30, 330, 326));
        EXPECT_EQ (panel.getStatusBounds(), juce::Rectangle<int> (10, 360, 330, 20)) << "between the list and the button";
        EXPECT_EQ (panel.getScanButton().getBounds(), juce::Rectangle<int> (150, 390, 50, 20));
        EXPECT_EQ (panel.getScanButton().getButtonText(), "Scan");
        EXPECT_TRUE (panel.getFolderList().isVisible());
        EXPECT_TRUE (panel.getScanButton().isVisible());
    });
}

TEST_F (ScanWindowCase, ThePanelShowsTheScanFoldersAndScanHandsItsListOver)
{
    const auto folder = audio.getChildFile ("Kit");
    writeWav (folder.getChildFile ("kick.wav"), 1.0);
    scan ({ folder.getFullPathName() });

    auto* window = (ScanForAudioWindow*) nullptr;
    onMessageThread ([&]
    {
        // Ownership is released because the window must outlive this lambda. TearDown finds it on
        // the desktop and deletes it.
        window = dynamic_cast<ScanForAudioWindow*> (library->createScanWindow().release());
        ASSERT_NE (window, nullptr);
        auto& list = window->getPanel()->getFolderList();
        ASSERT_EQ (list.getPath().getNumPaths(), 1);
        EXPECT_EQ (list.getPath()[0], folder);

        // Emptying the list makes the handover visible: the library had one folder, and after the
        // press it must have none.
        list.setPath (juce::FileSearchPath());
        pressScan (*window->getPanel());
        EXPECT_EQ (library->getScanFolders(), juce::StringArray());
    });
    // Waits on the test thread, which leaves the message thread free while the scan runs.
    ASSERT_TRUE (waitForScan (*library));
    // A scan of no folders must also drop what the earlier scan found, here kick.wav.
    onMessageThread ([&] { EXPECT_EQ (library->samplesTree.getNumChildren(), 0); });
}

TEST_F (ScanWindowCase, AShadeCoversThePanelWhileTheScanRunsAndGoesAfter)
{
    onMessageThread ([&] { library->createScanWindow().release(); });
    auto* window = scanWindowsShown().getFirst();
    ASSERT_NE (window, nullptr);
    auto& panel = *window->getPanel();

    juce::Colour idle, during;
    onMessageThread ([&]
    {
        // The folder is listed before the idle pixel is taken, so the idle and scanning pictures
        // differ by the shade and not by the list's contents.
        listFolderWithFiles (panel, 3);
        idle = centrePixel (panel);
    });

    {
        // The scan waits for the lock the test holds: it runs until let go.
        const juce::ScopedLock holding (library->libraryLock);
        // The press and the painting run on the message thread while this thread holds the lock.
        // Neither may wait for that lock, or the test would hang.
        onMessageThread ([&] { pressScan (panel); });
        ASSERT_TRUE (testing_support::waitFor ([&] { return scannerRuns (*library); }));
        onMessageThread ([&]
        {
            during = centrePixel (panel);
            EXPECT_TRUE (panel.isPolling());
        });
    }

    // The first check shows that the panel darkened, the second that it became dark in absolute
    // terms, on a scale from 0 to 1.
    EXPECT_LT (during.getBrightness(), idle.getBrightness());
    EXPECT_LT (during.getBrightness(), 0.45f);

    // Comes after the block that holds the lock, as the scan cannot finish before the lock is
    // released.
    ASSERT_TRUE (waitForScan (*library));
    // The poll notices the end, repaints without the shade and stops.
    ASSERT_TRUE (testing_support::waitFor ([&]
    {
        // Starts as true, so a call that never reached the message thread counts as still polling
        // and not as success.
        bool polling = true;
        testing_support::runOnMessageThread ([&] { polling = panel.isPolling(); });
        return ! polling;
    }));
    // Exact equality, so no trace of the shade may remain.
    onMessageThread ([&] { EXPECT_EQ (centrePixel (panel), idle); });
    onMessageThread ([&] { EXPECT_EQ (library->samplesTree.getNumChildren(), 3); });
}

TEST_F (ScanWindowCase, ClosingTheWindowLeavesTheScanRunning)
{
    onMessageThread ([&] { library->createScanWindow().release(); });
    auto* window = scanWindowsShown().getFirst();
    ASSERT_NE (window, nullptr);
    onMessageThread ([&] { listFolderWithFiles (*window->getPanel(), 5); });

    {
        const juce::ScopedLock holding (library->libraryLock);
        onMessageThread ([&] { pressScan (*window->getPanel()); });
        ASSERT_TRUE (testing_support::waitFor ([&] { return scannerRuns (*library); }));

        // Closing happens while the lock still holds the scan back, so the scan cannot simply have
        // finished first. The window is gone once the click returns, and its pointer is not used
        // after that.
        onMessageThread ([&]
        {
            testing_support::PeerMouse mouse;
            auto* close = window->getCloseButton();
            mouse.click (*close, close->getLocalBounds().getCentre());
            EXPECT_TRUE (scanWindowsShown().isEmpty());
        });
        EXPECT_TRUE (scannerRuns (*library));
    }

    ASSERT_TRUE (waitForScan (*library));
    // All five samples arrive, so the scan ran to its end without its window and was not cut
    // short.
    onMessageThread ([&] { EXPECT_EQ (library->samplesTree.getNumChildren(), 5); });
}

TEST_F (ScanWindowCase, SnapshotsOfThePanelIdleAndScanning)
{
    juce::File idleFile, scanningFile;
    std::unique_ptr<ScanForAudioUI> panel;
    juce::Component parent;

    onMessageThread ([&]
    {
        panel = std::make_unique<ScanForAudioUI> (*library);
        parent.setSize (panel->getWidth(), panel->getHeight());
        // The parent shows the panel but does not own it; the unique_ptr does.
        parent.addAndMakeVisible (*panel);
        listFolderWithFiles (*panel, 2);
        idleFile = testing_support::writeSnapshot (parent, "scan-for-audio-idle");
    });

    {
        const juce::ScopedLock holding (library->libraryLock);
        // Starts the scan through the library and not the button, so the panel has to learn of it
        // without having been pressed.
        onMessageThread ([&] { library->setScanFolders ({ audio.getFullPathName() }); });
        ASSERT_TRUE (testing_support::waitFor ([&] { return scannerRuns (*library); }));
        onMessageThread ([&] { scanningFile = testing_support::writeSnapshot (parent, "scan-for-audio-scanning"); });
    }

    ASSERT_TRUE (waitForScan (*library));
    // Destroyed here because a component belongs to the message thread; left to the end of the
    // test, it would go on the test thread.
    onMessageThread ([&] { panel.reset(); });

    // Each picture is read back from disk and judged alone; the two are not compared with each
    // other.
    for (const auto& file : { idleFile, scanningFile })
    {
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        EXPECT_TRUE (testing_support::hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
    }
}
