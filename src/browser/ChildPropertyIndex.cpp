/*
 * Hashes a list's property values lazily: the first question fills the set, appended children
 * extend it, and a child count that no longer matches makes the next question refill it.
 */
#include "browser/ChildPropertyIndex.h"

namespace
{
// Among missing values, texts, ints and int64s, two values are equal exactly when
// their texts are, except that a missing value equals "", 0 and another missing one.
bool childIndexHashes (const juce::var& value)
{
    return value.isVoid() || value.isString() || value.isInt() || value.isInt64();
}
} // namespace

ChildPropertyIndex::ChildPropertyIndex (juce::ValueTree listToIndex, const juce::Identifier& propertyToIndex)
    : list (std::move (listToIndex)),
      property (propertyToIndex)
{
}

bool ChildPropertyIndex::contains (const juce::var& value)
{
    if (indexedChildren != list.getNumChildren())
        rebuild();

    if (scanOnly || ! childIndexHashes (value))
        return list.getChildWithProperty (property, value).isValid();

    if (value.isVoid())
        return childrenEqualToMissing > 0;

    return texts.count (value.toString()) > 0;
}

void ChildPropertyIndex::added (const juce::ValueTree& child)
{
    // With 5 indexed and 6 in the list, the newcomer is hashed; with 7 the count stays 5, so the
    // next contains rebuilds.
    if (indexedChildren >= 0 && indexedChildren + 1 == list.getNumChildren() && child.getParent() == list)
    {
        insert (child[property]);
        ++indexedChildren;
    }
}

void ChildPropertyIndex::rebuild()
{
    texts.clear();
    childrenEqualToMissing = 0;
    scanOnly = false;

    for (const auto& child : list)
        insert (child[property]);

    indexedChildren = list.getNumChildren();
}

void ChildPropertyIndex::insert (const juce::var& value)
{
    if (! childIndexHashes (value))
    {
        // One such value sends later questions to the scan until a rebuild.
        scanOnly = true;
        return;
    }

    if (value == juce::var())
        ++childrenEqualToMissing;

    // On the left of the comparison a missing value equals no text, so hashing it as "" would give
    // a false match.
    if (! value.isVoid())
        texts.insert (value.toString());
}
