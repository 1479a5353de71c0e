// Orders a tree's children by the text of one property: natural, without
// regard to case. Any thread that owns the tree.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <initializer_list>

struct PropertySorter
{
    // An empty name sorts by the children's type names.
    juce::String property;
    bool forwards = true;

    void setSortProperty (const juce::String& newProperty, bool ascending)
    {
        property = newProperty;
        forwards = ascending;
    }

    // Negative when first goes before second. A missing property, a tree
    // without properties and an invalid tree all read as empty text, so the
    // result is the same whichever side they are on.
    int compareElements (const juce::ValueTree& first, const juce::ValueTree& second) const;

    // The same order over two keys already read.
    int compareKeys (const juce::String& first, const juce::String& second) const;
};

// Reorders tree's children in place by moving them, so listeners hear only
// order changes (none when the order already holds). Equal children keep
// their order.
void sortTreeChildren (juce::ValueTree& tree, const PropertySorter& sorter);

// The same, ascending by each property in turn: a later one decides only
// between children whose earlier ones are equal.
void sortTreeChildren (juce::ValueTree& tree, std::initializer_list<juce::Identifier> properties);
