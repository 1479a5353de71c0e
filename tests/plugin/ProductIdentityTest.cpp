/*
 * Pins the product name and makeIdentifier, which here keeps ASCII letters, digits and underscores
 * and may return nothing.
 */
#include "plugin/ProductIdentity.h"

#include <gtest/gtest.h>

TEST (ProductIdentity, NameAndIdentifiers)
{
    EXPECT_EQ (getProductName(), "Kettlerun");

    struct Case { const char* in; const char* out; };
    // The last literal is split so that its hex escape does not swallow the "e".
    for (auto c : { Case { "My Win-1!", "MyWin1" }, Case { "Mag Threshold", "MagThreshold" },
                    Case { "snake_case 2", "snake_case2" }, Case { "", "" }, Case { "%", "" },
                    Case { "Gr\xc3\xbc\xc3\x9f" "e", "Gre" } })
        EXPECT_EQ (makeIdentifier (juce::String::fromUTF8 (c.in)), c.out) << c.in;
}
