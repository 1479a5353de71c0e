// Pictures read from files, shared by the picture views of the process. Lists
// rebuild their views often (the news page at every change message), so a file
// is decoded once while it stays the same on disk, and a decoded picture is
// rescaled once per size. The store is bounded: the pictures used least
// recently go first. Pictures are sized from their headers and refused beyond
// what the views show before anything is decoded. The store locks, so any thread
// may ask; views ask through loadAsync, so no decode holds the message thread.
//
// Every decode runs in the decoder program (browser/PictureDecoder.h) under its
// bounds of processor time and memory; the picture comes back over a socket and is
// checked (its size within maxSide, its rows exactly the bytes they take) before it
// becomes an image here. The store's end ends a decode under way at once.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace pictures
{
// The widest and tallest picture a view shows: a larger one is refused, by the
// header check here and by the PNG, JPEG and GIF readers themselves.
constexpr int maxSide = KETTLERUN_PICTURE_MAX_SIDE;

// The size a PNG, JPEG or GIF header from in's position declares (for a GIF, the
// larger of its screen and its first frame); empty when the bytes are none of
// these or their header is cut short or declares nothing. Reads only the header
// (for a JPEG, the segments before its frame header).
juce::Rectangle<int> declaredSize (juce::InputStream& in);

// The picture in in (from its position), decoded only when its header declares a
// size within maxSide on both sides; none for anything else, including bytes the
// decoder refuses or that would cost it more than its bounds of memory and work. A
// file stream from its start is read by the decoder program from the file itself;
// any other stream's rest is copied for it (up to 256 MiB). On a juce::Thread
// asked to exit, the decoder program is ended and none given. Any thread.
juce::Image decode (juce::InputStream& in);

// Whether a path names a picture by its extension (one of imageFileExtensions, in
// any case): the text from the last "." after the last separator of either kind.
bool hasPictureExtension (const juce::String& path);

// The picture in a regular file; none for anything else (a FIFO or device named
// like a picture would hold the caller in its read) or for bytes that do not
// decode or are refused by their header. A file whose path, size, modification
// time and node are unchanged since its last read is not read again. The picture
// is shared: never draw into it. Any thread.
juce::Image load (const juce::File& file);

// Message thread. Gives the picture load would give to done: at once when the
// store holds it for the file as it is now, else from the message loop once the
// store's thread ("Picture Decoder") has read the file. done may be called after
// its caller has gone: check before touching it.
void loadAsync (const juce::File& file, std::function<void (const juce::Image&)> done);

// Message thread. As loadAsync, but done gets what prepare (on the store's thread)
// makes of the picture, so that work on a large picture (a converted or faded copy
// of the view's own) does not hold the message thread either; prepare gets none when
// the file gave none. done always comes from the message loop, but at once when the
// path names no regular file. The store's end (the plug-in's) drops the files not yet
// read, without done, ends a decode under way (prepare gets none) and waits for a
// prepare under way, which can tell the end by juce::Thread::currentThreadShouldExit.
void loadAsync (const juce::File& file, std::function<juce::Image (const juce::Image&)> prepare,
                std::function<void (const juce::Image&)> done);

// picture at width x height (medium quality). A picture that load gave is
// rescaled once per size while the store keeps it; the copy is shared too.
juce::Image rescaled (const juce::Image& picture, int width, int height);

// Files read, files refused by their header without decoding, and pictures
// rescaled since the process started; and pictures read on the message thread,
// by any caller, which the views leave to the store's thread.
struct Counts
{
    int decodes = 0;
    int refusals = 0;
    int rescales = 0;
    int messageThreadReads = 0;
};
Counts getCounts();

// How one decode in the decoder program went.
struct DecodeReport
{
    bool started = false;      // the decoder program ran
    bool answered = false;     // it answered whole: a picture, none, or refused
    bool refused = false;      // the header alone turned the bytes away (or no file was there)
    bool endedByBound = false; // the kernel ended it at its bound of processor time
    bool stopped = false;      // ended because the thread waiting for it was to stop
    bool pastDeadline = false; // ended because it had not answered in time
    int signal = 0;            // the signal that ended it before it answered
    juce::Rectangle<int> size; // of the picture it gave
    double processorMs = 0.0;  // its processor time, user and system
    juce::int64 peakKb = -1;   // its peak resident memory, when it answered
    juce::int64 bytesRead = -1; // what it read of the file, when it answered
    juce::int64 reads = -1;     // in how many reads
};

// Has watcher called with the report of each decode, on the thread that decoded,
// once the decoder program has ended; an empty function stops it. For tests that
// look at what a picture cost. Any thread.
void watchDecodes (std::function<void (const DecodeReport&)> watcher);
} // namespace pictures
