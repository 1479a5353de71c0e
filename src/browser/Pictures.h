// Pictures read from files, shared by the picture views of the process. Lists
// rebuild their views often (the news page at every change message), so a file
// is decoded once while it stays the same on disk, and a decoded picture is
// rescaled once per size. The store is bounded: the pictures used least
// recently go first. Called on the message thread; the store locks, so any
// thread may ask.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace pictures
{
// Whether a path names a picture by its extension (one of imageFileExtensions, in
// any case): the text from the last "." after the last separator of either kind.
bool hasPictureExtension (const juce::String& path);

// The picture in a regular file; none for anything else (a FIFO or device named
// like a picture would hold the caller in its read) or for bytes that do not
// decode. A file whose path, size, modification time and node are unchanged since
// its last read is not read again. The picture is shared: never draw into it.
juce::Image load (const juce::File& file);

// picture at width x height (medium quality). A picture that load gave is
// rescaled once per size while the store keeps it; the copy is shared too.
juce::Image rescaled (const juce::Image& picture, int width, int height);

// Files read and pictures rescaled since the process started.
struct Counts
{
    int decodes = 0;
    int rescales = 0;
};
Counts getCounts();
} // namespace pictures
