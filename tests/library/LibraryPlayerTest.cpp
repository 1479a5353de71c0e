// The library as a pad meets it: the load menu's library items and scan window,
// and the pad's settings kept in the entry of its file.
#include "sampler/SamplePlayerFixture.h"

#include "library/LibraryManager.h"
#include "library/LibraryTestSupport.h"
#include "library/ScanForAudioUI.h"
#include "support/PeerMouse.h"

#include <limits>

using namespace testing_support;

namespace
{
using LibraryPlayer = SamplePlayerTest;

int scanWindowsOnDesktop()
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        count += dynamic_cast<ScanForAudioWindow*> (desktop.getComponent (i)) != nullptr ? 1 : 0;

    return count;
}

// "<artist>/<title>" of every item under the load menu's submenu of that name
// ("Samples" or "Tracks"), in menu order.
juce::StringArray listedUnder (const juce::PopupMenu& loadMenu, const juce::String& name)
{
    juce::StringArray listed;

    for (juce::PopupMenu::MenuItemIterator top (loadMenu); top.next();)
        if (const auto& item = top.getItem(); item.text == name && item.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator artist (*item.subMenu); artist.next();)
                if (const auto& group = artist.getItem(); group.subMenu != nullptr)
                    for (juce::PopupMenu::MenuItemIterator entry (*group.subMenu); entry.next();)
                        listed.add (group.text + "/" + entry.getItem().text);

    return listed;
}

// The process-wide library, loaded, holding the entry of file.
juce::ValueTree libraryEntryFor (LibraryManager& library, const juce::File& file)
{
    EXPECT_TRUE (waitFor ([&] { return library.isLoaded(); }, 10000));
    EXPECT_TRUE (library_test_support::waitForScan (library));
    juce::ValueTree entry;
    runOnMessageThread ([&] { entry = library.mergeScannedEntry (library.addAudioFile (file.getFullPathName())); });
    return entry;
}
} // namespace

TEST_F (LibraryPlayer, AChosenSampleItemLoadsThatEntrysFile)
{
    auto& library = *shared->getLibraryManager();
    const auto file = library_test_support::writeWav (userRoot.getSiblingFile ("audio/Kit/kick.wav"), 0.5, 44100.0);
    const auto entry = libraryEntryFor (library, file);
    ASSERT_TRUE (entry.isValid());

    int chosen = 0;
    onMessageThread ([&]
    {
        const auto menu = player->buildLoadMenu();
        juce::PopupMenu::MenuItemIterator it (menu, true);

        while (it.next())
            if (it.getItem().text == "kick")
                chosen = it.getItem().itemID;

        EXPECT_EQ (chosen, (int) entry["UID"] + 100000);
        player->handleLoadMenuResult (chosen);
    });

    ASSERT_TRUE (waitFor ([&] { return player->clip->getPath() == file.getFullPathName(); }, 10000));
}

// A track chosen in the load menu loads as a sample does, and plays as a track. The
// library numbers samples and tracks from one counter, so once it has numbered a
// hundred thousand files a track's "UID" is some sample's item id ("UID" + 100000):
// each item must still load its own entry.
TEST_F (LibraryPlayer, AChosenTrackLoadsThatTrackEvenWhereItsUidIsASamplesItemId)
{
    auto& library = *shared->getLibraryManager();
    const auto sampleFile = library_test_support::writeWav (userRoot.getSiblingFile ("audio/Kit/clap.wav"), 0.5, 44100.0);
    const auto trackFile = library_test_support::writeWav (userRoot.getSiblingFile ("audio/Sets/long set.wav"), 61.0);
    auto sample = libraryEntryFor (library, sampleFile);
    auto track = libraryEntryFor (library, trackFile);
    ASSERT_TRUE (sample.isValid());
    ASSERT_TRUE (track.isValid());
    ASSERT_EQ (track.getType().toString(), "Track");

    constexpr int sampleUid = 10005;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        sample.setProperty ("UID", sampleUid, nullptr);
        track.setProperty ("UID", sampleUid + 100000, nullptr);
    }));

    struct Case
    {
        const char* title;
        juce::File file;
        bool track;
    };

    for (const auto& c : { Case { "long set", trackFile, true }, Case { "clap", sampleFile, false } })
    {
        SCOPED_TRACE (c.title);
        onMessageThread ([&]
        {
            const auto menu = player->buildLoadMenu();
            juce::Array<int> ids;

            for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
                if (it.getItem().text == c.title)
                    ids.add (it.getItem().itemID);

            ASSERT_EQ (ids.size(), 1);
            player->handleLoadMenuResult (ids[0]);
        });

        ASSERT_TRUE (waitFor ([&] { return player->clip->getPath() == c.file.getFullPathName(); }, 10000));
        ASSERT_TRUE (waitFor ([&]
        {
            bool loaded = false;
            runOnMessageThread ([&] { loaded = player->getClipLength() > 0 && player->isTrack() == c.track; });
            return loaded;
        }, 10000));
    }

    // An id no item has loads nothing, and asks the store for nothing.
    onMessageThread ([&]
    {
        const auto samples = sample.getParent();
        const auto children = samples.getNumChildren();

        for (auto id : { -1, -(sampleUid + 1), std::numeric_limits<int>::min() })
            player->handleLoadMenuResult (id);

        EXPECT_EQ (samples.getNumChildren(), children);
        EXPECT_EQ (player->clip->getPath(), sampleFile.getFullPathName());
    });
}

TEST_F (LibraryPlayer, ScanForAudioOpensOneWindow)
{
    onMessageThread ([&]
    {
        EXPECT_EQ (scanWindowsOnDesktop(), 0);
        player->handleLoadMenuResult (219);
        EXPECT_EQ (scanWindowsOnDesktop(), 1);

        auto& desktop = juce::Desktop::getInstance();

        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* w = dynamic_cast<ScanForAudioWindow*> (desktop.getComponent (i)))
            {
                EXPECT_EQ (w->getName(), "Scan for Audio");
                delete w;
            }
    });
}

TEST_F (LibraryPlayer, ASaveCopiesThePadsSettingsIntoItsEntryOnTheMessageThreadWithoutWaiting)
{
    auto& library = *shared->getLibraryManager();
    const auto file = library_test_support::writeWav (userRoot.getSiblingFile ("audio/Kit/snare.wav"), 0.5, 44100.0);
    const auto entry = libraryEntryFor (library, file);
    ASSERT_TRUE (entry.isValid());
    loadAndWait (*player, file);

    ASSERT_TRUE (runOnMessageThread ([&] { juce::ValueTree (entry).setProperty ("fileToLoad", "stale", nullptr); }));

    // A host thread's save: the copy reaches the entry through the message thread.
    juce::MemoryBlock state;
    player->getStateInformation (state);
    drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        const auto saved = juce::ValueTree::readFromData (state.getData(), state.getSize());
        const auto child = saved.getChildWithName ("samplePlayer");
        ASSERT_TRUE (child.isValid());

        for (int i = 0; i < child.getNumProperties(); ++i)
        {
            const auto name = child.getPropertyName (i);
            EXPECT_EQ (entry[name], child[name]) << name.toString();
        }

        EXPECT_EQ (entry["fileToLoad"].toString(), file.getFullPathName());
        EXPECT_EQ (entry["title"].toString(), "snare") << "what the pad has not is kept";
        EXPECT_EQ (entry.getNumChildren(), 0) << "children are not copied";
    }));
}

// What the store brought (a track in its downloads, a sample in the samples'
// downloads) is in the library only through a scan. A "Scan for Audio" of other
// folders replaces the scanned entries: it walks the downloads too, so the pad's
// Tracks ▸ and Samples ▸ list them after it as after a start, and its status line
// says so. After a restart the menus are the same as after the scan.
TEST_F (LibraryPlayer, TheStoresDownloadsStayListedAfterAScanForAudioAndARestart)
{
    // The store's downloads are on disk when the library starts.
    destroy (player);
    shared.reset();
    const auto groove = library_test_support::writeWav (downloadsDir.getChildFile ("Store Pack/Downloaded Groove.wav"), 61.0);
    library_test_support::writeWav (userRoot.getChildFile ("Samples/Downloads/Store Pack/Store Kick.wav"), 0.5);

    const auto start = [this]
    {
        shared = makeShared();
        player = makePlayer (44100.0);
        auto& library = *shared->getLibraryManager();
        EXPECT_TRUE (waitFor ([&] { return library.isLoaded(); }, 10000));
        EXPECT_TRUE (library_test_support::waitForScan (library));
    };

    struct Listing
    {
        juce::StringArray samples, tracks;
    };

    const auto listing = [this]
    {
        Listing l;
        onMessageThread ([&]
        {
            const auto menu = player->buildLoadMenu();
            l.samples = listedUnder (menu, "Samples");
            l.tracks = listedUnder (menu, "Tracks");
        });
        return l;
    };

    start();
    auto before = listing();
    EXPECT_EQ (before.tracks, juce::StringArray ({ "Store Pack/Downloaded Groove" })) << before.tracks.joinIntoString (", ");
    EXPECT_EQ (before.samples, juce::StringArray ({ "Store Pack/Store Kick" })) << before.samples.joinIntoString (", ");

    // The panel's "Scan" over one folder, as the user presses it.
    const auto scanFolder = [this] (const juce::File& folder)
    {
        auto& library = *shared->getLibraryManager();
        ScanForAudioWindow* window = nullptr;
        onMessageThread ([&]
        {
            player->handleLoadMenuResult (219);
            auto& desktop = juce::Desktop::getInstance();

            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* w = dynamic_cast<ScanForAudioWindow*> (desktop.getComponent (i)))
                    window = w;

            ASSERT_NE (window, nullptr);
            juce::FileSearchPath path;
            path.add (folder);
            window->getPanel()->getFolderList().setPath (path);
            auto& scan = window->getPanel()->getScanButton();
            PeerMouse().click (scan, scan.getLocalBounds().getCentre());
        });

        juce::String status;
        EXPECT_TRUE (waitFor ([&]
        {
            bool polling = true;
            runOnMessageThread ([&]
            {
                polling = window->getPanel()->isPolling();
                status = window->getPanel()->getStatusText();
            });
            return ! polling;
        }, 20000));
        onMessageThread ([&] { delete window; });
        EXPECT_TRUE (library_test_support::waitForScan (library));
        return status;
    };

    const auto twoSamples = userRoot.getSiblingFile ("audio/Two Samples");
    const auto threeTracks = userRoot.getSiblingFile ("audio/Three Tracks");

    for (const auto* name : { "a", "b" })
        library_test_support::writeWav (twoSamples.getChildFile (juce::String (name) + ".wav"), 0.5);

    for (const auto* name : { "t1", "t2", "t3" })
        library_test_support::writeWav (threeTracks.getChildFile (juce::String (name) + ".wav"), 61.0);

    EXPECT_EQ (scanFolder (twoSamples), "Found 3 samples and 1 track in 1 folder and the downloads");
    auto afterScan = listing();
    EXPECT_EQ (afterScan.tracks, juce::StringArray ({ "Store Pack/Downloaded Groove" })) << afterScan.tracks.joinIntoString (", ");
    EXPECT_EQ (afterScan.samples, juce::StringArray ({ "Store Pack/Store Kick", "Two Samples/a", "Two Samples/b" })) << afterScan.samples.joinIntoString (", ");

    EXPECT_EQ (scanFolder (threeTracks), "Found 1 sample and 4 tracks in 1 folder and the downloads");
    afterScan = listing();
    EXPECT_EQ (afterScan.tracks, juce::StringArray ({ "Store Pack/Downloaded Groove", "Three Tracks/t1", "Three Tracks/t2",
                                                      "Three Tracks/t3" })) << afterScan.tracks.joinIntoString (", ");
    EXPECT_EQ (afterScan.samples, juce::StringArray ({ "Store Pack/Store Kick" })) << afterScan.samples.joinIntoString (", ");

    // The store's track, chosen under Tracks ▸ Store Pack ▸, loads into the pad.
    onMessageThread ([&]
    {
        const auto menu = player->buildLoadMenu();
        int chosen = 0;

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == "Downloaded Groove")
                chosen = it.getItem().itemID;

        ASSERT_NE (chosen, 0);
        player->handleLoadMenuResult (chosen);
    });
    ASSERT_TRUE (waitFor ([&] { return player->clip->getPath() == groove.getFullPathName(); }, 10000));
    ASSERT_TRUE (waitUntilIdle (*player));

    // A restart: the library is written and read back, and the downloads scanned again.
    destroy (player);
    shared.reset();
    start();
    const auto afterRestart = listing();
    EXPECT_EQ (afterRestart.tracks, afterScan.tracks) << afterRestart.tracks.joinIntoString (", ");
    EXPECT_EQ (afterRestart.samples, afterScan.samples) << afterRestart.samples.joinIntoString (", ");
}
