// The library's sample and track menus and the lookup of an entry by path.
#include "library/LibraryTestSupport.h"

#include "library/LibraryEntries.h"

#include <gtest/gtest.h>

using namespace library_test_support;

namespace
{
using LibraryMenus = LibraryCase;

// A uid of 0 leaves "UID" off the tree altogether, so the entry looks like one the library has yet
// to number.
juce::ValueTree entry (const char* type, const char* artist, const char* title, int uid)
{
    juce::ValueTree tree (type);
    tree.setProperty ("artist", artist, nullptr);
    tree.setProperty ("title", title, nullptr);

    if (uid != 0)
        tree.setProperty ("UID", uid, nullptr);

    return tree;
}

struct Item
{
    juce::String text;
    int id;
    juce::Colour colour;
};

struct Group
{
    juce::String artist;
    std::vector<Item> items;
};

// Flattens a two-level menu into one Group per top-level item, both levels kept in menu order so
// that tests can check sorting by index. It also checks every top-level item on the way: a
// submenu, enabled, with an image.
std::vector<Group> groupsOf (const juce::PopupMenu& menu)
{
    std::vector<Group> groups;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& submenu = it.getItem();
        // A fatal ASSERT returns without a value, which a function returning a vector can't do.
        // The test therefore goes on after a missing submenu, and the null check below keeps it
        // from being dereferenced.
        EXPECT_NE (submenu.subMenu, nullptr) << submenu.text;
        EXPECT_TRUE (submenu.isEnabled);
        EXPECT_NE (submenu.image, nullptr) << "each artist carries an icon";

        Group group { submenu.text, {} };

        if (submenu.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator inner (*submenu.subMenu); inner.next();)
                group.items.push_back ({ inner.getItem().text, inner.getItem().itemID, inner.getItem().colour });

        groups.push_back (group);
    }

    return groups;
}

// Tells a reorder in place from one done by taking children out and putting them back, which would
// count under others. Property changes are counted in neither, so an entry given its "UID" during
// a build does not disturb the numbers.
struct OrderLog : juce::ValueTree::Listener
{
    int orderChanges = 0, others = 0;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++orderChanges; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++others; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++others; }
};
} // namespace

TEST_F (LibraryMenus, TracksAreGroupedByArtistWithTheirNumbersAsIds)
{
    makeLibrary();
    onMessageThread ([&]
    {
        auto& tracks = library->tracksTree;
        tracks.appendChild (entry ("Track", "B", "b1", 10007), nullptr);
        tracks.appendChild (entry ("Track", "A", "a1", 10003), nullptr);
        tracks.appendChild (entry ("Track", "A", "a2", 0), nullptr); // no number yet
        // Read before the first build, so it is the number that the entry without "UID" is
        // expected to receive.
        const auto next = library->peekNextUid();

        const auto groups = groupsOf (library->buildArtistMenu());
        // The size checks are fatal because the lines after them index into the vectors. Inside
        // the lambda a failure leaves only the lambda, not the whole test.
        ASSERT_EQ (groups.size(), 2u);
        EXPECT_EQ (groups[0].artist, "A");
        ASSERT_EQ (groups[0].items.size(), 2u);
        EXPECT_EQ (groups[1].artist, "B");
        ASSERT_EQ (groups[1].items.size(), 1u);
        EXPECT_EQ (groups[1].items[0].id, 10007);
        EXPECT_EQ (groups[1].items[0].text, "b1");

        // The unnumbered track took the next number and keeps it.
        const auto numbered = tracks.getChildWithProperty ("title", "a2");
        EXPECT_EQ ((int) numbered["UID"], next);
        EXPECT_EQ (library->peekNextUid(), next + 1);

        const auto again = groupsOf (library->buildArtistMenu());
        // By the second build every track has a number, so the counter must stay where the first
        // build left it.
        EXPECT_EQ (library->peekNextUid(), next + 1);
        ASSERT_EQ (again.size(), 2u);

        // A set compares the ids whatever the order of the two items; the order within an artist
        // has its own test below.
        std::set<int> ids;
        for (const auto& item : again[0].items)
            ids.insert (item.id);

        EXPECT_EQ (ids, (std::set<int> { 10003, next }));
        EXPECT_EQ (juce::Colour (LibraryEntries::trackMenuColour), again[0].items[0].colour);
    });
}

TEST_F (LibraryMenus, SampleItemsAreNumberPlus100000InSteppedHues)
{
    makeLibrary();
    onMessageThread ([&]
    {
        auto& samples = library->samplesTree;

        // Gives s0 to s4 to Drums and s5 to s11 to Keys, numbered 20000 to 20011, so s0 should
        // show as item 120000. The pointer from toRawUTF8 stays valid because the temporary string
        // lives until the whole appendChild statement ends.
        for (int i = 0; i < 12; ++i)
            samples.appendChild (entry ("Sample", i < 5 ? "Drums" : "Keys", ("s" + juce::String (i)).toRawUTF8(), 20000 + i), nullptr);

        samples.appendChild (juce::ValueTree ("clip").setProperty ("id", 4, nullptr), nullptr); // a store clip without artist

        const auto groups = groupsOf (library->buildLibraryMenu());
        ASSERT_EQ (groups.size(), 3u);
        EXPECT_EQ (groups[0].artist, "") << "the clip, without artist, sorts first";
        EXPECT_EQ (groups[1].artist, "Drums");
        EXPECT_EQ (groups[2].artist, "Keys");

        const juce::Colour base (LibraryEntries::sampleMenuColour);
        EXPECT_EQ (groups[0].items[0].colour, base);

        // Runs on across the groups instead of restarting in each. Building the menu has sorted
        // the tree too, so the n-th item of the flattened menu is the n-th child of samples.
        int i = 0;

        for (const auto& group : groups)
            for (const auto& item : group.items)
            {
                const auto child = samples.getChild (i);
                EXPECT_EQ (item.id, (int) child["UID"] + 100000);
                EXPECT_EQ (item.text, child["title"].toString());
                // Each item shifts the hue by 0.001 from the one before, and fmod wraps it at 1.
                // The tolerance allows for colours holding 8 bits per channel. The last item, i =
                // 12, is shifted by 0.012, four times the tolerance, so a hue that never moved
                // would fail here.
                EXPECT_NEAR (item.colour.getHue(), std::fmod (base.getHue() + (float) i / 1000.0f, 1.0f), 0.003f) << i;
                EXPECT_NEAR (item.colour.getSaturation(), base.getSaturation(), 0.01f);
                EXPECT_NEAR (item.colour.getBrightness(), base.getBrightness(), 0.01f);
                EXPECT_EQ (item.colour.getAlpha(), base.getAlpha());
                ++i;
            }

        // Twelve samples and the clip: no entry was left out of the menu.
        EXPECT_EQ (i, 13);
    });
}

TEST_F (LibraryMenus, TheMenusReorderTheLibraryTreeSoListenersHearOnlyOrderChanges)
{
    makeLibrary();
    onMessageThread ([&]
    {
        auto& samples = library->samplesTree;

        for (const auto* artist : { "c", "a", "b" })
            samples.appendChild (entry ("Sample", artist, artist, 0), nullptr);

        OrderLog log;
        // Attached after the appends, which would otherwise count as others. It comes off again
        // right after the build, as the tree outlives the local log.
        samples.addListener (&log);
        const auto menu = library->buildLibraryMenu();
        samples.removeListener (&log);

        EXPECT_GT (log.orderChanges, 0);
        EXPECT_EQ (log.others, 0);
        // The children went in as c, a, b, so the build had to move them to reach a, b, c.
        EXPECT_EQ (samples.getChild (0)["artist"].toString(), "a");
        EXPECT_EQ (samples.getChild (2)["artist"].toString(), "c");
        EXPECT_EQ (menu.getNumItems(), 3);
    });
}

// A folder's samples read as its files do: by title, numbers by their value
// (kick_2 before kick_10), letter case aside; the folders themselves the same
// way. Two entries of one title follow their paths.
TEST_F (LibraryMenus, EachArtistsEntriesAreListedByTitleInNaturalOrder)
{
    makeLibrary();
    onMessageThread ([&]
    {
        const struct
        {
            const char* artist;
            const char* title;
            const char* path;
        } scanned[] = {
            { "Kit 10", "snare", "/b/Kit 10/snare.wav" },   { "Kit 9", "kick_10", "/a/Kit 9/kick_10.wav" },
            { "Kit 9", "kick_2", "/b/Kit 9/kick_2.wav" },   { "Kit 9", "Kick_3", "/a/Kit 9/Kick_3.wav" },
            { "Kit 9", "kick_2", "/a/Kit 9/kick_2.wav" },   { "Kit 9", "kick_1", "/a/Kit 9/kick_1.wav" },
            { "Kit 10", "hat 12", "/b/Kit 10/hat 12.wav" }, { "Kit 10", "hat 9", "/b/Kit 10/hat 9.wav" },
        };

        for (const auto& e : scanned)
            for (auto* list : { &library->samplesTree, &library->tracksTree })
            {
                // Both lists get the same rows, unnumbered and out of order, so one set of
                // expectations serves both menus.
                auto made = entry (list == &library->samplesTree ? "Sample" : "Track", e.artist, e.title, 0);
                list->appendChild (made.setProperty ("path", e.path, nullptr), nullptr);
            }

        for (const auto& groups : { groupsOf (library->buildLibraryMenu()), groupsOf (library->buildArtistMenu()) })
        {
            ASSERT_EQ (groups.size(), 2u);
            // "Kit 10" was added first and would also come first in a plain text comparison, as
            // '1' is below '9'. Only comparing 9 with 10 as numbers gives this order.
            EXPECT_EQ (groups[0].artist, "Kit 9");
            EXPECT_EQ (groups[1].artist, "Kit 10");

            juce::StringArray first, second;

            for (const auto& item : groups[0].items)
                first.add (item.text);

            for (const auto& item : groups[1].items)
                second.add (item.text);

            // A plain text comparison would start with "Kick_3" for its capital and put "kick_10"
            // before "kick_2".
            EXPECT_EQ (first, juce::StringArray ({ "kick_1", "kick_2", "kick_2", "Kick_3", "kick_10" })) << first.joinIntoString (", ");
            EXPECT_EQ (second, juce::StringArray ({ "hat 9", "hat 12", "snare" })) << second.joinIntoString (", ");
        }

        // The two of one title: by path.
        EXPECT_EQ (library->samplesTree.getChild (1)["path"].toString(), "/a/Kit 9/kick_2.wav");
        // Child 0 is "kick_1", so the pair sits at 1 and 2. The "/b" entry was added before the
        // "/a" one, so a sort by title alone that kept ties in place would leave them the other
        // way round.
        EXPECT_EQ (library->samplesTree.getChild (2)["path"].toString(), "/b/Kit 9/kick_2.wav");

        // Built again, the order holds and nothing moves.
        OrderLog log;
        library->samplesTree.addListener (&log);
        // The menu itself is dropped; only what the build does to the tree matters here.
        library->buildLibraryMenu();
        library->samplesTree.removeListener (&log);
        EXPECT_EQ (log.orderChanges, 0);
    });
}

TEST_F (LibraryMenus, AnEmptyLibraryGivesEmptyMenus)
{
    makeLibrary();
    onMessageThread ([&]
    {
        // An empty list gets no placeholder item, so the count is truly zero.
        EXPECT_EQ (library->buildLibraryMenu().getNumItems(), 0);
        EXPECT_EQ (library->buildArtistMenu().getNumItems(), 0);
    });
}

// Every entry carries the same file path, so the one returned shows which place is searched first.
// The comparisons rely on ValueTree equality meaning the same underlying node, not equal contents.
TEST_F (LibraryMenus, FindSampleByPathSearchesPathThenAudioFileDepthFirst)
{
    makeLibrary();
    onMessageThread ([&]
    {
        auto presetEntry = juce::ValueTree ("Preset").setProperty ("audioFile", "/x/kick.wav", nullptr);
        library->getPresetList ("Sample Player").appendChild (presetEntry, nullptr);

        auto sample = juce::ValueTree ("Sample").setProperty ("path", "/x/kick.wav", nullptr);
        library->samplesTree.appendChild (sample, nullptr);
        auto track = juce::ValueTree ("Track").setProperty ("path", "/x/kick.wav", nullptr);
        library->tracksTree.appendChild (track, nullptr);

        EXPECT_EQ (library->findSampleByPath ("/x/kick.wav"), sample) << "\"path\" first, before an earlier \"audioFile\"";

        auto packEntry = juce::ValueTree ("pack").setProperty ("path", "/x/kick.wav", nullptr);
        library->getOrCreateTree ("Kettlerun").appendChild (packEntry, nullptr);
        EXPECT_EQ (library->findSampleByPath ("/x/kick.wav"), packEntry) << "\"Packs\" comes first";

        // All three entries with a matching "path" have to go, the track included, since any one
        // left would be found before the preset's "audioFile".
        library->samplesTree.removeChild (sample, nullptr);
        library->getOrCreateTree ("Kettlerun").removeChild (packEntry, nullptr);
        library->tracksTree.removeChild (track, nullptr);
        EXPECT_EQ (library->findSampleByPath ("/x/kick.wav"), presetEntry) << "then \"audioFile\"";
        EXPECT_FALSE (library->findSampleByPath ("/x/none.wav").isValid());
        // The preset entry is still there and has no "path", which reads as empty text. An empty
        // search must not match such an entry.
        EXPECT_FALSE (library->findSampleByPath ("").isValid());
    });
}
