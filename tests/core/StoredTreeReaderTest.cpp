#include "core/StoredTreeReader.h"
#include "support/HostileFiles.h"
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

    // Too deep for JUCE to write or even destroy, so written byte by byte.
    juce::MemoryOutputStream deep;
    deep.writeString ("state");
    deep.writeCompressedInt (1);
    deep.writeString ("a");

    for (int i = 0; i < 100000; ++i)
    {
        deep.writeCompressedInt (2); // marker and count: JUCE reads an array's elements on
        deep.writeByte (7);          // from there, whatever length it declares
        deep.writeCompressedInt (1);
    }

    deep.writeCompressedInt (0); // the innermost element: a void var
    deep.writeCompressedInt (0); // no children: complete, only too deep

    EXPECT_FALSE (read (deep.getMemoryBlock()).isValid());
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

// A state file named by something that is no regular file (a FIFO nobody writes to
// would hold the reading thread for good, /dev/zero would be read until memory ends)
// is neither opened nor read.
TEST (StoredTreeReader, AStateFileThatIsNoRegularFileIsNeitherOpenedNorRead)
{
    const hostile_files::SpecialFiles special (
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("special-states"), "settings");

    for (const auto& s : special.all())
    {
        juce::ValueTree read ("untouched");
        EXPECT_TRUE (hostile_files::returnsUnaided ([&] { read = StoredTreeReader::readTreeFromFile (s.file); },
                                                    [&] { special.releaseReaders(); }))
            << s.what;
        EXPECT_FALSE (read.isValid()) << s.what;
    }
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

// Nesting a naive scan misses is counted as the parser will meet it.
TEST (StoredTreeReader, XmlNestingHiddenFromAScanIsRefused)
{
    for (const auto& [name, text] : hostileXml (1000000))
        EXPECT_EQ (StoredTreeReader::parseXml (text), nullptr) << name;

    for (const auto& [name, text] : hostileXml (300))
        EXPECT_FALSE (StoredTreeReader::isAcceptableXml (text)) << name;
}

// Where the parser returns a tree the check lets it through, and where it returns none
// the check refuses, on the odd corners of its grammar. The few entity forms stored
// trees never hold are refused although the parser would warn and go on.
TEST (StoredTreeReader, XmlCheckAgreesWithTheParser)
{
    const char* const sameAsParser[] = {
        "<a/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"1\" y='2'><b>t</b></a>",
        "<a x=\"&lt;/a&gt; &amp; &quot; &apos; &#60; &#x3C;\"><b/></a>",
        "<a>text &lt;b&gt; &#65;&#x42;<!-- </a> --><![CDATA[</a><b>]]></a>",
        "<a><!-- c --><b/><?pi </a> ?><c/></a>",
        "< a ><b x = 'v' /></a>",
        "<a <!-- > --> x='1'><b/></a>",
        "<a x=1/>",                     // ends the element, no error
        "<a><b x=1 y='2'>text</a>",     // the unquoted value ends <b>
        "<a",                           // the parser returns <a>
        "<a><b></b",                    // an open close tag ends every element
        "<a/><b",                       // what follows the document element is ignored
        "<a></b>",                      // close tags are not matched by name
        "<\xc3\xa9l\xc3\xa8ve x='\xc3\xa9'/>", // non-ASCII names
        "",
        "   ",
        "text",
        "<a>",
        "<a><b>",
        "<a x></a>",
        "<a x='1></a>",
        "<a \"x\"/>",
        "<a><b\"/></a>",
        "<a><!-- unterminated </a>",
        "<a><![CDATA[ unterminated </a>",
        "<1a/>",
        "<a>< /a>",
        "<a><></a>",
        "<!-- only a comment -->",
        "<?xml version=\"1.0\"",
    };

    for (const auto* text : sameAsParser)
    {
        const bool parsed = juce::parseXML (juce::String::fromUTF8 (text)) != nullptr;
        EXPECT_EQ (StoredTreeReader::isAcceptableXml (juce::String::fromUTF8 (text)), parsed) << text;
    }

    const char* const stricter[] = {
        "<a>&unknown;</a>",
        "<a x='&unknown;'/>",
        "<a>&amp</a>",
        "<a>&#12a;</a>",
        "<a>&#;</a>",
        "<a>&#x12345678901;</a>",
        "<a>&#1234567890123;</a>",
        "<a>&;</a>",
    };

    for (const auto* text : stricter)
        EXPECT_FALSE (StoredTreeReader::isAcceptableXml (text)) << text;

    // The parser steps back onto a processing instruction before text for ever; these
    // are refused without being parsed.
    EXPECT_FALSE (StoredTreeReader::isAcceptableXml ("<a><?pi?>text</a>"));
    EXPECT_FALSE (StoredTreeReader::isAcceptableXml ("<a>x <?pi?>y</a>"));
}
