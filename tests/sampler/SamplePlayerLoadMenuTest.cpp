/*
 * Checks the pad's load menu, first as data and then on screen. One test walks the menu that
 * buildLoadMenu returns and compares its entries with a table of texts, ids and icons. The other
 * shows the menu, finds an action among the desktop's components and triggers it, and the result
 * goes through handleLoadMenuResult to a hook in SampleLoadHooks that counts the call. The menus
 * are built, shown and triggered on the message thread.
 */
#include "sampler/SamplePlayerFixture.h"

#include "library/LibraryManager.h"
#include "sampler/SampleLoadHooks.h"
#include "ui/look/CustomMenuItem.h"
#include "ui/look/StyleSheet.h"

using namespace testing_support;

namespace
{
using LoadMenu = SamplePlayerTest;

// Compares shape bounds and colours, not addresses, so a copy of the icon passes. The path must
// not be empty, as two empty paths would have equal bounds too.
void loadMenuExpectSameIcon (const juce::DrawablePath& made, const juce::DrawablePath& original, const juce::String& what)
{
    EXPECT_EQ (made.getPath().getBounds(), original.getPath().getBounds()) << what;
    EXPECT_FALSE (made.getPath().isEmpty()) << what;
    EXPECT_EQ (made.getStrokeFill().colour, original.getStrokeFill().colour) << what;
    EXPECT_EQ (made.getFill().colour, original.getFill().colour) << what;
}

TEST_F (LoadMenu, EntriesCarryTheirIconsAndTheActionsAreIconItemsWithText)
{
    onMessageThread ([&]
    {
        auto& sheet = dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
        const auto menu = player->buildLoadMenu();

        struct Expected
        {
            const char* text;
            int id;
            const juce::DrawablePath* icon;
        };

        // Id 0 stands for an entry that cannot be chosen: a submenu if it has an icon, the
        // separator if it has none.
        const Expected expected[] = { { "Samples", 0, &sheet.playOffIcon },     { "Tracks", 0, &sheet.libraryIcon },
                                      { "", 0, nullptr },                       { "Open File", 217, &sheet.fileIcon },
                                      { "Scan for Audio", 219, &sheet.searchIcon }, { "Browse Online", 220, &sheet.cloudIcon } };

        // Walks the top level only; what the submenus hold is not looked at.
        juce::PopupMenu::MenuItemIterator it (menu);

        for (const auto& e : expected)
        {
            ASSERT_TRUE (it.next()) << e.text;
            const auto& item = it.getItem();
            EXPECT_EQ (item.text, e.text);
            EXPECT_EQ (item.itemID, e.id);
            EXPECT_FALSE (item.isTicked);

            if (e.icon == nullptr)
            {
                EXPECT_TRUE (item.isSeparator);
                continue;
            }

            if (e.id == 0)
            {
                ASSERT_NE (item.subMenu, nullptr) << e.text;
                auto* image = dynamic_cast<juce::DrawablePath*> (item.image.get());
                ASSERT_NE (image, nullptr) << e.text;
                loadMenuExpectSameIcon (*image, *e.icon, e.text);
                continue;
            }

            auto* custom = dynamic_cast<CustomMenuItem*> (item.customComponent.get());
            ASSERT_NE (custom, nullptr) << e.text;
            EXPECT_EQ (custom->text, e.text);
            EXPECT_FALSE (custom->ticked);
            // With this on, JUCE itself closes the menu and returns the item's id when the item is
            // clicked.
            EXPECT_TRUE (custom->isTriggeredAutomatically());
            loadMenuExpectSameIcon (custom->icon, *e.icon, e.text);
        }

        // Nothing may follow the last entry of the table.
        EXPECT_FALSE (it.next());
    });
}

// Goes down the whole component tree, since the items sit somewhere inside the menu's window.
void loadMenuCollect (juce::Component* c, juce::Array<CustomMenuItem*>& items)
{
    if (auto* item = dynamic_cast<CustomMenuItem*> (c))
        items.add (item);

    for (auto* child : c->getChildren())
        loadMenuCollect (child, items);
}

// The entry of a shown menu with that text, or null.
CustomMenuItem* loadMenuShownItem (const juce::String& text)
{
    juce::Array<CustomMenuItem*> items;
    auto& desktop = juce::Desktop::getInstance();

    // A shown menu is a window of its own on the desktop, so the search starts from the desktop's
    // components and not from the player.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        loadMenuCollect (desktop.getComponent (i), items);

    for (auto* item : items)
        if (item->text == text)
            return item;

    return nullptr;
}

TEST_F (LoadMenu, ChoosingAnActionInTheShownMenuStillActs)
{
    int scans = 0, browses = 0;
    // The hooks are shared by the whole program and hold references to the local counters, so they
    // are emptied at the end of the test.
    SampleLoadHooks::scanForAudio() = [&] (LibraryManager&) { ++scans; };
    SampleLoadHooks::browseOnline() = [&] (SamplePlayer&) { ++browses; };

    for (const juce::String text : { "Scan for Audio", "Browse Online" })
    {
        // Shown and chosen in one go: another process taking the display's
        // focus closes the menu soon after.
        onMessageThread ([&]
        {
            // The result arrives after this call has returned, so the callback checks that the
            // player still exists.
            juce::WeakReference<SamplePlayer> weakPlayer (player.get());
            player->buildLoadMenu().showMenuAsync ({}, [weakPlayer] (int result)
            {
                if (auto* p = weakPlayer.get())
                    p->handleLoadMenuResult (result);
            });

            auto* item = loadMenuShownItem (text);
            ASSERT_NE (item, nullptr) << text;
            item->triggerMenuItem();
        });

        // The count runs on over both rounds, hence 1 and then 2. The sum alone does not tell
        // which hook ran; the separate counts after the loop do.
        ASSERT_TRUE (waitFor ([&] { return scans + browses == (text == "Scan for Audio" ? 1 : 2); }, 3000)) << text;
    }

    EXPECT_EQ (scans, 1);
    EXPECT_EQ (browses, 1);
    SampleLoadHooks::scanForAudio() = nullptr;
    SampleLoadHooks::browseOnline() = nullptr;
}
} // namespace
