/*
 * Opens the plugin list windows through the shared command manager and checks their layout, how
 * they close, and what removing or scanning an entry does to the shared plugin list. The fixture
 * holds the shared data for the length of a test, and each job that touches the GUI runs on the
 * message thread. Results that arrive later, such as a rewritten file, a finished scan or an error
 * alert, are polled from the test's own thread, which leaves the message thread free to produce
 * them.
 */
#include "effects/host/PluginListWindow.h"

#include "effects/host/EffectsHost.h"
#include "effects/host/TestEffect.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"

#include "support/PeerMouse.h"
#include "support/TestHelpers.h"
#include "support/Vst3Host.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::waitFor;

namespace
{
// The "Available Plugins" windows on the desktop, in the order they were added.
juce::Array<PluginListWindow*> pluginListWindowsShown()
{
    // Collected into an array of their own, so a caller can delete windows while walking it;
    // deleting one takes it off the desktop and shifts the indices there.
    juce::Array<PluginListWindow*> windows;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<PluginListWindow*> (desktop.getComponent (i)))
            windows.add (w);

    return windows;
}

// Gives -1 for a table without a model, which keeps that case apart from a list with no rows.
int pluginListRows (PluginListWindow& window)
{
    auto& table = window.getListComponent()->getTableListBox();
    return table.getModel() != nullptr ? table.getModel()->getNumRows() : -1;
}

// Holds the shared data on the message thread and closes what the test left open.
struct PluginListCase : ::testing::Test
{
    // The reference taken here keeps the shared data alive between the separate message-thread
    // jobs of one test.
    void SetUp() override
    {
        runOnMessageThread ([this]
        {
            MySharedData::ensureStyleSheet();
            shared = MySharedData::getInstance();
        });
    }

    void TearDown() override
    {
        // The order matters: the windows work on the shared plugin list, so they go before the
        // reference to its owner is dropped.
        runOnMessageThread ([this]
        {
            for (auto* w : pluginListWindowsShown())
                delete w;

            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            shared.reset();
        });
        // Cancelled modal components finish through posted messages; draining them here keeps them
        // from running into the next test.
        testing_support::drainMessageQueue();
    }

    std::shared_ptr<MySharedData> shared;
};

TEST_F (PluginListCase, TheSharedCommandManagerKnowsManagePlugins)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto& commands = shared->getCommandManager();
        EXPECT_EQ (&shared->getCommandManager(), &commands) << "made once";

        // The ID is written out as a number, so renumbering the command fails here.
        const auto* info = commands.getCommandForID (204);
        ASSERT_NE (info, nullptr);
        EXPECT_EQ (info->shortName, "Manage Plugins");
        EXPECT_EQ (info->description, "Manage the plugin list");
        EXPECT_EQ (info->categoryName, "General");
        EXPECT_EQ (commands.getFirstCommandTarget (204), shared.get());
        EXPECT_FALSE (shared->getFormatManager().getFormats().isEmpty()) << "the framework's formats, to scan with";
    }));
}

TEST_F (PluginListCase, EachCommandOpensAnotherWindowThatLivesOnByItself)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto& commands = shared->getCommandManager();
        // Passing false invokes the command synchronously, so both windows exist by the time the
        // desktop is searched.
        EXPECT_TRUE (commands.invokeDirectly (MySharedData::managePluginsCommand, false));
        EXPECT_TRUE (commands.invokeDirectly (MySharedData::managePluginsCommand, false));

        const auto windows = pluginListWindowsShown();
        ASSERT_EQ (windows.size(), 2);
        // A throwaway list component, made only to read the width it has before any window widens
        // it.
        const int listWidth = juce::PluginListComponent (shared->getFormatManager(), shared->knownPluginList, {}, nullptr).getWidth();

        for (auto* w : windows)
        {
            EXPECT_EQ (w->getName(), "Available Plugins");
            EXPECT_EQ (w->getTitleBarHeight(), 20);
            EXPECT_NE (w->getCloseButton(), nullptr);
            EXPECT_EQ (w->getMinimiseButton(), nullptr);
            EXPECT_EQ (w->getMaximiseButton(), nullptr);
            EXPECT_TRUE (w->isAlwaysOnTop());
            EXPECT_TRUE (w->isVisible());
            // The window fits the list component, widened from its made width
            // until every column shows, plus 20 pixels the list then fills.
            auto& table = w->getListComponent()->getTableListBox();
            // Strictly greater: a list that gained only the extra 20 pixels, with no widening for
            // its columns, would fail.
            EXPECT_GT (w->getListComponent()->getWidth(), listWidth + 20);
            EXPECT_EQ (w->getWidth(), w->getListComponent()->getWidth() + w->getBorderThickness().getLeftAndRight());
            auto& header = table.getHeader();
            // Counts visible columns only; the index is zero-based, hence the minus one.
            const int lastColumn = header.getNumColumns (true) - 1;
            EXPECT_LE (header.getColumnPosition (lastColumn).getRight(), table.getViewport()->getViewWidth())
                << "every column within the list's view, \"Manufacturer\" and \"Description\" among them";
            EXPECT_LE (w->getScreenBounds().getCentre().getDistanceFrom (
                           juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre()), 20);
            EXPECT_EQ (pluginListRows (*w), 20) << "the internal effects";
        }

        // The two open at one place: the first is moved out from under the second.
        windows[0]->setTopLeftPosition (20, 20);
        testing_support::PeerMouse mouse;
        auto* close = windows[0]->getCloseButton();
        mouse.click (*close, close->getLocalBounds().getCentre());

        // The click destroys the first window, so its old pointer is not used again; the desktop
        // is searched afresh.
        const auto left = pluginListWindowsShown();
        ASSERT_EQ (left.size(), 1);
        EXPECT_EQ (left[0], windows[1]);
        EXPECT_EQ (pluginListRows (*left[0]), 20);
        // Selecting a row shows that the remaining window still works, not merely that it exists.
        left[0]->getListComponent()->getTableListBox().selectRow (3);
        EXPECT_EQ (left[0]->getListComponent()->getTableListBox().getSelectedRow(), 3);
    }));
}

// Escape closes the window as its close button does; its list leaves Escape
// to the window, and other keys leave it open.
TEST_F (PluginListCase, EscapeClosesTheWindow)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        ASSERT_TRUE (shared->getCommandManager().invokeDirectly (MySharedData::managePluginsCommand, false));
        ASSERT_EQ (pluginListWindowsShown().size(), 1);
        // Turns null when the window is deleted, so closing can be checked without touching a dead
        // object.
        juce::Component::SafePointer<PluginListWindow> window (pluginListWindowsShown()[0]);

        // False means the table did not consume the key, which lets it travel on to the window.
        EXPECT_FALSE (window->getListComponent()->getTableListBox().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        window->getPeer()->handleKeyPress (juce::KeyPress ('a'));
        EXPECT_NE (window, nullptr);

        EXPECT_TRUE (window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_EQ (window, nullptr);
        EXPECT_TRUE (pluginListWindowsShown().isEmpty());
    }));
}

TEST_F (PluginListCase, RemovingAnEntryRewritesThePluginsFile)
{
    const auto file = userRoot.getChildFile ("plugins.xml");

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        shared->getCommandManager().invokeDirectly (MySharedData::managePluginsCommand, false);
        auto* list = pluginListWindowsShown()[0]->getListComponent();
        list->getTableListBox().selectRow (0);
        list->removeSelectedPlugins();
        // One of the 20 internal effects is gone from the shared list itself, not just from the
        // window's view of it.
        EXPECT_EQ (shared->knownPluginList.getNumTypes(), 19);
    }));

    // A missing or unparsable file counts as -1, so a poll that comes before the file is fully
    // written simply tries again.
    auto countEntries = [&file]
    {
        const auto xml = juce::parseXML (file);
        return xml != nullptr ? xml->getNumChildElements() : -1;
    };

    EXPECT_TRUE (waitFor ([&] { return countEntries() == 19; })) << countEntries();

    if (const auto xml = juce::parseXML (file))
        for (auto* entry : xml->getChildIterator())
            EXPECT_EQ (entry->getTagName(), "PLUGIN");
}

TEST_F (PluginListCase, AScannedExternalEffectIsListedButNeverLoadsInASlot)
{
    const auto bundle = testing_support::builtVst3Bundle();
    ASSERT_TRUE (bundle.exists()) << bundle.getFullPathName();
    const auto deadMansPedal = settingsDir.getChildFile ("RecentlyCrashedPluginsList");

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        shared->getCommandManager().invokeDirectly (MySharedData::managePluginsCommand, false);
        auto* list = pluginListWindowsShown()[0]->getListComponent();
        auto& formats = shared->getFormatManager();
        juce::AudioPluginFormat* vst3 = nullptr;

        for (auto* format : formats.getFormats())
            if (format->getName() == "VST3")
                vst3 = format;

        // A failed assertion here leaves only the lambda, not the test; the wait for the scanned
        // entry then fails in its turn.
        ASSERT_NE (vst3, nullptr);
        // The scan goes on after this call returns, so its result is waited for below, outside the
        // message-thread job.
        list->scanFor (*vst3, juce::StringArray (bundle.getFullPathName()));
    }));

    // Both format and name must match, since the internal effects sit in the same list.
    auto findScanned = [this]
    {
        for (const auto& type : shared->knownPluginList.getTypes())
            if (type.pluginFormatName == "VST3" && type.name == "TH Kettlerun")
                return true;

        return false;
    };

    ASSERT_TRUE (waitFor (findScanned, 60000));
    EXPECT_TRUE (waitFor ([&] { return deadMansPedal.existsAsFile(); }));

    // Chosen in a slot, the entry leaves the slot's effect in place and says so.
    std::unique_ptr<EffectsHost> host;
    // Declared outside the jobs because the last one compares its address with the processor the
    // slot still hosts.
    testing_support::TestEffect* effect = nullptr;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // Clears away modal windows left by the scan, so that an error alert found later comes
        // from the slot's choice.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        host = std::make_unique<EffectsHost>();
        auto slot = host->getSlot (0);
        effect = new testing_support::TestEffect();
        slot->effect->installInternalPlugin (effect, "custom-Test Effect-1-4d");
        // The effect was installed straight into the node, so the slot's description is set by
        // hand to match it.
        slot->description = effect->getPluginDescription();

        // Menu IDs count from firstMenuItemId in this list's order: an entry at index 5 is chosen
        // with firstMenuItemId + 5. Should several VST3 entries exist, the last one is taken.
        const auto types = shared->getEffectPluginList();
        int index = -1;

        for (int i = 0; i < types.size(); ++i)
            if (types[i].pluginFormatName == "VST3")
                index = i;

        ASSERT_GE (index, 0);
        slot->selectPluginFromMenu (PluginReferencer::firstMenuItemId + index);
    }));

    // Each poll makes a short visit to the message thread to search the desktop; between visits
    // that thread is free to show the alert.
    auto errorShown = []
    {
        bool shown = false;

        runOnMessageThread ([&]
        {
            auto& desktop = juce::Desktop::getInstance();

            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                    shown = shown || alert->getName() == "Error";
        });

        return shown;
    };

    EXPECT_TRUE (waitFor (errorShown, 10000));

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        EXPECT_EQ (host->getSlot (0)->effect->getProcessor(), effect) << "the previous effect stays";
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        // The host is destroyed on the message thread, while the fixture still holds the shared
        // data.
        host.reset();
    }));
}
} // namespace
