#include "core/StoredTreeReader.h"
#include "support/HostileTrees.h"

#include <gtest/gtest.h>

using namespace hostile_trees;

namespace
{
juce::MemoryBlock streamOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::ValueTree read (const juce::MemoryBlock& block)
{
    return StoredTreeReader::readTree (block.getData(), block.getSize());
}

// A tree using every kind of value JUCE writes, arrays nested in arrays included.
juce::ValueTree everyValueKind()
{
    juce::ValueTree tree ("state");
    tree.setProperty ("int", 7, nullptr);
    tree.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("double", -0.5, nullptr);
    tree.setProperty ("true", true, nullptr);
    tree.setProperty ("false", false, nullptr);
    tree.setProperty ("string", juce::String (juce::CharPointer_UTF8 ("Kl\xc3\xa4ng")), nullptr);
    tree.setProperty ("empty", "", nullptr);
    tree.setProperty ("void", juce::var(), nullptr);

    const char bytes[] = { 0, 1, 2, 0, 3 };
    tree.setProperty ("binary", juce::var (juce::MemoryBlock (bytes, sizeof (bytes))), nullptr);

    juce::Array<juce::var> inner { 1, "two", juce::var (juce::Array<juce::var>()) };
    tree.setProperty ("array", juce::Array<juce::var> { 0.5, juce::var (inner), juce::var() }, nullptr);

    juce::ValueTree child ("child");
    child.setProperty ("x", 1, nullptr);
    child.appendChild (juce::ValueTree ("grandchild"), nullptr);
    tree.appendChild (child, nullptr);
    tree.appendChild (juce::ValueTree ("empty"), nullptr);
    return tree;
}

// `levels` nested arrays as a property of one tree.
juce::MemoryBlock nestedArrayStream (int levels)
{
    juce::var value { juce::Array<juce::var>() };

    for (int i = 1; i < levels; ++i)
        value = juce::var (juce::Array<juce::var> { value });

    juce::ValueTree tree ("state");
    tree.setProperty ("a", value, nullptr);
    return streamOf (tree);
}
} // namespace

TEST (StoredTreeReader, ReadsWhatJuceWrites)
{
    const auto tree = everyValueKind();
    const auto block = streamOf (tree);

    const auto result = read (block);
    ASSERT_TRUE (result.isValid());
    EXPECT_TRUE (result.isEquivalentTo (tree));

    // Bytes after a complete tree are ignored, as JUCE ignores them.
    auto padded = block;
    padded.append ("junk", 4);
    EXPECT_TRUE (read (padded).isEquivalentTo (tree));
}

TEST (StoredTreeReader, RefusesEveryCutOfAStream)
{
    // The last byte of a stream is the root's child count, so no shorter prefix is a tree.
    const auto block = streamOf (everyValueKind());

    for (size_t length = 0; length < block.getSize(); ++length)
        EXPECT_FALSE (StoredTreeReader::isAcceptableStream (block.getData(), length)) << length;

    EXPECT_FALSE (StoredTreeReader::readTree (nullptr, 0).isValid());
}

TEST (StoredTreeReader, RefusesHostileStreams)
{
    for (const auto& [name, block] : hostileStreams())
        EXPECT_FALSE (read (block).isValid()) << name;
}

TEST (StoredTreeReader, NestingLimitCountsTreesAndArrays)
{
    EXPECT_EQ (StoredTreeReader::maxNesting, 256);

    const auto deepest = read (deepStream (256));
    ASSERT_TRUE (deepest.isValid());

    int levels = 1;

    for (auto t = deepest; t.getNumChildren() > 0; t = t.getChild (0))
        ++levels;

    EXPECT_EQ (levels, 256);
    EXPECT_FALSE (read (deepStream (257)).isValid());

    // The tree is one level, so 255 arrays fill the limit.
    EXPECT_TRUE (read (nestedArrayStream (255)).isValid());
    EXPECT_FALSE (read (nestedArrayStream (256)).isValid());
    EXPECT_FALSE (read (nestedArrayStream (100000)).isValid());
}

TEST (StoredTreeReader, RefusesMalformedFields)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryOutputStream&)> write;
    };

    const Case cases[] = {
        { "empty root type", [] (auto& o) { o.writeString (""); o.writeCompressedInt (0); o.writeCompressedInt (0); } },
        { "negative property count", [] (auto& o) { o.writeString ("s"); o.writeCompressedInt (-1); o.writeCompressedInt (0); } },
        { "negative child count", [] (auto& o) { o.writeString ("s"); o.writeCompressedInt (0); o.writeCompressedInt (-1); } },
        { "count with five size bytes", [] (auto& o) { o.writeString ("s"); o.writeByte (5); o.writeRepeatedByte (0, 5); o.writeCompressedInt (0); } },
        { "empty child type", [] (auto& o) {
              o.writeString ("s"); o.writeCompressedInt (0); o.writeCompressedInt (1);
              o.writeString (""); o.writeCompressedInt (0); o.writeCompressedInt (0); } },
        { "nameless property", [] (auto& o) {
              o.writeString ("s"); o.writeCompressedInt (1); o.writeString ("");
              o.writeCompressedInt (5); o.writeByte (1); o.writeInt (3); o.writeCompressedInt (0); } },
        { "negative value length", [] (auto& o) {
              o.writeString ("s"); o.writeCompressedInt (1); o.writeString ("p");
              o.writeCompressedInt (-5); o.writeByte (1); o.writeInt (3); o.writeCompressedInt (0); } },
        { "string longer than the rest", [] (auto& o) {
              o.writeString ("s"); o.writeCompressedInt (1); o.writeString ("p");
              o.writeCompressedInt (40); o.writeByte (5); o.writeString ("short"); o.writeCompressedInt (0); } },
        { "int cut short", [] (auto& o) {
              o.writeString ("s"); o.writeCompressedInt (1); o.writeString ("p");
              o.writeCompressedInt (1); o.writeByte (1); o.writeByte (0); } },
        { "array claiming more elements than bytes", [] (auto& o) {
              o.writeString ("s"); o.writeCompressedInt (1); o.writeString ("p");
              o.writeCompressedInt (6); o.writeByte (7); o.writeCompressedInt (1000000); o.writeCompressedInt (0); } },
        { "property count past the end", [] (auto& o) { o.writeString ("s"); o.writeCompressedInt (3); o.writeCompressedInt (0); } },
    };

    for (const auto& c : cases)
    {
        juce::MemoryOutputStream out;
        c.write (out);
        EXPECT_FALSE (read (out.getMemoryBlock()).isValid()) << c.what;
    }
}

TEST (StoredTreeReader, ReadsFromFilesAndRefusesHostileOnes)
{
    const juce::TemporaryFile temporary;
    const auto file = temporary.getFile();

    EXPECT_FALSE (StoredTreeReader::readTreeFromFile (file).isValid()); // missing

    const auto tree = everyValueKind();
    const auto block = streamOf (tree);
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
    EXPECT_TRUE (StoredTreeReader::readTreeFromFile (file).isEquivalentTo (tree));

    for (const auto& [name, hostile] : hostileStreams())
    {
        ASSERT_TRUE (file.replaceWithData (hostile.getData(), hostile.getSize()));
        EXPECT_FALSE (StoredTreeReader::readTreeFromFile (file).isValid()) << name;
    }

    ASSERT_TRUE (file.replaceWithData ("", 0));
    EXPECT_FALSE (StoredTreeReader::readTreeFromFile (file).isValid());

    // A folder is not a file.
    ASSERT_TRUE (file.deleteFile() && file.createDirectory());
    EXPECT_FALSE (StoredTreeReader::readTreeFromFile (file).isValid());
    file.deleteRecursively();
}

TEST (StoredTreeReader, XmlDepthLimit)
{
    const auto deepXmlText = deepXml (100000);
    EXPECT_GT (deepXmlText.getNumBytesAsUTF8(), (size_t) 600000);
    EXPECT_EQ (StoredTreeReader::parseXml (deepXmlText), nullptr);

    const auto deepest = StoredTreeReader::parseXml (deepXml (256));
    ASSERT_NE (deepest, nullptr);
    EXPECT_EQ (StoredTreeReader::parseXml (deepXml (257)), nullptr);

    // What the parser reads as text or values never lowers the count.
    struct Case
    {
        const char* what;
        const char* open;
        const char* close;
        bool accepted;
    };

    const Case cases[] = {
        { "close tags in values", "<a x=\"/&gt;</a>/>\" y='/>'>", "</a>", false },
        { "close tags in comments", "<a><!-- </a> --><!-- /> -->", "</a>", false },
        { "close tags in CDATA", "<a><![CDATA[</a></a>]]>", "</a>", false },
        { "processing instructions", "<a><?pi </a> ?>", "</a>", false },
        { "empty elements beside", "<a><b/><c x='1' />", "</a>", false },
        { "comment inside a tag", "<a <!-- > --> >", "</a>", false },
    };

    for (const auto& c : cases)
    {
        juce::String text ("<?xml version=\"1.0\"?>\n");

        for (int i = 0; i < 300; ++i)
            text << c.open;

        for (int i = 0; i < 300; ++i)
            text << c.close;

        EXPECT_EQ (StoredTreeReader::isAcceptableXml (text), c.accepted) << c.what;
    }

    // Flat documents with many empty elements pass, and parse as JUCE parses them.
    juce::String flat ("<list>");

    for (int i = 0; i < 1000; ++i)
        flat << "<item id=\"" << i << "\" note=\"a/>b\"/>";

    flat << "</list>";
    const auto parsed = StoredTreeReader::parseXml (flat);
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getNumChildElements(), 1000);

    // Entities a DOCTYPE defines would nest out of sight.
    EXPECT_EQ (StoredTreeReader::parseXml ("<!DOCTYPE a [<!ENTITY e \"<b/>\">]><a>&e;</a>"), nullptr);

    // A tree stored as XML comes back whole.
    const auto tree = everyValueKind().getChild (0);
    const auto xml = tree.createXml();
    const auto back = StoredTreeReader::parseXml (xml->toString());
    ASSERT_NE (back, nullptr);
    EXPECT_TRUE (juce::ValueTree::fromXml (*back).isEquivalentTo (tree));
}
