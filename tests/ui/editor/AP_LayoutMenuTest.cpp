/*
 * Checks the header's main menu in two halves: what createMainMenu() lists for an ordinary user
 * and for a maintainer, and what handleMenuResult() does with a chosen id. No popup is opened; the
 * tests pass ids straight to the static handler together with a header pointer. Depending on the
 * id, the effect appears as an overlay Screen, a child of the header, a flag in the processor's
 * shared data or a job held by the processor. Headers are built and used inside
 * runOnMessageThread(), while waiting happens between those calls so that pending messages can be
 * delivered.
 */
#include "ui/editor/AP_Layout.h"

#include "account/AccountUI.h"
#include "account/AutoUpdaterUI.h"
#include "effects/host/AutomationControl.h"
#include "library/Preset_Scanner.h"
#include "ui/editor/EditorStage.h"
#include "ui/look/ColorShifter.h"
#include "ui/look/CustomMenuItem.h"
#include "ui/look/StyleSheet.h"

#include "support/ShownView.h"
#include "support/ThreadNames.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::waitFor;
using testing_support::WhiteView;

namespace
{
using AP_LayoutMenu = testing_support::EditorStageTest;

// Holds copies of the item fields, so they can still be read after the temporary menu they came
// from is gone.
struct AP_LayoutMenuEntry
{
    int id;
    juce::String text;
    juce::Colour colour;
    bool hasColour;
};

// Flattens a menu to its leaf entries in menu order. Passing true makes the iterator descend into
// submenus, but it also visits the item that opens one; that item is skipped, so four plain items
// plus a submenu of six give 10 entries, not 11.
juce::Array<AP_LayoutMenuEntry> apLayoutMenuEntries (const juce::PopupMenu& menu)
{
    juce::Array<AP_LayoutMenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();

        if (item.subMenu == nullptr)
            entries.add ({ item.itemID, item.text, item.colour, item.colour != juce::Colour() });
    }

    return entries;
}

TEST_F (AP_LayoutMenu, EntriesWithAndWithoutAMaintainer)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        AP_Layout header (new WhiteView (viewWidth, viewHeight), proc.get());
        auto& userData = proc->sharedData->userData;

        userData.setProperty ("email", "someone@example.com", nullptr);
        const auto plain = apLayoutMenuEntries (header.createMainMenu());
        // The ids have a gap: 2 is not offered, and the last test case block below relies on it
        // being ignored.
        ASSERT_EQ (plain.size(), 4);
        const int ids[] = { 1, 3, 4, 5 };
        const char* texts[] = { "My Account", "Change Colors", "Automation", "Get Updates" };

        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (plain[i].id, ids[i]);
            EXPECT_EQ (plain[i].text, texts[i]);
        }

        // The menu needs a named variable here because the iterator only refers to its items and
        // does not keep a temporary menu alive.
        const auto plainMenu = header.createMainMenu();
        juce::PopupMenu::MenuItemIterator top (plainMenu, false);
        int topLevel = 0;

        while (top.next())
        {
            ++topLevel;
            EXPECT_NE (dynamic_cast<CustomMenuItem*> (top.getItem().customComponent.get()), nullptr);
        }

        EXPECT_EQ (topLevel, 4);

        // The same header now lists more entries, so the menu has to be built from the user data
        // at each call and not cached in the constructor.
        userData.setProperty ("email", "admin@tarnhollowsoftware.com", nullptr);
        ASSERT_TRUE (proc->sharedData->isAdminUser());
        const auto admin = apLayoutMenuEntries (header.createMainMenu());
        ASSERT_EQ (admin.size(), 10);

        const char* adminTexts[] = { "Show Debug", "Refresh Current Preset", "Refresh All Presets",
                                     "Download All Pack Presets", "Export Current", "Export All Packs" };
        auto colour = header.findColour (StyleSheet::textColorId);

        for (int i = 0; i < 6; ++i)
        {
            // The six maintainer entries follow the four plain ones, so index 4 + i carries id 6 +
            // i, ending with id 11 at index 9.
            const auto& e = admin[4 + i];
            EXPECT_EQ (e.id, 6 + i);
            EXPECT_EQ (e.text, adminTexts[i]);
            EXPECT_EQ (e.colour, colour) << i;
            // The hue shift accumulates: the first entry has the plain text colour, the second is
            // turned by 0.02 and the sixth by about 0.10. Each step starts from the previous
            // colour, since colours are rounded to 8 bits per channel and a single larger turn
            // could miss the exact comparison.
            colour = colour.withRotatedHue (0.02f);
        }

        bool adminSubMenu = false;

        const auto adminMenu = header.createMainMenu();

        // This walk stays on the top level, so it finds the submenu's own item, which the
        // flattened list leaves out.
        for (juce::PopupMenu::MenuItemIterator it (adminMenu, false); it.next();)
            adminSubMenu = adminSubMenu || (it.getItem().text == "Admin" && it.getItem().subMenu != nullptr
                                             && it.getItem().isEnabled);

        EXPECT_TRUE (adminSubMenu);
        userData.removeProperty ("email", nullptr);
    }));
}

TEST_F (AP_LayoutMenu, PanelResultsOpenTheirPanelsOnOverlays)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        AP_Layout header (new WhiteView (viewWidth, viewHeight), proc.get());

        // Id 3 is absent because its panel becomes a child of the header instead of an overlay; it
        // has its own test.
        const struct
        {
            int result;
            const char* title;
        } cases[] = { { 1, "My Account" }, { 4, "Automation" }, { 5, "Tarnhollow Software Plugins" } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.result);
            AP_Layout::handleMenuResult (c.result, &header);
            const auto screens = Screen::getOpenScreens();
            ASSERT_EQ (screens.size(), 1);
            auto* window = dynamic_cast<SettingsWindow*> (screens[0]->getContent());
            ASSERT_NE (window, nullptr);
            EXPECT_EQ (window->getTitle(), c.title);

            if (c.result == 1)
            {
                auto* account = dynamic_cast<AccountUI*> (window->getContent());
                ASSERT_NE (account, nullptr);
                EXPECT_EQ (account->getWidth(), 640);
                EXPECT_EQ (account->getHeight(), 422);
            }
            else if (c.result == 4)
            {
                auto* automation = dynamic_cast<AutomationControl*> (window->getContent());
                ASSERT_NE (automation, nullptr);
                EXPECT_EQ (automation->getPlugin(), proc.get());
                EXPECT_FALSE (automation->drawBackground);
            }
            else
            {
                auto* updates = dynamic_cast<AutoUpdaterUI*> (window->getContent());
                ASSERT_NE (updates, nullptr);
                EXPECT_EQ (updates->getUpdater(), proc->sharedData->getAutoUpdater());
            }

            // Each round expects exactly one open screen, so the overlay has to go before the next
            // id is handled.
            Screen::deleteAllScreens();
        }

        // Dismissed, an unknown result, or a header gone: nothing.
        const auto children = header.getNumChildComponents();
        // JUCE reports 0 when a menu is closed without a choice; 2 falls in the gap between ids 1
        // and 3, and 12 is one past the last maintainer id. The checks afterwards cover each kind
        // of effect: overlay, child panel and maintenance job.
        AP_Layout::handleMenuResult (0, &header);
        AP_Layout::handleMenuResult (2, &header);
        AP_Layout::handleMenuResult (12, &header);
        AP_Layout::handleMenuResult (1, nullptr);
        EXPECT_TRUE (Screen::getOpenScreens().isEmpty());
        EXPECT_EQ (header.getNumChildComponents(), children);
        EXPECT_EQ (proc->getNumMaintenanceJobs(), 0);
    }));
}

TEST_F (AP_LayoutMenu, ShowDebugShowsNoPanelButTheMarker)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        AP_Layout header (new WhiteView (viewWidth, viewHeight), proc.get());
        // Starting from false makes sure that the true seen below comes from result 6.
        proc->sharedData->debugMode = false;

        AP_Layout::handleMenuResult (6, &header);
        EXPECT_TRUE (Screen::getOpenScreens().isEmpty());
        EXPECT_TRUE (proc->sharedData->debugMode);
        // isShowing() needs a window further up the parent chain, whereas isVisible() reads just
        // the button's own flag, which is enough for a header that was never put in a window.
        EXPECT_TRUE (header.debugButton.isShowing() || header.debugButton.isVisible());
        EXPECT_EQ (header.debugButton.getParentComponent(), &header);

        proc->sharedData->debugMode = false;
    }));
}

TEST_F (AP_LayoutMenu, ChangeColorsPutsAFocusedPanelOnTheHeader)
{
    // These outlive the single lambdas because the test visits the message thread several times.
    // The SafePointer turns null if the panel is deleted in the meantime.
    std::unique_ptr<AP_Layout> header;
    std::unique_ptr<testing_support::ShownView> shown;
    juce::Component::SafePointer<ColorShifter> shifter;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        header = std::make_unique<AP_Layout> (new WhiteView (viewWidth, viewHeight), proc.get());
        shown = std::make_unique<testing_support::ShownView> (*header, juce::Rectangle<int> (20, 20, 708, 584));
        shown->takeFocus();
    }));
    // Keyboard focus can be gained only while the process is in the foreground, so this has to
    // hold before the panel is opened.
    ASSERT_TRUE (waitFor ([] { return juce::Process::isForegroundProcess(); }));

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        const auto before = header->getNumChildComponents();
        AP_Layout::handleMenuResult (3, header.get());
        ASSERT_EQ (header->getNumChildComponents(), before + 1);

        for (auto* child : header->getChildren())
            if (auto* panel = dynamic_cast<ColorShifter*> (child))
                shifter = panel;

        ASSERT_NE (shifter, nullptr);
        // The panel is centred at the top edge: 708 / 2 - 75 = 279, which leaves 279 pixels on
        // either side of its 150.
        EXPECT_EQ (shifter->getBounds(), juce::Rectangle<int> (708 / 2 - 75, 0, 150, 150));
        EXPECT_TRUE (shifter->isVisible());
        EXPECT_TRUE (Screen::getOpenScreens().isEmpty());
    }));
    EXPECT_TRUE (waitFor ([&]
    {
        bool focused = false;
        // Passing true also accepts focus on a child of the panel. The state is polled because
        // focus may arrive some time after the panel was added.
        runOnMessageThread ([&] { focused = shifter != nullptr && shifter->hasKeyboardFocus (true); });
        return focused;
    }));

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // The panel goes first, while its parent still exists, and the window goes before the
        // header it displays.
        delete shifter.getComponent();
        shown.reset();
        header.reset();
    }));
}

TEST_F (AP_LayoutMenu, MaintenanceJobBelongsToTheProcessorAndEndsWithIt)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        AP_Layout header (new WhiteView (viewWidth, viewHeight), proc.get());
        // Results 9 and 11 both start a Preset_Scanner and differ in its mode: 9 gives mode 2, 11
        // gives mode 4. The header is destroyed at the end of this lambda, yet the job stays in
        // the processor's list.
        AP_Layout::handleMenuResult (9, &header);
        ASSERT_EQ (proc->getNumMaintenanceJobs(), 1);
        auto* job = dynamic_cast<Preset_Scanner*> (proc->maintenanceJobs[0]);
        ASSERT_NE (job, nullptr);
        EXPECT_EQ (job->mode, 2);
        EXPECT_EQ (job->getThreadName(), "TH Content RESCANNER");
        EXPECT_TRUE (Screen::getOpenScreens().isEmpty());
    }));

    // Its work is empty so far: once it has ended, the next job takes its place.
    ASSERT_TRUE (waitFor ([this] { return ! proc->maintenanceJobs[0]->isThreadRunning(); }));

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        {
            // The inner scope destroys the header before the job is examined, which shows that the
            // job does not depend on it.
            AP_Layout header (new WhiteView (viewWidth, viewHeight), proc.get());
            AP_Layout::handleMenuResult (11, &header);
        }

        // The count is still 1, not 2: the finished job was replaced and not kept beside the new
        // one.
        ASSERT_EQ (proc->getNumMaintenanceJobs(), 1);
        EXPECT_EQ (dynamic_cast<Preset_Scanner*> (proc->maintenanceJobs[0])->mode, 4);
        proc->releaseResources();
        proc.reset();
    }));

    EXPECT_TRUE (testing_support::noThreadNamed ({ "TH Content RESCANNER" }, 5000));
}
} // namespace
