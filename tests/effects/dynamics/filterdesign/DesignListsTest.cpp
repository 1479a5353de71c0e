/*
 * Compares the lists of filter families and types, as ids with their texts, with the expected
 * entries in their order. It then goes through family and type ids to see that a type is listed
 * exactly when the catalogue can create its design.
 */
#include "effects/dynamics/filterdesign/FilterCatalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Dsp::Catalogue;

// Copying the texts into std::string makes the later comparison one of characters, and the vector
// keeps the list's order, so a changed order fails too.
std::vector<std::pair<int, std::string>> designListItems (ListItems items)
{
    std::vector<std::pair<int, std::string>> out;

    for (const auto& item : items)
        out.emplace_back (item.id, item.text);

    return out;
}

TEST (DesignLists, FamiliesReadInListOrder)
{
    const std::vector<std::pair<int, std::string>> expected {
        { 1, "RBJ Biquad" }, { 2, "Butterworth" }, { 3, "Chebyshev I" }, { 4, "Chebyshev II" },
        { 5, "Elliptic" },   { 6, "Bessel" },      { 7, "Legendre" },    { 8, "Custom" }
    };

    EXPECT_EQ (designListItems (familyItems()), expected);
}

// Every listed pair has a design, and every pair with a design is listed.
TEST (DesignLists, EachFamilyListsItsTypesAndOnlyThose)
{
    const std::vector<std::pair<int, std::string>> rbj {
        { 1, "Low Pass" }, { 2, "High Pass" }, { 3, "Band Pass 1" }, { 4, "Band Pass 2" }, { 5, "Band Stop" },
        { 6, "Low Shelf" }, { 7, "High Shelf" }, { 8, "Band Shelf" }, { 9, "All Pass" }
    };
    // The ids are the catalogue's type numbers and not positions in the list: 3 is skipped, so the
    // third entry has id 4.
    const std::vector<std::pair<int, std::string>> shelving {
        { 1, "Low Pass" }, { 2, "High Pass" }, { 4, "Band Pass" }, { 5, "Band Stop" },
        { 6, "Low Shelf" }, { 7, "High Shelf" }, { 8, "Band Shelf" }
    };
    const std::vector<std::pair<int, std::string>> passAndStop {
        { 1, "Low Pass" }, { 2, "High Pass" }, { 4, "Band Pass" }, { 5, "Band Stop" }
    };
    const std::vector<std::pair<int, std::string>> custom { { 1, "Two-Pole" }, { 2, "One-Pole" } };

    EXPECT_EQ (designListItems (typeItems (1)), rbj);

    for (int family : { 2, 3, 4 })
        EXPECT_EQ (designListItems (typeItems (family)), shelving) << family;

    for (int family : { 5, 6, 7 })
        EXPECT_EQ (designListItems (typeItems (family)), passAndStop) << family;

    EXPECT_EQ (designListItems (typeItems (8)), custom);

    // Ids outside 1 to 8 must give an empty list.
    for (int family : { -1, 0, 9 })
        EXPECT_EQ (typeItems (family).size(), 0) << family;

    for (int family = 1; family <= 8; ++family)
    {
        for (int type = 0; type <= 10; ++type)
        {
            bool listed = false;

            for (const auto& item : typeItems (family))
                listed = listed || item.id == type;

            // Fails both ways: for a listed type without a design and for a design missing from
            // the list. For 5/6, an elliptic low shelf, both sides are false.
            EXPECT_EQ (listed, createDesign (family, type, 1, 0) != nullptr) << family << "/" << type;
        }
    }
}
} // namespace
