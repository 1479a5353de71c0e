/*
 * Checks JSON text in one pass, has the framework parse it and copies the result into a value
 * tree. parse() does all this on the calling thread and touches the target only once the checks
 * and the parser have succeeded. run() is the conversion step alone: it works on whatever value
 * and target hold, under lock when one is set.
 */
#include "web/JsonToJuceReader.h"

#include "core/BrokenPipes.h"

#include <vector>

JsonToJuceReader::JsonToJuceReader()
    : juce::Thread ("json reader thread")
{
}

bool JsonToJuceReader::parse (const juce::String& json, juce::ValueTree& targetTree)
{
    if (json.getNumBytesAsUTF8() > (size_t) maxTextBytes)
    {
        juce::Logger::writeToLog ("JSON reply refused: " + juce::String ((juce::int64) json.getNumBytesAsUTF8())
                                  + " bytes, more than the limit of " + juce::String (maxTextBytes));
        return false;
    }

    const auto shape = checkShape (json);

    if (shape == Shape::tooWide)
        juce::Logger::writeToLog ("JSON reply refused: an object or array wider than " + juce::String (maxWidth));

    if (shape != Shape::fits)
        return false;

    JsonToJuceReader reader;
    reader.target = targetTree;  // shares the caller's tree; nothing is copied

    // The parser fills reader.value, so a failure here returns before the caller's tree has
    // changed.
    if (juce::JSON::parse (json, reader.value).failed())
        return false;

    // Called as a plain function: no thread starts, and lock is still null, so nothing is locked.
    reader.run();
    return true;
}

void JsonToJuceReader::run()
{
    ignoreBrokenPipesOnThisThread();

    const auto converted = value;

    if (lock != nullptr)
    {
        const juce::ScopedLock sl (*lock);
        convert (converted, target);
    }
    else
    {
        convert (converted, target);
    }
}

JsonToJuceReader::Shape JsonToJuceReader::checkShape (const juce::String& json)
{
    // Mirrors the framework parser's tokens: strings open with either quote and a
    // backslash hides the next character; brackets outside strings nest. Each open
    // object counts its members, each open array its plain elements.
    struct Level
    {
        bool isArray;
        bool atValueStart;
        int width;
    };

    std::vector<Level> levels;
    levels.reserve ((size_t) maxDepth + 1);
    juce::juce_wchar quote = 0;

    for (auto p = json.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\')
            {
                // The text ended inside a string; stepping on would pass its terminator. Judging
                // such text is left to the parser.
                if (p.isEmpty())
                    break;

                ++p;
            }
            else if (c == quote)
            {
                quote = 0;
            }

            continue;
        }

        // The first non-blank character after an opening bracket or a comma decides whether an
        // entry counts: [1, {}, 2] has width 2, and an empty [] has width 0.
        if (! levels.empty() && levels.back().atValueStart && ! juce::CharacterFunctions::isWhitespace (c))
        {
            auto& level = levels.back();
            level.atValueStart = false;

            // An object counts every member, an array only what becomes a property.
            const bool counts = level.isArray ? (c != '{' && c != '[' && c != ']') : c != '}';

            if (counts && ++level.width > maxWidth)
                return Shape::tooWide;
        }

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '{' || c == '[')
        {
            // With maxDepth at 256, the 256th nested bracket still passes and the 257th is
            // refused.
            if ((int) levels.size() >= maxDepth)
                return Shape::tooDeep;

            levels.push_back ({ c == '[', true, 0 });
        }
        else if ((c == '}' || c == ']') && ! levels.empty())
        {
            // The kinds of bracket are not compared here; a mismatch such as [} is the parser's to
            // refuse.
            levels.pop_back();
        }
        else if (c == ',' && ! levels.empty())
        {
            levels.back().atValueStart = true;
        }
    }

    return Shape::fits;
}

void JsonToJuceReader::convert (const juce::var& source, juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    auto convertInto = [&tree] (const juce::Identifier& childType, const juce::var& v)
    {
        juce::ValueTree child (childType);
        // The child handle shares its node with the tree, so filling it after the append fills the
        // tree.
        tree.appendChild (child, nullptr);
        convert (v, child);
    };

    if (const auto* elements = source.getArray())
    {
        // The index counts all elements, so [5, {"a": 1}, "x"] gives the properties "0" and "2"
        // and one "object" child.
        for (int i = 0; i < elements->size(); ++i)
        {
            const auto& element = elements->getReference (i);

            if (element.isArray())
                convertInto ("array", element);
            else if (element.isObject())
                convertInto ("object", element);
            else
                tree.setProperty (juce::String (i), element.toString(), nullptr);
        }
    }
    else if (auto* object = source.getDynamicObject())
    {
        const auto members = object->getProperties();

        for (int i = members.size(); --i >= 0;)
        {
            const auto name = members.getName (i);
            const auto& member = *members.getVarPointerAt (i);

            if (member.isArray() || member.isObject())
                convertInto (name, member);
            else
                tree.setProperty (name, member, nullptr);
        }
    }
}
