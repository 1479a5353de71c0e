#include "library/PropertySorter.h"

#include <algorithm>
#include <optional>
#include <vector>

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

namespace
{
// Compares by each property in turn (a null one by type); a later one decides
// only between children whose earlier ones are equal.
void sortByKeys (juce::ValueTree& tree, const PropertySorter& order, const std::vector<const juce::Identifier*>& properties)
{
    if (! tree.isValid() || tree.getNumChildren() < 2)
        return;

    // Each child's keys are read once; a stable merge sort stays within the list
    // whatever the keys hold (the framework's unstable sort can run past the end
    // of its range when a comparison disagrees with itself).
    struct Keyed
    {
        juce::ValueTree child;
        size_t firstKey;
    };

    const auto count = properties.size();
    std::vector<Keyed> keyed;
    std::vector<juce::String> keys;
    keyed.reserve ((size_t) tree.getNumChildren());
    keys.reserve ((size_t) tree.getNumChildren() * count);

    for (const auto& child : tree)
    {
        keyed.push_back ({ child, keys.size() });

        for (const auto* property : properties)
            keys.push_back (sortKey (child, property));
    }

    std::stable_sort (keyed.begin(), keyed.end(), [&] (const Keyed& a, const Keyed& b)
    {
        for (size_t k = 0; k < count; ++k)
            if (const auto r = order.compareKeys (keys[a.firstKey + k], keys[b.firstKey + k]); r != 0)
                return r < 0;

        return false;
    });

    for (int i = 0; i < (int) keyed.size(); ++i)
    {
        const auto& child = keyed[(size_t) i].child;

        if (tree.getChild (i) != child)
            tree.moveChild (tree.indexOf (child), i, nullptr);
    }
}
} // namespace

void sortTreeChildren (juce::ValueTree& tree, const PropertySorter& sorter)
{
    const auto id = PropertySorting::propertyOf (sorter);
    sortByKeys (tree, sorter, { id ? &*id : nullptr });
}

void sortTreeChildren (juce::ValueTree& tree, std::initializer_list<juce::Identifier> properties)
{
    std::vector<const juce::Identifier*> keys;

    for (const auto& property : properties)
        keys.push_back (&property);

    sortByKeys (tree, PropertySorter {}, keys);
}
