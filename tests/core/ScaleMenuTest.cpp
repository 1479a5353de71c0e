/*
 * Checks the scale menu by flattening it into ids, texts and ticks and comparing those with fixed
 * lists. An item's id carries its value: 40000 plus the scale mask for pitch, 50000 plus the
 * division type for beats. The tick follows from the current value passed to createScaleMenu, so
 * no menu has to be shown.
 */
#include "core/ScaleMenu.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct ScaleMenuSeen
{
    std::vector<int> ids;
    juce::StringArray texts;
    std::vector<int> ticked;
    bool allEnabled = true;
};

ScaleMenuSeen walkScaleMenu (const juce::PopupMenu& menu)
{
    ScaleMenuSeen seen;

    // The iterator stays on the top level by default, so items inside a submenu would not be seen.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        seen.ids.push_back (item.itemID);
        seen.texts.add (item.text);
        seen.allEnabled = seen.allEnabled && item.isEnabled;

        if (item.isTicked)
            seen.ticked.push_back (item.itemID);
    }

    return seen;
}

TEST (ScaleMenu, PitchItemsInOrderWithTheirMasks)
{
    const auto seen = walkScaleMenu (createScaleMenu (0, true));

    const std::vector<int> ids { 40001, 44095, 42741, 41453, 40661, 41193, 40669, 41257, 41459,
                                 42483, 41717, 41709, 41451, 42773, 41365, 42925, 41755, 42733 };
    EXPECT_EQ (seen.ids, ids);
    EXPECT_EQ (seen.texts.joinIntoString (","),
               "none,semis,major,minor,maj pent,min pent,maj blue,min blue,spanish,gypsy,"
               "mixolydian,dorian,phrygian,lydian,whole tone,diminished,half Dim,Mel Minor Asc");
    EXPECT_TRUE (seen.allEnabled);
    EXPECT_TRUE (seen.ticked.empty());
}

TEST (ScaleMenu, MaskTwoSevenSevenThreeIsLydian)
{
    // The item's pitch classes: 0 2 4 6 7 9 11, the lydian mode.
    std::vector<int> classes;

    // 2773 is 2048 + 512 + 128 + 64 + 16 + 4 + 1; major, 2741, has bit 5 set in place of bit 6.
    for (int k = 0; k < 12; ++k)
        if ((2773 >> k) & 1)
            classes.push_back (k);

    EXPECT_EQ (classes, (std::vector<int> { 0, 2, 4, 6, 7, 9, 11 }));

    const auto seen = walkScaleMenu (createScaleMenu (2773, true));
    ASSERT_EQ (seen.ticked, std::vector<int> { 42773 });
    EXPECT_EQ (seen.texts[13], "lydian");
}

TEST (ScaleMenu, TicksOnlyTheCurrentItem)
{
    struct Case
    {
        int current;
        bool pitch;
        std::vector<int> ticked;
    };

    // A pitch item is ticked only on an exact mask, so 1234 ticks nothing. For beats, zero and
    // negative values fall to the "none" item, while 1 and 9 have no item and leave the menu
    // unticked.
    const Case cases[] = {
        { 1257, true, { 41257 } },
        { 669, true, { 40669 } },
        { 1, true, { 40001 } },
        { 4095, true, { 44095 } },
        { 1234, true, {} },
        { 0, false, { 50000 } },
        { -3, false, { 50000 } },
        { 1, false, {} },
        { 3, false, { 50003 } },
        { 6, false, { 50006 } },
        { 9, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.current) + (c.pitch ? " pitch" : " beat"));
        EXPECT_EQ (walkScaleMenu (createScaleMenu (c.current, c.pitch)).ticked, c.ticked);
    }
}

TEST (ScaleMenu, BeatItemsInOrderWithoutTypeOne)
{
    const auto seen = walkScaleMenu (createScaleMenu (0, false));
    EXPECT_EQ (seen.ids, (std::vector<int> { 50000, 50002, 50003, 50004, 50005, 50006 }));
    EXPECT_EQ (seen.texts.joinIntoString (","), "none,dotted,straight,triplets,common,all ints");
    EXPECT_TRUE (seen.allEnabled);
}
} // namespace
