// Answers "has the list a child whose property equals this value?" exactly as
// ValueTree::getChildWithProperty does, without a scan per question: filing a few
// thousand local matches into one result pack would otherwise cost seconds on the
// message thread. Texts and whole numbers (and missing values) are hashed; a list
// or a question holding any other kind of value falls back to the scan, because
// the framework's equality across those kinds is neither symmetric nor transitive.
// Message thread; one index serves one filing and is then thrown away.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <unordered_set>

class ChildPropertyIndex
{
public:
    ChildPropertyIndex (juce::ValueTree listToIndex, const juce::Identifier& propertyToIndex);

    // True when some child's property equals value, the child's value on the left
    // of the comparison (as getChildWithProperty compares).
    bool contains (const juce::var& value);

    // Call after appending child to the list; other changes of the child count are
    // noticed by contains, which then indexes the list again.
    void added (const juce::ValueTree& child);

private:
    void rebuild();
    void insert (const juce::var& value);

    juce::ValueTree list;
    juce::Identifier property;
    std::unordered_set<juce::String> texts; // every hashed value as text
    int childrenEqualToMissing = 0;         // "", 0 and missing values: each equals a missing one
    bool scanOnly = false;
    int indexedChildren = -1;
};
