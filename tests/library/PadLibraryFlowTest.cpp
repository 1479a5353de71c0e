// A new user fills the library from a pad, in real windows on the test display:
// the pad's load button, "Scan for Audio", folders listed, "Scan" pressed. The
// panel shows the folder being walked and what it found so far while the scan
// runs, and what it found at its end; the pad's menu then lists each folder's
// samples by name in natural order (kick_2 before kick_10). Snapshots of the
// panel while scanning and after, and of the opened menus, go to the build's
// snapshot folder.
#include "library/LibraryTestSupport.h"

#include "library/ScanForAudioUI.h"
#include "support/PeerMouse.h"
#include "ui/Snapshot.h"
#include "ui/sampler/WaveformViewer.h"

#include "../ui/sampler/SamplerViewRig.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
ScanForAudioWindow* padFlowScanWindow()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<ScanForAudioWindow*> (desktop.getComponent (i)))
            return w;

    return nullptr;
}

// The open menu windows, newest last.
juce::Array<juce::Component*> padFlowMenus()
{
    juce::Array<juce::Component*> menus;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
            menus.add (c);

    return menus;
}

// The item titles of a menu window, top to bottom.
juce::StringArray padFlowTitles (juce::Component& menu)
{
    auto items = menu.getChildren();
    std::sort (items.begin(), items.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
    juce::StringArray titles;

    for (auto* item : items)
        if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle().isNotEmpty())
            titles.add (handler->getTitle());

    return titles;
}

// Acts on the item with that title in the newest menu that has one.
bool padFlowAct (const juce::String& title, juce::AccessibilityActionType action)
{
    auto menus = padFlowMenus();

    for (int m = menus.size(); --m >= 0;)
        for (auto* item : menus[m]->getChildren())
            if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == title)
                return handler->getActions().invoke (action);

    return false;
}

class PadLibraryFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (waitFor ([&] { return library.isLoaded(); }, 10000));
        ASSERT_TRUE (library_test_support::waitForScan (library));
    }

    void TearDown() override
    {
        gate->signal();
        runOnMessageThread ([]
        {
            juce::PopupMenu::dismissAllActiveMenus();

            while (auto* w = padFlowScanWindow())
                delete w;
        });
        ASSERT_TRUE (library_test_support::waitForScan (library));
        runOnMessageThread ([&] { library.beforeScannedEntry = nullptr; });
    }

    // Presses the pad's load button and acts on an item of the menu it opens, in
    // one go: the menu stays open only while the test's window has the focus.
    bool openLoadMenuAnd (const std::function<bool()>& act)
    {
        bool done = false;
        waitFor ([&]
        {
            runOnMessageThread ([&]
            {
                juce::PopupMenu::dismissAllActiveMenus();

                if (! v.shown->takeFocus())
                    return;

                auto& button = v.view->loadButton;
                v.shown->mouseDown (button.getLocalBounds().getCentre(), &button);
                v.shown->mouseUp (button.getLocalBounds().getCentre(), &button);
                done = ! padFlowMenus().isEmpty() && act();
            });
            return done;
        }, 10000);
        return done;
    }

    juce::String statusOf (ScanForAudioUI& panel)
    {
        juce::String text;
        runOnMessageThread ([&] { text = panel.getStatusText(); });
        return text;
    }

    SamplerViewRig rig;
    SamplePlayer& pad = rig.pad (0);
    LibraryManager& library = *rig.rig.proc->sharedData->getLibraryManager();
    ShownSamplerView<WaveformViewer> v { { 100, 100, 400, 160 }, &pad };
    std::shared_ptr<juce::WaitableEvent> gate = std::make_shared<juce::WaitableEvent> (true);
    const juce::File kits = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Drum Kits");
};

TEST_F (PadLibraryFlow, ScanShowsItsProgressAndWhatItFoundAndTheMenuListsSamplesInNaturalOrder)
{
    // Written in no particular order; the walk meets them in the file system's.
    const auto kitA = kits.getChildFile ("Kit A"), perc = kits.getChildFile ("Perc");

    for (const auto* name : { "kick_10", "snare 12", "kick_2", "Kick_3", "snare 9", "kick_1" })
        library_test_support::writeWav (kitA.getChildFile (juce::String (name) + ".wav"), 0.2);

    for (const auto* name : { "clap_20", "clap_3" })
        library_test_support::writeWav (perc.getChildFile (juce::String (name) + ".wav"), 0.2);

    ASSERT_TRUE (openLoadMenuAnd ([] { return padFlowAct ("Scan for Audio", juce::AccessibilityActionType::press); }));

    ScanForAudioWindow* window = nullptr;
    ASSERT_TRUE (waitFor ([&]
    {
        runOnMessageThread ([&] { window = padFlowScanWindow(); });
        return window != nullptr;
    }, 5000));
    auto& panel = *window->getPanel();

    // The walk waits at its third entry: two of Kit A's files are in by then.
    auto seen = std::make_shared<std::atomic<int>> (0);
    runOnMessageThread ([&]
    {
        juce::FileSearchPath folders;
        folders.add (kitA);
        folders.add (perc);
        panel.getFolderList().setPath (folders);
        library.beforeScannedEntry = [seen, gate = gate]
        {
            if (++*seen == 3)
                gate->wait (20000);
        };

        PeerMouse mouse;
        auto& scan = panel.getScanButton();
        mouse.click (scan, scan.getLocalBounds().getCentre());
    });

    const juce::String during = "Scanning Kit A: 2 samples so far";
    ASSERT_TRUE (waitFor ([&] { return statusOf (panel) == during; }, 10000)) << statusOf (panel);
    runOnMessageThread ([&]
    {
        EXPECT_TRUE (panel.isPolling());
        const auto file = writeSnapshot (*window, "scan-for-audio-progress");
        EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
    });

    gate->signal();
    ASSERT_TRUE (waitFor ([&]
    {
        bool polling = true;
        runOnMessageThread ([&] { polling = panel.isPolling(); });
        return ! polling;
    }, 20000));
    EXPECT_EQ (statusOf (panel), "Found 8 samples in 2 folders and the downloads");
    runOnMessageThread ([&]
    {
        const auto file = writeSnapshot (*window, "scan-for-audio-found");
        EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
        delete window;
    });
    ASSERT_TRUE (library_test_support::waitForScan (library));

    // Samples ▸ Kit A ▸, as the user opens them.
    juce::StringArray artists, kitASamples;
    ASSERT_TRUE (openLoadMenuAnd ([&]
    {
        if (! padFlowAct ("Samples", juce::AccessibilityActionType::showMenu))
            return false;

        auto menus = padFlowMenus();
        artists = padFlowTitles (*menus.getLast());
        writeSnapshot (*menus.getLast(), "pad-load-menu-samples");

        if (! padFlowAct ("Kit A", juce::AccessibilityActionType::showMenu))
            return false;

        menus = padFlowMenus();
        kitASamples = padFlowTitles (*menus.getLast());
        writeSnapshot (*menus.getLast(), "pad-load-menu-kit-a");
        juce::PopupMenu::dismissAllActiveMenus();
        return true;
    }));

    EXPECT_EQ (artists.indexOf ("Kit A") + 1, artists.indexOf ("Perc")) << artists.joinIntoString (", ");
    EXPECT_EQ (kitASamples, juce::StringArray ({ "kick_1", "kick_2", "Kick_3", "kick_10", "snare 9", "snare 12" }))
        << kitASamples.joinIntoString (", ");

    for (const auto* name : { "pad-load-menu-samples", "pad-load-menu-kit-a" })
    {
        const auto image = juce::ImageFileFormat::loadFrom (snapshotFolder().getChildFile (juce::String (name) + ".png"));
        EXPECT_TRUE (hasDetail (image)) << name;
    }
}

// A file of a minute or more is a track: chosen under Tracks ▸ <its folder> ▸ in the
// pad's menu, it loads into the pad as a sample chosen under Samples ▸ does, and the
// pad plays it as a track.
TEST_F (PadLibraryFlow, ATrackChosenUnderTracksLoadsIntoThePad)
{
    const auto file = library_test_support::writeWav (kits.getChildFile ("Live Sets/warm up.wav"), 61.0);
    juce::ValueTree entry;
    runOnMessageThread ([&] { entry = library.mergeScannedEntry (library.addAudioFile (file.getFullPathName())); });
    ASSERT_TRUE (entry.isValid());
    ASSERT_EQ (entry.getType().toString(), "Track");

    juce::StringArray artists;
    ASSERT_TRUE (openLoadMenuAnd ([&]
    {
        if (! padFlowAct ("Tracks", juce::AccessibilityActionType::showMenu))
            return false;

        artists = padFlowTitles (*padFlowMenus().getLast());
        return padFlowAct ("Live Sets", juce::AccessibilityActionType::showMenu)
               && padFlowAct ("warm up", juce::AccessibilityActionType::press);
    }));

    EXPECT_TRUE (artists.contains ("Live Sets")) << artists.joinIntoString (", ");
    ASSERT_TRUE (waitFor ([&] { return pad.clip->getPath() == file.getFullPathName(); }, 10000)) << pad.clip->getPath();
    EXPECT_TRUE (waitFor ([&]
    {
        bool track = false;
        runOnMessageThread ([&] { track = pad.isTrack(); });
        return track;
    }, 10000));
}
} // namespace
