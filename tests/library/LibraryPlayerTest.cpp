// The library as a pad meets it: the load menu's library items and scan window,
// and the pad's settings kept in the entry of its file.
#include "sampler/SamplePlayerFixture.h"

#include "library/LibraryManager.h"
#include "library/LibraryTestSupport.h"
#include "library/ScanForAudioUI.h"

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
