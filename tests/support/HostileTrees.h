// Stored trees built to break a naive reader: too deep, lying about their sizes, or cut
// short. Built byte by byte, since JUCE's own writer recurses too.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

namespace hostile_trees
{
// A binary stream of `levels` nested trees of type "a", each with one child but the last.
inline juce::MemoryBlock deepStream (int levels)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < levels; ++i)
    {
        out.writeString ("a");
        out.writeCompressedInt (0);                     // properties
        out.writeCompressedInt (i + 1 < levels ? 1 : 0); // children
    }

    return out.getMemoryBlock();
}

// "<a><a>...</a></a>" nested `levels` deep.
inline juce::String deepXml (int levels)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < levels; ++i)
        out << "<a>";

    for (int i = 0; i < levels; ++i)
        out << "</a>";

    return out.toString();
}

// Nesting the parser reaches although a naive scan sees none: `levels` start tags after a
// stray quote inside a start tag ("<r><a\"<b><b>...\"/></r>"). The parser reports the
// quote as an illegal character, returns <a> and reads each <b> as a child of the last.
inline juce::String quoteHiddenXml (int levels)
{
    juce::MemoryOutputStream out;
    out << "<r><a\"";

    for (int i = 0; i < levels; ++i)
        out << "<b>";

    out << "\"/></r>";
    return out.toString();
}

// The same nesting behind an unquoted attribute value, which ends the element without
// an error, and behind an unknown entity whose name the parser reads as markup.
inline juce::String unquotedValueHiddenXml (int levels)
{
    juce::MemoryOutputStream out;
    out << "<r><a x=1 y='";

    for (int i = 0; i < levels; ++i)
        out << "<b>";

    out << "'/></r>";
    return out.toString();
}

inline juce::String entityHiddenXml (int levels)
{
    juce::MemoryOutputStream out;
    out << "<r>&";

    for (int i = 0; i < levels; ++i)
        out << "<b>";

    out << ";</r>";
    return out.toString();
}

// A host state in the older XML block form: magic, length, text.
inline juce::MemoryBlock xmlBlockOf (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) 0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return out.getMemoryBlock();
}

// Each hostile XML text, named.
inline std::vector<std::pair<const char*, juce::String>> hostileXml (int levels)
{
    return { { "plain nesting", deepXml (levels) },
             { "nesting behind a stray quote", quoteHiddenXml (levels) },
             { "nesting behind an unquoted value", unquotedValueHiddenXml (levels) },
             { "nesting behind an unknown entity", entityHiddenXml (levels) } };
}

// Twelve bytes: a tree "state" without properties that declares 2^31 - 1 children.
inline juce::MemoryBlock hugeChildCountStream()
{
    juce::MemoryOutputStream out;
    out.writeString ("state");
    out.writeCompressedInt (0);
    out.writeCompressedInt (std::numeric_limits<int>::max());
    return out.getMemoryBlock();
}

// A tree whose one property says it holds 1 GB of binary data, followed by a few bytes.
inline juce::MemoryBlock hugePropertyStream()
{
    juce::MemoryOutputStream out;
    out.writeString ("state");
    out.writeCompressedInt (1);
    out.writeString ("blob");
    out.writeCompressedInt (1 << 30);
    out.writeByte (8); // binary marker
    out.writeRepeatedByte (0x55, 16);
    return out.getMemoryBlock();
}

// The first half of a real tree's stream.
inline juce::MemoryBlock truncatedStream (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    auto block = out.getMemoryBlock();
    block.setSize (block.getSize() / 2);
    return block;
}

// A tree with a few properties and children, worth cutting short.
inline juce::ValueTree sampleTree()
{
    juce::ValueTree tree ("state");
    tree.setProperty ("name", "Kit", nullptr);

    for (int i = 0; i < 8; ++i)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", "p" + juce::String (i), nullptr);
        child.setProperty ("value", 0.25 * i, nullptr);
        tree.appendChild (child, nullptr);
    }

    return tree;
}

// Each hostile stream, named.
inline std::vector<std::pair<const char*, juce::MemoryBlock>> hostileStreams()
{
    return { { "100,000 levels", deepStream (100000) },
             { "2^31 - 1 children in 12 bytes", hugeChildCountStream() },
             { "cut in half", truncatedStream (sampleTree()) },
             { "property claiming 1 GB", hugePropertyStream() } };
}
//==============================================================================
// Numbers out of all proportion in the parameter children of a saved state.

// Changes one parameter child in place.
using ChildEdit = std::function<void (juce::ValueTree&)>;

// One parameter child (a child with a "value") of a saved processor tree, found
// by path, and a way to make a copy of the whole tree with only that child edited.
struct ParameterChild
{
    juce::String path;
    std::function<juce::ValueTree (const juce::ValueTree& root, const ChildEdit& edit)> editedCopy;
};

// An effect slot keeps its effect's state as hexadecimal text of the effect's own tree.
inline juce::ValueTree effectStateOf (const juce::ValueTree& slot)
{
    juce::MemoryBlock data;
    data.loadFromHexString (slot["state"].toString());
    return juce::ValueTree::readFromData (data.getData(), data.getSize());
}

inline void setEffectState (juce::ValueTree& slot, const juce::ValueTree& effectState)
{
    juce::MemoryOutputStream out;
    effectState.writeToStream (out);
    slot.setProperty ("state", juce::String::toHexString (out.getData(), (int) out.getDataSize(), 1), nullptr);
}

// Every parameter child of root itself, of each slot of its "effectsChain" and of
// each effect state those slots hold. Other children (players, the session) are left out.
inline std::vector<ParameterChild> parameterChildrenOf (const juce::ValueTree& root)
{
    std::vector<ParameterChild> found;

    for (int i = 0; i < root.getNumChildren(); ++i)
        if (root.getChild (i).hasProperty ("value"))
            found.push_back ({ root.getChild (i).getType().toString(), [i] (const juce::ValueTree& r, const ChildEdit& edit)
                               {
                                   auto copy = r.createCopy();
                                   auto child = copy.getChild (i);
                                   edit (child);
                                   return copy;
                               } });

    const auto chain = root.getChildWithName ("effectsChain");

    for (int s = 0; s < chain.getNumChildren(); ++s)
    {
        const auto slot = chain.getChild (s);
        const auto slotPath = "effectsChain/" + slot.getType().toString() + "/";

        for (int i = 0; i < slot.getNumChildren(); ++i)
            if (slot.getChild (i).hasProperty ("value"))
                found.push_back ({ slotPath + slot.getChild (i).getType().toString(), [s, i] (const juce::ValueTree& r, const ChildEdit& edit)
                                   {
                                       auto copy = r.createCopy();
                                       auto child = copy.getChildWithName ("effectsChain").getChild (s).getChild (i);
                                       edit (child);
                                       return copy;
                                   } });

        const auto effect = effectStateOf (slot);

        for (int i = 0; i < effect.getNumChildren(); ++i)
            if (effect.getChild (i).hasProperty ("value"))
                found.push_back ({ slotPath + "state/" + effect.getChild (i).getType().toString(),
                                   [s, i] (const juce::ValueTree& r, const ChildEdit& edit)
                                   {
                                       auto copy = r.createCopy();
                                       auto copiedSlot = copy.getChildWithName ("effectsChain").getChild (s);
                                       auto state = effectStateOf (copiedSlot);
                                       auto child = state.getChild (i);
                                       edit (child);
                                       setEffectState (copiedSlot, state);
                                       return copy;
                                   } });
    }

    return found;
}

// The ways a parameter child's numbers are spoiled: every number far out either
// way, and each stored range with its bounds swapped or equal.
inline std::vector<std::pair<const char*, ChildEdit>> numberSpoilers()
{
    const auto everyNumber = [] (double n)
    {
        return [n] (juce::ValueTree& child)
        {
            for (int k = 0; k < child.getNumProperties(); ++k)
            {
                const auto key = child.getPropertyName (k);
                const auto& v = child[key];

                if (v.isDouble() || v.isInt() || v.isInt64() || v.isBool())
                    child.setProperty (key, n, nullptr);
            }
        };
    };

    const auto eachRange = [] (const std::function<void (juce::ValueTree&, const juce::Identifier&, const juce::Identifier&)>& fn)
    {
        return [fn] (juce::ValueTree& child)
        {
            for (const auto* mode : { "UnQ", "Beat", "Pitch" })
            {
                const juce::Identifier minKey (juce::String (mode) + "_Prop_CurrentRange_min");
                const juce::Identifier maxKey (juce::String (mode) + "_Prop_CurrentRange_max");

                if (child.hasProperty (minKey) && child.hasProperty (maxKey))
                    fn (child, minKey, maxKey);
            }
        };
    };

    return { { "1e30 in every number", everyNumber (1.0e30) },
             { "-1e30 in every number", everyNumber (-1.0e30) },
             { "range bounds swapped", eachRange ([] (juce::ValueTree& c, const juce::Identifier& lo, const juce::Identifier& hi)
                                                  {
                                                      const auto start = c[lo];
                                                      c.setProperty (lo, c[hi], nullptr);
                                                      c.setProperty (hi, start, nullptr);
                                                  }) },
             { "range bounds equal", eachRange ([] (juce::ValueTree& c, const juce::Identifier& lo, const juce::Identifier& hi)
                                                { c.setProperty (hi, c[lo], nullptr); }) } };
}
} // namespace hostile_trees
