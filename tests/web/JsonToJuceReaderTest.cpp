/*
 * Checks how JSON text becomes a juce::ValueTree: the conversion of values and containers, texts
 * that are refused, repeated parsing into one tree and the limit on nesting. Most tests parse into
 * a new "response" tree and compare the one-line text that describe makes of it, so order, value
 * types and nesting are checked together. The result of parse says whether the text was accepted,
 * and a refused text must leave the tree as it was.
 */
#include "web/JsonToJuceReader.h"

#include <gtest/gtest.h>

namespace
{
juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}

// Properties in tree order as name=value, children as type{...}.
juce::String describe (const juce::ValueTree& tree)
{
    juce::StringArray parts;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree[name];
        // The kind is part of the text because toString alone cannot tell the number 1 from the
        // string "1", and the conversion rules differ in just that.
        const auto kind = value.isVoid() ? "void" : value.isString() ? "text" : value.isInt() ? "int"
                        : value.isInt64() ? "int64" : value.isDouble() ? "double" : value.isBool() ? "bool" : "?";
        parts.add (name.toString() + "=" + value.toString() + ":" + kind);
    }

    for (const auto& child : tree)
        parts.add (child.getType().toString() + "{" + describe (child) + "}");

    return parts.joinIntoString (" ");
}
} // namespace

TEST (JsonToJuceReader, ConversionRules)
{
    struct Case { const char* json; const char* tree; };

    // Members of an object come out last first, while array elements keep their order. A member
    // keeps its JSON type, but a plain array element becomes text under its index, so true reads 1
    // and null reads empty. Objects and arrays inside an array have no name and become children
    // called object or array, yet they use up an index: in [{"id":7},"y",3] the "y" is 1 and the 3
    // is 2. Of two members with the same name the later one stays.
    for (auto c : { Case { R"({"a":1,"b":"x"})", "b=x:text a=1:int" },
                    Case { R"({"k":1,"list":[{"id":7},"y",3]})", "k=1:int list{1=y:text 2=3:text object{id=7:int}}" },
                    Case { "[[1,2]]", "array{0=1:text 1=2:text}" },
                    Case { R"({"x":null})", "x=:void" },
                    Case { R"([true,false,null,2.5,"s"])", "0=1:text 1=0:text 2=:text 3=2.5:text 4=s:text" },
                    Case { R"({"big":12345678901,"f":0.5,"t":true})", "t=1:bool f=0.5:double big=12345678901:int64" },
                    Case { R"({"c":{"d":{}},"c2":[]})", "c2{} c{d{}}" },
                    Case { R"({"p":[1],"p":[2]})", "p{0=2:text}" },
                    Case { R"([{"a":1},{"a":2}])", "object{a=1:int} object{a=2:int}" } })
    {
        juce::ValueTree tree ("response");
        EXPECT_TRUE (JsonToJuceReader::parse (c.json, tree)) << c.json;
        EXPECT_EQ (describe (tree), c.tree) << c.json;
    }
}

TEST (JsonToJuceReader, InvalidOrEmptyTextLeavesTheTargetAlone)
{
    struct Case { juce::String json; bool valid; };

    // Empty or blank text is accepted as holding nothing. A bare value such as 42 or "s" is
    // refused, because the outermost level must be an object or an array.
    for (const auto& c : { Case { "", true }, Case { "  ", true }, Case { "hello", false }, Case { "42", false },
                           Case { "\"s\"", false }, Case { "<html>x</html>", false }, Case { "{\"a\":", false },
                           Case { "[1,2", false } })
    {
        juce::ValueTree tree ("response");
        tree.setProperty ("kept", 1, nullptr);
        tree.appendChild (juce::ValueTree ("child"), nullptr);

        EXPECT_EQ (JsonToJuceReader::parse (c.json, tree), c.valid) << c.json;
        EXPECT_EQ (describe (tree), "kept=1:int child{}") << c.json;
    }
}

TEST (JsonToJuceReader, SecondParseOverwritesPropertiesAndAppendsChildren)
{
    juce::ValueTree tree ("response");
    ASSERT_TRUE (JsonToJuceReader::parse (R"({"a":1,"c":{"n":1}})", tree));
    ASSERT_TRUE (JsonToJuceReader::parse (R"({"a":"two","c":{"n":2}})", tree));
    // The property is replaced, even by a value of another type, but the second c is added beside
    // the first and not merged into it. Parsing again into the same tree therefore piles up
    // children.
    EXPECT_EQ (describe (tree), "a=two:text c{n=1:int} c{n=2:int}");

    // An invalid target takes nothing and is no error.
    juce::ValueTree invalid;
    EXPECT_TRUE (JsonToJuceReader::parse (R"({"a":{"b":1}})", invalid));
    EXPECT_FALSE (invalid.isValid());
}

TEST (JsonToJuceReader, NestingIsBoundedBeforeParsing)
{
    {
        juce::ValueTree tree ("response");
        ASSERT_TRUE (JsonToJuceReader::parse (repeated ("[", 256) + repeated ("]", 256), tree));

        int depth = 0;

        for (auto t = tree; t.getNumChildren() > 0; t = t.getChild (0))
            ++depth;

        EXPECT_EQ (depth, 255);  // the outermost array is the target itself
    }

    // Brackets inside strings (either quote, escaped quotes too) do not nest.
    {
        juce::ValueTree tree ("response");
        // Both runs are longer than the 256 levels allowed, so counting either would refuse the
        // text. The escaped quote after each run must not end its string.
        const auto inString = "[\"" + repeated ("[", 300) + "\\\"\",'" + repeated ("{", 300) + "\\'']";
        EXPECT_TRUE (JsonToJuceReader::parse (inString, tree));
        // The 300 brackets and the quote, which has lost its backslash.
        EXPECT_EQ (tree["0"].toString().length(), 301);
    }

    // 257 is the first depth refused. 100000 levels could exhaust the stack of a recursive parser,
    // which is why the depth must be checked before parsing.
    for (int depth : { 257, 100000 })
    {
        for (const auto& json : { repeated ("[", depth) + repeated ("]", depth),
                                  repeated ("{\"a\":", depth) + "1" + repeated ("}", depth),
                                  repeated ("[", depth) })
        {
            juce::ValueTree tree ("response");
            tree.setProperty ("kept", 1, nullptr);
            EXPECT_FALSE (JsonToJuceReader::parse (json, tree)) << depth;
            EXPECT_EQ (describe (tree), "kept=1:int") << depth;
        }
    }
}
