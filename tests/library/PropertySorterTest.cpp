/*
 * Tests the ordering of ValueTree children by the text of one property, first one comparison at a
 * time, then through whole sorts. Small helpers build the children, and a PropertySorter is given
 * a property name and a direction before it compares or is handed to sortTreeChildren. The same
 * sorter then often serves as the judge of the result, so the comparison tests come first and the
 * sort tests lean on them. A listener on the sorted tree tells moves apart from removals,
 * additions and property edits.
 */
#include "library/PropertySorter.h"

#include <gtest/gtest.h>

namespace
{
// Reduces a comparison result to -1, 0 or 1, so the tests depend on its direction and not on its
// magnitude.
int sign (int value) { return (value > 0) - (value < 0); }

// Builds a detached tree with just the listed properties. An empty list of names and a property
// holding empty text are different trees, and the tests use both.
juce::ValueTree entry (const char* type, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree tree (type);

    for (const auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);

    return tree;
}

juce::ValueTree byArtist (const juce::String& artist) { return entry ("Sample", { { "artist", artist } }); }

// Counts order changes apart from additions, removals and property edits, so a sort that took
// children out and put them back would show up in others.
struct ListenerLog : juce::ValueTree::Listener
{
    int orderChanges = 0, others = 0;

    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++orderChanges; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++others; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++others; }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++others; }
};

// Reads the keys in child order. A child without the property yields an empty string, so it looks
// the same here as one whose property is empty.
juce::StringArray keysInOrder (const juce::ValueTree& tree, const char* property)
{
    juce::StringArray keys;

    for (const auto& child : tree)
        keys.add (child.getProperty (property).toString());

    return keys;
}
} // namespace

TEST (PropertySorter, ComparesByNaturalTextWithoutCase)
{
    const juce::ValueTree noProperties ("Sample");

    struct Case
    {
        const char* what;
        juce::String property;
        bool forwards;
        juce::ValueTree first, second;
        int expected;
    };

    // The expected value is a sign. For example "a2" against "a10" gives -1 because 2 is less than
    // 10, although character by character '1' would put "a10" first.
    const Case cases[] = {
        { "a number run compares by value", "artist", true, byArtist ("a2"), byArtist ("a10"), -1 },
        { "descending reverses it", "artist", false, byArtist ("a2"), byArtist ("a10"), 1 },
        { "letter case is ignored", "artist", true, byArtist ("Drums"), byArtist ("dRUMS"), 0 },
        { "a missing property is empty text", "artist", true, entry ("Sample", { { "title", "z" } }), byArtist ("a"), -1 },
        { "... on either side", "artist", true, byArtist ("a"), entry ("Sample", { { "title", "z" } }), 1 },
        { "no properties as first operand", "artist", true, noProperties, byArtist ("a"), -1 },
        { "no properties as second operand", "artist", true, byArtist ("a"), noProperties, 1 },
        { "two empty keys are equal", "artist", true, noProperties, entry ("Sample", { { "title", "z" } }), 0 },
        { "an invalid tree reads as empty", "artist", true, juce::ValueTree(), byArtist ("a"), -1 },
        { "an empty name sorts by type", "", true, entry ("Track", { { "artist", "a" } }), entry ("Sample", { { "artist", "b" } }), 1 },
        { "numbers stored as numbers", "UID", true, entry ("Sample", { { "UID", 9 } }), entry ("Sample", { { "UID", 10000 } }), -1 },
    };

    for (const auto& c : cases)
    {
        PropertySorter sorter;
        sorter.setSortProperty (c.property, c.forwards);
        EXPECT_EQ (sign (sorter.compareElements (c.first, c.second)), c.expected) << c.what;
    }
}

TEST (PropertySorter, IsAStrictWeakOrderingOverMixedEntries)
{
    // Every pair is antisymmetric and every triple transitive, so a sort can
    // rely on it whatever the mix of present, missing and empty keys.
    const std::vector<juce::ValueTree> trees {
        juce::ValueTree ("Sample"), byArtist (""), byArtist ("a"), byArtist ("A"), byArtist ("a2"), byArtist ("a10"),
        byArtist ("b"), byArtist ("_x"), entry ("Sample", { { "title", "t" } }), byArtist ("a 2"), byArtist ("x1y"),
    };

    // Both directions are checked, since a descending order made by flipping the result must stay
    // consistent for ties and empty keys too.
    for (const bool forwards : { true, false })
    {
        PropertySorter sorter;
        sorter.setSortProperty ("artist", forwards);

        for (const auto& a : trees)
            for (const auto& b : trees)
            {
                EXPECT_EQ (sign (sorter.compareElements (a, b)), -sign (sorter.compareElements (b, a)))
                    << a.toXmlString() << b.toXmlString();

                // Ties count as ordered here, so chains through equal keys such as "a" and "A" are
                // tested as well as strictly rising ones.
                for (const auto& c : trees)
                    if (sorter.compareElements (a, b) <= 0 && sorter.compareElements (b, c) <= 0)
                        EXPECT_LE (sorter.compareElements (a, c), 0) << a.toXmlString() << b.toXmlString() << c.toXmlString();
            }
    }
}

TEST (PropertySorter, SortsChildrenInPlaceWithOrderChangesOnly)
{
    juce::ValueTree tree ("Samples");

    for (const auto* artist : { "b10", "a", "b2", "", "B1" })
        tree.appendChild (byArtist (artist), nullptr);

    tree.appendChild (juce::ValueTree ("Sample"), nullptr); // no properties at all

    // A ValueTree is a handle to a shared node and indexOf looks for that very node, so this
    // handle is found after the sort only if the node itself was moved.
    const auto firstChild = tree.getChild (0);
    ListenerLog log;
    // Attached after the children are appended, so the log starts at zero and records the sort
    // alone.
    tree.addListener (&log);

    PropertySorter sorter;
    sorter.setSortProperty ("artist", true);
    sortTreeChildren (tree, sorter);

    EXPECT_EQ (keysInOrder (tree, "artist"), juce::StringArray ({ "", "", "a", "B1", "b2", "b10" }));
    EXPECT_GT (log.orderChanges, 0);
    EXPECT_EQ (log.others, 0);
    EXPECT_NE (tree.indexOf (firstChild), -1) << "children are moved, not copied";

    // The same sorter is set again, which must replace the earlier direction. B1 now falls between
    // b2 and a, and the two empty keys go last.
    sorter.setSortProperty ("artist", false);
    sortTreeChildren (tree, sorter);
    EXPECT_EQ (keysInOrder (tree, "artist"), juce::StringArray ({ "b10", "b2", "B1", "a", "", "" }));

    // The log is destroyed before the tree, so it has to be detached while both still exist.
    tree.removeListener (&log);
}

TEST (PropertySorter, DescendingIsTheReverseOfAscendingForDistinctKeys)
{
    juce::ValueTree tree ("Tracks");

    // 37 shares no factor with 200, so the keys are 0 to 199, each once, in scattered order: 0,
    // 37, 74, 111, 148, 185, 22 and so on. Without duplicates, one order must be the exact reverse
    // of the other.
    for (int i = 0; i < 200; ++i)
        tree.appendChild (byArtist (juce::String ("k") + juce::String (i * 37 % 200)), nullptr);

    PropertySorter sorter;
    sorter.setSortProperty ("artist", true);
    sortTreeChildren (tree, sorter);
    auto ascending = keysInOrder (tree, "artist");

    sorter.setSortProperty ("artist", false);
    sortTreeChildren (tree, sorter);
    auto descending = keysInOrder (tree, "artist");

    std::reverse (descending.begin(), descending.end());
    EXPECT_EQ (ascending, descending);
    // The ends are pinned as well, since two wrong orders could still mirror each other. Plain
    // text order would end with k99 instead of k199.
    EXPECT_EQ (ascending[0], "k0");
    EXPECT_EQ (ascending[199], "k199");
}

TEST (PropertySorter, SortsByTypeWithAnEmptyName)
{
    juce::ValueTree tree ("Library");

    for (const auto* type : { "Tracks", "clip", "Samples", "Packs" })
        tree.appendChild (juce::ValueTree (type), nullptr);

    // A sorter that was never given a property has an empty name and sorts forwards by type.
    sortTreeChildren (tree, PropertySorter {});

    juce::StringArray types;

    for (const auto& child : tree)
        types.add (child.getType().toString());

    // Case is ignored here too: plain character order would put "clip" after the capitalised
    // types.
    EXPECT_EQ (types, juce::StringArray ({ "clip", "Packs", "Samples", "Tracks" }));
}

TEST (PropertySorter, FewChildrenOrAnInvalidTreeSendNothing)
{
    PropertySorter sorter;
    sorter.setSortProperty ("artist", true);

    for (const int children : { 0, 1 })
    {
        juce::ValueTree tree ("Samples");

        for (int i = 0; i < children; ++i)
            tree.appendChild (byArtist ("z"), nullptr);

        ListenerLog log;
        tree.addListener (&log);
        sortTreeChildren (tree, sorter);
        EXPECT_EQ (log.orderChanges + log.others, 0) << children;
        tree.removeListener (&log);
    }

    // Already in order: nothing moves either.
    juce::ValueTree sorted ("Samples");
    for (const auto* artist : { "a", "b", "c" })
        sorted.appendChild (byArtist (artist), nullptr);

    ListenerLog log;
    sorted.addListener (&log);
    sortTreeChildren (sorted, sorter);
    EXPECT_EQ (log.orderChanges, 0);
    sorted.removeListener (&log);

    // A default-constructed tree has no node behind it. The sort must return without trouble and
    // leave it that way.
    juce::ValueTree invalid;
    sortTreeChildren (invalid, sorter);
    EXPECT_FALSE (invalid.isValid());
}

TEST (PropertySorter, AThousandChildrenWithAThirdBareSortIntoAValidOrder)
{
    // Run under AddressSanitizer too: an inconsistent comparison must not
    // make the sort read outside its list.
    juce::ValueTree tree ("Samples");
    // A fixed seed gives the same keys on each run, so a failure can be repeated.
    juce::Random random (52);

    // Indices 0, 3, up to 999 are bare, and the other 666 children share at most 50 names, so the
    // sort meets long runs of equal keys.
    for (int i = 0; i < 1000; ++i)
        tree.appendChild (i % 3 == 0 ? juce::ValueTree ("Sample")
                                     : byArtist ((juce::String ("Artist ") + juce::String (random.nextInt (50))).toRawUTF8()),
                          nullptr);

    for (const bool forwards : { true, false })
    {
        PropertySorter sorter;
        sorter.setSortProperty ("artist", forwards);
        sortTreeChildren (tree, sorter);

        ASSERT_EQ (tree.getNumChildren(), 1000);

        // Checking neighbours is enough because the comparison is transitive. The sorter already
        // carries the direction, so "at most 0" holds for descending order as well.
        for (int i = 1; i < tree.getNumChildren(); ++i)
            ASSERT_LE (sorter.compareElements (tree.getChild (i - 1), tree.getChild (i)), 0) << i;

        const auto bare = std::count_if (tree.begin(), tree.end(), [] (const juce::ValueTree& c) { return c.getNumProperties() == 0; });
        // 999 / 3 + 1 = 334 bare children, so none was lost or duplicated in favour of a named
        // one.
        EXPECT_EQ (bare, 334);
    }
}
