#include "library/PropertySorter.h"

#include <optional>

namespace PropertySorting
{
// A null property sorts by type.
juce::String sortKey (const juce::ValueTree& tree, const juce::Identifier* property)
{
    return property == nullptr ? tree.getType().toString() : tree.getProperty (*property).toString();
}

std::optional<juce::Identifier> propertyOf (const PropertySorter& sorter)
{
    if (sorter.property.isEmpty())
        return std::nullopt;

    return juce::Identifier (sorter.property);
}
} // namespace PropertySorting

using PropertySorting::sortKey;

int PropertySorter::compareElements (const juce::ValueTree& first, const juce::ValueTree& second) const
{
    const auto id = PropertySorting::propertyOf (*this);
    const auto* key = id ? &*id : nullptr;
    return compareKeys (sortKey (first, key), sortKey (second, key));
}

int PropertySorter::compareKeys (const juce::String& first, const juce::String& second) const
{
    const auto result = first.compareNatural (second, false);
    return forwards ? result : -result;
}

void sortTreeChildren (juce::ValueTree& tree, const PropertySorter& sorter)
{
    if (! tree.isValid() || tree.getNumChildren() < 2)
        return;

    // Each child's key is read once; a stable merge sort stays within the list
    // whatever the keys hold (the framework's unstable sort can run past the end
    // of its range when a comparison disagrees with itself).
    struct Keyed
    {
        juce::ValueTree child;
        juce::String key;
    };

    std::vector<Keyed> keyed;
    keyed.reserve ((size_t) tree.getNumChildren());

    const auto id = PropertySorting::propertyOf (sorter);

    for (const auto& child : tree)
        keyed.push_back ({ child, sortKey (child, id ? &*id : nullptr) });

    std::stable_sort (keyed.begin(), keyed.end(), [&sorter] (const Keyed& a, const Keyed& b)
    {
        return sorter.compareKeys (a.key, b.key) < 0;
    });

    for (int i = 0; i < (int) keyed.size(); ++i)
    {
        const auto& child = keyed[(size_t) i].child;

        if (tree.getChild (i) != child)
            tree.moveChild (tree.indexOf (child), i, nullptr);
    }
}
