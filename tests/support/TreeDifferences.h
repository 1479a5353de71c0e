// Where two trees differ, one readable line per difference, for round-trip checks.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace testing_support
{
// Properties named in ignored (bookkeeping such as "dirty") count nowhere.
inline void listTreeDifferences (const juce::ValueTree& a, const juce::ValueTree& b, const juce::String& path,
                                 const juce::Array<juce::Identifier>& ignored, juce::StringArray& out)
{
    if (a.getType() != b.getType())
    {
        out.add (path + ": " + a.getType().toString() + " / " + b.getType().toString());
        return;
    }

    const auto here = path + "/" + a.getType().toString();
    juce::Array<juce::Identifier> names;

    for (const auto* t : { &a, &b })
        for (int i = 0; i < t->getNumProperties(); ++i)
            names.addIfNotAlreadyThere (t->getPropertyName (i));

    for (const auto& name : names)
        if (! ignored.contains (name) && ! (a.hasProperty (name) == b.hasProperty (name) && a[name] == b[name]))
            out.add (here + "." + name.toString() + ": " + a[name].toString() + " / " + b[name].toString());

    if (a.getNumChildren() != b.getNumChildren())
        out.add (here + ": " + juce::String (a.getNumChildren()) + " / " + juce::String (b.getNumChildren()) + " children");

    for (int i = 0; i < juce::jmin (a.getNumChildren(), b.getNumChildren()); ++i)
        listTreeDifferences (a.getChild (i), b.getChild (i), here, ignored, out);
}

// The differences of a and b, "dirty" aside.
inline juce::StringArray treeDifferences (const juce::ValueTree& a, const juce::ValueTree& b)
{
    juce::StringArray out;
    listTreeDifferences (a, b, {}, { juce::Identifier ("dirty") }, out);
    return out;
}
} // namespace testing_support
