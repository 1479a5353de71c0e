// Stored trees built to break a naive reader: too deep, lying about their sizes, or cut
// short. Built byte by byte, since JUCE's own writer recurses too.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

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
} // namespace hostile_trees
