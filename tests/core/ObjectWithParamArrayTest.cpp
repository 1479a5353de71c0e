/*
 * Exercises a parameter list and the popup menu built from it, checking index-based growth, group
 * lookup, mirroring, deletion order and reads from another thread. The tests share two helpers:
 * one fills a list with named parameters, the other copies a menu's rows into plain structs so
 * they can be compared once the menu is gone. Lists are built afresh in each test, so no list
 * state carries over. Menus and the growth in the threading test are run through the
 * message-thread helper, while the remaining list calls run directly on the test's thread.
 */
#include "core/HostedProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using namespace testing_support;
using Range = juce::NormalisableRange<float>;

// Appends in the order of the names, so a name's position becomes its parameter index when the
// list starts empty. The list takes ownership of the raw pointers and deletes them when it is
// destroyed.
void fill (ObjectWithParamArray& owner, const juce::StringArray& names)
{
    for (const auto& n : names)
        owner.parameters.add (new MidiParam (n, Range (0.0f, 1.0f)));
}

// Holds values rather than references into the menu, because the iterator's current item is only
// good while the menu and iterator exist.
struct MenuItem
{
    int id;
    juce::String text;
    bool header, ticked;
    juce::Colour colour;
};

std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isSectionHeader, item.isTicked, item.colour });
    }

    return items;
}

TEST (ObjectWithParamArray, GetOrCreateAppendsNumberedPlaceholders)
{
    ObjectWithParamArray list;

    // Asking an empty list for index 3 also creates 0, 1 and 2, so the count becomes 4 and the
    // returned pointer is the last entry.
    auto* third = list.getOrCreateParameter (3);
    ASSERT_EQ (list.getParameterCount(), 4);
    EXPECT_EQ (third, list.getParameterById (3));

    for (int i = 0; i < 4; ++i)
    {
        auto* p = list.getParameterById (i);
        // Ten characters is exactly enough for "Parameter" plus one digit; a longer index would
        // need a larger limit here.
        EXPECT_EQ (p->getName (10), "Parameter" + juce::String (i));
        EXPECT_EQ (p->getRangeStart(), 0.0f);
        EXPECT_EQ (p->getRangeEnd(), 1.0f);
    }

    // A repeat request must return the same object and leave the count alone, and a negative index
    // yields null without growing the list.
    EXPECT_EQ (list.getOrCreateParameter (3), third);
    EXPECT_EQ (list.getParameterCount(), 4);
    EXPECT_EQ (list.getOrCreateParameter (-1), nullptr);
    EXPECT_EQ (list.getParameterCount(), 4);

    // Unlike the creating call, plain lookups never grow the list: index 4 is one past the end and
    // gives null.
    EXPECT_EQ (list.getParameterById (4), nullptr);
    EXPECT_EQ (list.getParameterById (-1), nullptr);
    EXPECT_EQ (list.getValueObjectById (2), list.getParameterById (2)->getValueObject());
    EXPECT_EQ (list.getValueObjectById (9), nullptr);
    EXPECT_EQ (list.getParameterNameById (0), "gah");
}

TEST (ObjectWithParamArray, TheLastAddedGroupWins)
{
    ObjectWithParamArray list;
    list.addParameterGroup (0, 5, "A");
    list.addParameterGroup (3, 8, "B");

    // Index 4 lies in both 0-5 and 3-8, so the later group answers; 1 lies only in the first, and
    // 9 is outside both and gives an empty name.
    EXPECT_EQ (list.getGroupName (4), "B");
    EXPECT_EQ (list.getGroupName (1), "A");
    EXPECT_EQ (list.getGroupName (9), "");
}

TEST (ObjectWithParamArray, MirroringSkipsEnabledAndGrowsToTheSourceSize)
{
    ObjectWithParamArray source, mirror;
    fill (source, { "Enabled", "Rate", "Depth", "Tone", "Mix" });

    mirror.mirrorParameters (&source);

    ASSERT_EQ (mirror.getParameterCount(), 5);

    // With "Enabled" skipped, mirror index i pairs with source index i + 1: mirror 0 is "Rate" and
    // mirror 3 is "Mix". Sharing is checked by comparing value object pointers, not just values.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (mirror.getParameterById (i)->getValueObject(), source.getParameterById (i + 1)->getValueObject());
        EXPECT_EQ (mirror.getParameterById (i)->getName (10), source.getParameterById (i + 1)->getName (10));
    }

    // Five source entries less the skipped one fill four slots, so the fifth stays a numbered
    // placeholder with a value of its own.
    auto* spare = mirror.getParameterById (4);
    EXPECT_EQ (spare->getName (10), "Parameter4");

    for (int i = 0; i < 5; ++i)
        EXPECT_NE (spare->getValueObject(), source.getParameterById (i)->getValueObject());

    // Mirrors follow the source's values.
    mirror.getParameterById (0)->setNormalisedValue (0.75f, false, 0.0);
    // The 0 to 1 range makes the normalised and plain values equal, so 0.75 can be compared
    // directly.
    EXPECT_EQ (source.getParameterById (1)->getPlainValue(), 0.75f);
}

TEST (ObjectWithParamArray, MirroringNothingGivesFreshValues)
{
    ObjectWithParamArray source, mirror;
    fill (source, { "Rate", "Depth", "Tone" });
    mirror.mirrorParameters (&source);

    // Passing null after a real source keeps the three slots but renames them and gives them new
    // value objects. The listener count of one then shows that the mirror no longer listens to the
    // source's values.
    mirror.mirrorParameters (nullptr);

    ASSERT_EQ (mirror.getParameterCount(), 3);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (mirror.getParameterById (i)->getName (10), "none");
        EXPECT_NE (mirror.getParameterById (i)->getValueObject(), source.getParameterById (i)->getValueObject());
        EXPECT_EQ (source.getParameterById (i)->getValueObject()->getNumListeners(), 1);
    }
}

TEST (ObjectWithParamArray, DestroyingTheListDeletesItsParametersLastFirst)
{
    // Declared outside the inner scope so that it outlives the list, whose destruction writes to
    // it.
    std::vector<juce::String> deleted;

    struct Tracked : MidiParam
    {
        Tracked (const juce::String& n, std::vector<juce::String>& log) : MidiParam (n, Range()), record (log) {}
        ~Tracked() override { record.push_back (getName (10)); }
        std::vector<juce::String>& record;
    };

    {
        ObjectWithParamArray list;

        for (const auto* n : { "P0", "P1", "P2" })
            list.parameters.add (new Tracked (n, deleted));
    }

    EXPECT_EQ (deleted, (std::vector<juce::String> { "P2", "P1", "P0" }));
}

TEST (ObjectWithParamArray, TheAudioThreadCanWalkTheListWhileItGrows)
{
    ObjectWithParamArray list;
    fill (list, { "First" });
    std::atomic<bool> done { false };
    std::atomic<int> walks { 0 };

    std::thread audio ([&]
                       {
                           while (! done.load())
                           {
                               float sum = 0.0f;
                               // The count is read once, before the walk. As the list only grows
                               // here, each index below it stays valid for the unchecked access.
                               const auto n = list.getParameterCount();

                               for (int i = 0; i < n; ++i)
                                   sum += list.parameters.getUnchecked (i)->getValue();

                               juce::ignoreUnused (sum);
                               ++walks;
                           }
                       });

    // The walker is running before the list starts to grow, however busy the machine.
    ASSERT_TRUE (waitFor ([&] { return walks.load() > 0; }));

    runOnMessageThread ([&]
                        {
                            // Steps of 7 make each call append several entries at once. The last
                            // index is 1 + 7 * 214 = 1499, which gives the final count of 1500.
                            for (int i = 1; i < 1500; i += 7)
                                list.getOrCreateParameter (i);
                        });

    // The flag has to be set before the join, since the walker loops until it sees it.
    done = true;
    audio.join();

    EXPECT_EQ (list.getParameterCount(), 1500);
    EXPECT_GT (walks.load(), 0);
}

TEST (ObjectWithParamArray, MenuOfAPlainOwnerListsEveryParameterAndTicksTheSharedOne)
{
    ObjectWithParamArray owner;
    fill (owner, { "Rate", "Depth", "Tone" });
    owner.addParameterGroup (0, 2, "Ignored"); // groups show only for processors
    // Built on parameter 1, so the menu should tick row 1 alone.
    MidiParam slider ("Slider", owner.getParameterById (1));

    std::vector<MenuItem> items;
    runOnMessageThread ([&] { items = itemsOf (createParameterMenu (&owner, &slider)); });

    ASSERT_EQ (items.size(), 3u);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (items[(size_t) i].id, 30000 + i);
        EXPECT_EQ (items[(size_t) i].text, owner.getParameterById (i)->getName (10));
        EXPECT_FALSE (items[(size_t) i].header);
        EXPECT_EQ (items[(size_t) i].ticked, i == 1);
        EXPECT_TRUE (items[(size_t) i].colour.isTransparent());
    }

    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (createParameterMenu (nullptr, &slider).getNumItems(), 0);
                            EXPECT_EQ (createParameterMenu (&owner, nullptr).getNumItems(), 3);
                        });
}

TEST (ObjectWithParamArray, MenuOfAProcessorShowsGroupsInTintedColours)
{
    const auto paletteText = juce::Colour (0xff3366cc);
    ListProcessor processor;

    for (int i = 0; i < 16; ++i)
        processor.getOrCreateParameter (i);

    // The qualified call selects the list's own overload taking first index, last index and name.
    processor.ObjectWithParamArray::addParameterGroup (7, 13, "Filter");
    processor.ObjectWithParamArray::addParameterGroup (15, 15, "Out");
    MidiParam slider ("Slider", processor.getParameterById (9));

    std::vector<MenuItem> items;
    runOnMessageThread ([&]
                        {
                            // Until the style sheet's palette is installed, give the default look the colour.
                            juce::LookAndFeel::getDefaultLookAndFeel().setColour (10006, paletteText);
                            items = itemsOf (createParameterMenu (&processor, &slider));
                        });

    // Sixteen parameters plus two group headers make 18 rows.
    ASSERT_EQ (items.size(), 18u);
    // Each group turns the hue a further 0.1 from the palette colour, at half saturation.
    const auto firstTint = paletteText.withSaturation (0.5f).withRotatedHue (0.1f);
    const auto secondTint = paletteText.withSaturation (0.5f).withRotatedHue (0.2f);

    for (size_t k = 0; k < 7; ++k)
    {
        EXPECT_EQ (items[k].id, 30000 + (int) k);
        EXPECT_TRUE (items[k].colour.isTransparent());
    }

    EXPECT_TRUE (items[7].header);
    EXPECT_EQ (items[7].text, "Filter");

    // The first header shifts later rows by one, so row 8 is id 30007 and row 14 is id 30013. The
    // slider shares parameter 9, hence the tick at 30009.
    for (size_t k = 8; k < 15; ++k)
    {
        EXPECT_EQ (items[k].id, 30000 + (int) k - 1);
        EXPECT_EQ (items[k].colour, firstTint);
        EXPECT_EQ (items[k].ticked, items[k].id == 30009);
    }

    EXPECT_EQ (items[15].id, 30014);
    EXPECT_TRUE (items[15].colour.isTransparent());
    EXPECT_TRUE (items[16].header);
    EXPECT_EQ (items[17].id, 30015);
    EXPECT_EQ (items[17].colour, secondTint);
    // Hue wraps at 1, and the tolerance absorbs rounding to 8-bit colour channels.
    EXPECT_NEAR (firstTint.getHue(), std::fmod (paletteText.getHue() + 0.1f, 1.0f), 0.01f);
}
} // namespace
