#include "core/StateProcessor.h"
#include "core/MidiMapEntry.h"
#include "plugin/Defaults.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace testing_support;

using Owned = MessageThreadOwned<StateProcessor>;

// A root as the creation function leaves it: its initial load started.
std::unique_ptr<Owned> openRoot()
{
    auto root = std::make_unique<Owned> ("Kettlerun");
    (*root)->isRoot = true;
    runOnMessageThread ([&] { (*root)->beginInitialLoad(); });
    return root;
}

// The load-save thread replaces "settings" under pluginLock, so it is read under it.
bool settingsLoaded (StateProcessor& p)
{
    return waitFor ([&p]
                    {
                        const juce::ScopedLock lock (p.pluginLock);
                        return p.settings.hasProperty ("pluginName") && ! p.isBusy();
                    });
}

juce::File settingsFile()
{
    return midiMapsDir.getChildFile ("Kettlerun");
}

juce::ValueTree readSettingsFile()
{
    juce::FileInputStream in (settingsFile());
    return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
}
} // namespace

TEST (InternalPluginSettings, FirstStartGivesEmptyFavouritesAndClosingWritesTheFile)
{
    ASSERT_FALSE (settingsFile().exists());

    {
        auto root = openRoot();
        auto& p = **root;
        ASSERT_TRUE (settingsLoaded (p));

        ASSERT_EQ (p.favourites.size(), 10);

        for (const auto& f : p.favourites)
            EXPECT_TRUE (f.isEmpty());

        p.favourites.set (3, "Snare Heaven");
        p.armToRec = true;
        p.alpha->setInverted (true);
    }

    ASSERT_TRUE (settingsFile().existsAsFile());
    const auto tree = readSettingsFile();

    ASSERT_TRUE (tree.hasType ("settings"));
    EXPECT_EQ (tree["pluginName"].toString(), "Kettlerun");
    EXPECT_TRUE ((bool) tree["armToRec"]);

    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (tree.hasProperty ("favorite" + juce::String (i))) << i;

    EXPECT_EQ (tree["favorite3"].toString(), "Snare Heaven");
    EXPECT_TRUE (tree.getChildWithName ("live").isValid());

    for (const auto* name : { "Alpha", "Beta", "Gamma" })
        EXPECT_TRUE (tree.getChildWithName (name).hasProperty ("inverted")) << name;

    EXPECT_TRUE ((bool) tree.getChildWithName ("Alpha")["inverted"]);
    // Written beside the target and moved: nothing else is left in the folder.
    EXPECT_EQ (listTree (midiMapsDir), juce::StringArray ("Kettlerun"));

    // Read back at the same places by the next instance.
    auto again = openRoot();
    ASSERT_TRUE (settingsLoaded (**again));
    EXPECT_EQ ((*again)->favourites[3], "Snare Heaven");
    EXPECT_TRUE ((*again)->armToRec);
    EXPECT_TRUE ((*again)->alpha->isInverted());
}

TEST (InternalPluginSettings, LiveSurvivesCloseAndReopenInTheLiveColour)
{
    {
        auto root = openRoot();
        ASSERT_TRUE (settingsLoaded (**root));
        runOnMessageThread ([&] { (*root)->setLive (true); });
    }

    auto root = openRoot();
    auto& p = **root;
    ASSERT_TRUE (settingsLoaded (p));
    drainMessageQueue();

    EXPECT_EQ (p.liveParam.getPlainValue(), 1.0f);
    EXPECT_EQ (p.enabledParam.getValueObject()->getColour().getARGB(), 0xffadd8e6u);
    EXPECT_EQ (p.enabledParam.buttonMode.load(), 2);
}

TEST (InternalPluginSettings, AFolderAtThePathIsReplacedByTheFile)
{
    ASSERT_TRUE (settingsFile().getChildFile ("stray.txt").create().wasOk());

    {
        auto root = openRoot();
        ASSERT_TRUE (settingsLoaded (**root));
    }

    EXPECT_TRUE (settingsFile().existsAsFile());
    EXPECT_TRUE (readSettingsFile().hasType ("settings"));
}

TEST (InternalPluginSettings, UnreadSettingsAreNeverWritten)
{
    // A root whose initial load never began leaves whatever file is there alone.
    {
        Owned root ("Kettlerun");
        root->isRoot = true;
    }

    EXPECT_FALSE (settingsFile().exists());
}

TEST (InternalPluginSettings, RestoreRightAfterCreationStillLoadsTheSettings)
{
    // A file with "Live" on and a MIDI mapping on "Alpha".
    {
        auto root = openRoot();
        auto& p = **root;
        ASSERT_TRUE (settingsLoaded (p));
        runOnMessageThread ([&]
                            {
                                p.setLive (true);
                                p.alpha->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 20, 64)));
                            });
        ASSERT_EQ (p.alpha->getNumMappings(), 1);
    }

    juce::MemoryBlock state;

    {
        Owned src ("Kettlerun");
        src->alpha->setPlainValue (3.0f);
        runOnMessageThread ([&] { src->getStateInformation (state); });
    }

    // The host restores at once, and its restore stops the initial load
    // before that load has read the file.
    auto root = std::make_unique<Owned> ("Kettlerun");
    auto& p = **root;
    p.isRoot = true;

    {
        const juce::ScopedLock lock (p.pluginLock);
        runOnMessageThread ([&] { p.beginInitialLoad(); });
        ASSERT_TRUE (waitFor ([&] { return p.isBusy(); }));

        std::thread host ([&] { p.setStateInformation (state.getData(), (int) state.getSize()); });
        juce::Thread::sleep (100);
        // Let the stopped initial load go; the host's wait then ends.
        juce::ScopedUnlock unlock (p.pluginLock);
        host.join();
    }

    ASSERT_TRUE (waitFor ([&] { return p.alpha->getPlainValue() == 3.0f; }));
    ASSERT_TRUE (settingsLoaded (p));
    drainMessageQueue();

    EXPECT_EQ (p.liveParam.getPlainValue(), 1.0f);
    EXPECT_EQ (p.alpha->getNumMappings(), 1);
}

namespace
{
// Where the listeners of a tree hear that it was replaced.
struct RedirectsHeard : juce::ValueTree::Listener
{
    void valueTreeRedirected (juce::ValueTree&) override
    {
        ++redirects;

        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offMessageThread;
    }

    std::atomic<int> redirects { 0 }, offMessageThread { 0 };
};
} // namespace

// "settings" and the favourites belong to the message thread, which reads them
// (the favourites bar, the editor) while the initial load reads the file.
TEST (InternalPluginSettings, TheFilesSettingsReplaceTheTreeAndFavouritesOnTheMessageThread)
{
    {
        auto root = openRoot();
        ASSERT_TRUE (settingsLoaded (**root));
        runOnMessageThread ([&] { (*root)->favourites.set (2, "Brushes"); });
    }

    auto root = std::make_unique<Owned> ("Kettlerun");
    auto& p = **root;
    p.isRoot = true;
    RedirectsHeard heard;

    runOnMessageThread ([&]
                        {
                            p.settings.addListener (&heard);
                            p.beginInitialLoad();
                        });

    bool read = false;
    juce::String favourites;

    while (! read)
        runOnMessageThread ([&]
                            {
                                read = p.settings.hasProperty ("pluginName");
                                favourites = p.favourites.joinIntoString (",");
                            });

    ASSERT_TRUE (settingsLoaded (p));
    runOnMessageThread ([&]
                        {
                            p.settings.removeListener (&heard);
                            favourites = p.favourites.joinIntoString (",");
                        });

    EXPECT_EQ (favourites, ",,Brushes,,,,,,,");
    EXPECT_GT (heard.redirects.load(), 0);
    EXPECT_EQ (heard.offMessageThread.load(), 0);
}
