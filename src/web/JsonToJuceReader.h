// Turns the web service's JSON text into a value tree.
//
// Objects become the tree itself (top level) or named children; arrays become their
// elements in the tree itself (top level) or children named after the member, "object"
// or "array". Scalars of an object keep their kind; scalars of an array become text
// properties named by their index. An object's members are converted last to first.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

class JsonToJuceReader  : public juce::Thread,
                          public juce::ChangeBroadcaster
{
public:
    JsonToJuceReader();

    // Parses json into target on the calling thread. False when the text is no valid JSON
    // (or nests deeper than maxDepth, is wider than maxWidth or longer than maxTextBytes),
    // and then target is left exactly as it was. Empty
    // or blank text gives true and leaves target untouched. Properties of the same name
    // are overwritten, children always appended. Any thread; the caller owns target.
    static bool parse (const juce::String& json, juce::ValueTree& target);

    // Converts value into target with the optional lock held.
    void run() override;

    // Both the parser and the conversion recurse once per level, so deeper text is
    // refused before parsing to keep a hostile reply from exhausting the stack.
    static constexpr int maxDepth = 256;

    // Each member of an object and each plain element of an array costs a search of the
    // ones before it (in the parser's objects and the tree's properties), so wider ones
    // are refused before parsing; with the size limit this bounds the time of any reply
    // to a fraction of a second. Elements that are objects or arrays cost nothing extra.
    static constexpr int maxWidth = 4096;

    // Longer text is refused before anything is read from it.
    static constexpr int maxTextBytes = 2 * 1024 * 1024;

    juce::CriticalSection* lock = nullptr;
    juce::ValueTree target;
    juce::var value;

private:
    enum class Shape
    {
        fits,
        tooDeep,
        tooWide
    };

    // One pass over the text, without recursion, before the parser sees it.
    static Shape checkShape (const juce::String& json);
    static void convert (const juce::var& source, juce::ValueTree& tree);

    JUCE_DECLARE_NON_COPYABLE (JsonToJuceReader)
};
