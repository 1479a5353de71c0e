// Wide and long replies: each member costs a search of the ones before it, so width and
// length are bounded before anything is parsed, with a line in the log saying which.
#include "web/JsonToJuceReader.h"
#include "web/WebConnection.h"

#include "support/LogCapture.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>


using namespace testing_support;

namespace
{
// The element is inserted as raw JSON, so the caller brings any quotes or brackets: a count of 2
// with "[1, 2]" gives [[1, 2],[1, 2]].
juce::String arrayOf (int count, const juce::String& element)
{
    juce::MemoryOutputStream out;
    out << "[";

    for (int i = 0; i < count; ++i)
        out << (i > 0 ? "," : "") << element;

    out << "]";
    return out.toString();
}

// Every member gets its own name, so none replaces another and the count is the true width: a
// count of 2 gives {"m0": 0, "m1": 1}.
juce::String objectOf (int count)
{
    juce::MemoryOutputStream out;
    out << "{";

    for (int i = 0; i < count; ++i)
        out << (i > 0 ? ", " : "") << "\"m" << i << "\": " << i;

    out << "}";
    return out.toString();
}
} // namespace

TEST (JsonReplyLimits, WidthIsBoundedPerObjectAndPerArrayOfPlainValues)
{
    constexpr int limit = JsonToJuceReader::maxWidth;

    struct Case
    {
        const char* what;
        juce::String json;
        bool accepted;
    };

    // Width is counted for each container by itself. The nested object is refused although the
    // outer one has a single member, and 4 * limit objects or arrays pass in one array because
    // only its plain values count. Commas inside a string separate nothing, so 3 * limit of them
    // are still one element.
    const Case cases[] = {
        { "array of numbers at the limit", arrayOf (limit, "7"), true },
        { "array of numbers past it", arrayOf (limit + 1, "7"), false },
        { "array of strings past it", arrayOf (limit + 1, "\"s\""), false },
        { "object at the limit", objectOf (limit), true },
        { "object past it", objectOf (limit + 1), false },
        { "nested object past it", "{\"list\": [" + objectOf (limit + 1) + "]}", false },
        { "array of objects, each narrow", arrayOf (4 * limit, "{\"id\": 1}"), true },
        { "array of arrays, each narrow", arrayOf (4 * limit, "[1, 2]"), true },
        { "commas inside strings", "[\"" + juce::String::repeatedString (",", 3 * limit) + "\"]", true },
        { "195 KB of numbers", arrayOf (100000, "1"), false },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree ("response");
        // Shows whether the parse touched the target: a refused text must leave exactly this
        // property, an accepted one must add at least one property or child to it.
        tree.setProperty ("kept", 1, nullptr);
        LogCapture log;

        EXPECT_EQ (JsonToJuceReader::parse (c.json, tree), c.accepted) << c.what;

        if (c.accepted)
        {
            EXPECT_GT (tree.getNumProperties() + tree.getNumChildren(), 1) << c.what;
        }
        else
        {
            EXPECT_EQ (tree.getNumProperties(), 1) << c.what;
            EXPECT_EQ (tree.getNumChildren(), 0) << c.what;
            EXPECT_TRUE (log.all().contains ("wider than " + juce::String (limit))) << c.what;
        }
    }

    // What is accepted converts as before: the last element is there with its index.
    juce::ValueTree tree ("response");
    ASSERT_TRUE (JsonToJuceReader::parse (arrayOf (limit, "7"), tree));
    // Plain array elements become properties named by their index and hold text, so the last of
    // the sevens is found under limit - 1 as the string 7.
    EXPECT_EQ (tree[juce::Identifier (juce::String (limit - 1))].toString(), "7");
}

TEST (JsonReplyLimits, LongTextIsRefusedBeforeParsing)
{
    // Narrow and valid, only too long: an array of arrays of one long string each.
    const auto element = "[\"" + juce::String::repeatedString ("x", 1000) + "\"]";
    // An element is 1004 bytes long and each comma adds one, so n elements make 1005 * n + 1
    // bytes. That surplus has to outweigh what the integer division cuts off, at most 999 bytes,
    // which the next assertion confirms.
    const auto json = arrayOf (JsonToJuceReader::maxTextBytes / 1000, element);
    ASSERT_GT (json.getNumBytesAsUTF8(), (size_t) JsonToJuceReader::maxTextBytes);

    juce::ValueTree tree ("response");
    LogCapture log;
    EXPECT_FALSE (JsonToJuceReader::parse (json, tree));
    EXPECT_EQ (tree.getNumChildren(), 0);
    // The logged figure is the size of the refused text, not the limit.
    EXPECT_TRUE (log.all().contains ("JSON reply refused: " + juce::String ((juce::int64) json.getNumBytesAsUTF8()) + " bytes"));

    // A little shorter, and it reads.
    EXPECT_TRUE (JsonToJuceReader::parse (arrayOf (JsonToJuceReader::maxTextBytes / 1100, element), tree));
}

TEST (JsonReplyLimits, AReplyLongerThanTheLimitIsNotRead)
{
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    constexpr int limit = 100000; // the stand-in serves replies of this size at once

    // A single byte decides: exactly limit bytes are read whole, and one more gives an empty text
    // rather than one cut short.
    for (int size : { limit, limit + 1 })
    {
        juce::MemoryBlock body;
        body.setSize ((size_t) size);
        // Plain ASCII, so the length of the text in characters equals the size of the body in
        // bytes.
        body.fillWith ('a');
        server.setReply ("/r/", StandInReply::bytes (body, "text/plain"));

        LogCapture log;
        WebConnection connection (juce::URL (server.getRoot() + "/r/"), false, 10000);
        ASSERT_TRUE (connection.open());
        // The limit belongs to this call. Opening succeeds in both rounds, so the refusal comes
        // from the reading and not from the connection.
        const auto text = connection.readEntireText (limit);

        if (size <= limit)
        {
            EXPECT_EQ (text.length(), size);
        }
        else
        {
            EXPECT_TRUE (text.isEmpty());
            EXPECT_TRUE (log.all().contains ("Web reply refused: more than " + juce::String (limit) + " bytes"));
        }
    }
}
