/*
 * Checks an index over one property of a list's children against the linear scan that
 * juce::ValueTree does itself. The first test compares the two answers for each pair of stored and
 * asked value; the second keeps one index alive while the list grows and shrinks, with and without
 * telling it.
 */
#include "browser/ChildPropertyIndex.h"

#include <gtest/gtest.h>

TEST (ChildPropertyIndex, AnswersAsTheScanOverChildrenDoes)
{
    // Missing, texts, ints and int64s are hashed; the rest falls back to the scan.
    const juce::var values[] = { juce::var(), "", "0", 0, "7", 7, (juce::int64) 7, " 7", "07", "abc",
                                 7.0, 0.0, true, false, "true" };

    for (const auto& childValue : values)
    {
        // The expected answer comes from the scan, so no table of which text equals which number
        // is kept here.
        for (const auto& question : values)
        {
            juce::ValueTree list ("presets");
            juce::ValueTree child ("preset");

            // A void value leaves the property off the child, so such a child stands for a missing
            // id.
            if (! childValue.isVoid())
                child.setProperty ("id", childValue, nullptr);

            list.appendChild (child, nullptr);
            ChildPropertyIndex index (list, "id");

            EXPECT_EQ (index.contains (question), list.getChildWithProperty ("id", question).isValid())
                << "child " << childValue.toString() << " (" << (childValue.isString() ? "text" : "value")
                << "), question " << question.toString() << " (" << (question.isString() ? "text" : "value") << ")";
        }
    }
}

TEST (ChildPropertyIndex, FollowsAppendsAndOtherChangesOfTheList)
{
    juce::ValueTree list ("presets");
    list.appendChild (juce::ValueTree ("preset", { { "id", 1 } }), nullptr);
    ChildPropertyIndex index (list, "id");

    EXPECT_TRUE (index.contains (1));
    EXPECT_FALSE (index.contains ("2"));

    juce::ValueTree two ("preset", { { "id", 2 } });
    list.appendChild (two, nullptr);
    index.added (two);
    EXPECT_TRUE (index.contains ("2"));
    EXPECT_FALSE (index.contains (juce::var()));

    // Appended behind its back, then one holding a double: the index catches up.
    list.appendChild (juce::ValueTree ("preset"), nullptr);
    EXPECT_TRUE (index.contains (juce::var()));
    list.appendChild (juce::ValueTree ("preset", { { "id", 3.0 } }), nullptr);
    EXPECT_TRUE (index.contains (3));
    // This removes the one child whose id is 1; a remembered entry must not outlive it.
    list.removeChild (0, nullptr);
    EXPECT_FALSE (index.contains (1));
}
