// The library as a pad meets it: the load menu's library items and scan window,
// and the pad's settings kept in the entry of its file.
#include "sampler/SamplePlayerFixture.h"

#include "library/LibraryManager.h"
#include "library/LibraryTestSupport.h"
#include "library/ScanForAudioUI.h"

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
