// Reads trees that come from outside (host state, settings files, stored XML) without
// letting their shape crash or exhaust the process. JUCE's own readers recurse once per
// nested level, trust declared counts and lengths, and accept a cut-off stream as a
// partial tree; these check the bytes first, without recursion, and refuse what does
// not fit. Any thread.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace StoredTreeReader
{
// Deepest nesting accepted: tree levels and var arrays together, or XML elements.
constexpr int maxNesting = 256;

// True when the bytes hold one complete binary tree stream within the limits above.
bool isAcceptableStream (const void* data, size_t numBytes);

// True when the text nests its elements no deeper than maxNesting and carries no DOCTYPE.
bool isAcceptableXml (const juce::String& text);

// The tree in a binary stream; an invalid tree when the stream is refused.
juce::ValueTree readTree (const void* data, size_t numBytes);

// The tree stored in a file; an invalid tree when the file is missing or refused.
juce::ValueTree readTreeFromFile (const juce::File& file);

// The parsed XML; null when the text is refused or does not parse.
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);

// A stored number, or fallback when the property is missing or holds no finite number.
double readFiniteNumber (const juce::ValueTree& tree, const juce::Identifier& key, double fallback);
} // namespace StoredTreeReader
