// Extraction of downloaded archives into a folder of the user's data, entry by
// entry, so that no entry can reach outside that folder or replace the
// system's own files.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

struct ZipExtractionRules
{
    juce::File destination;
    juce::Array<juce::File> protectedFiles;   // never written, whether or not they exist
    juce::Array<juce::File> protectedFolders; // nothing inside them is written

    // What all entries together may unpack to: at most this many bytes, and at most this
    // many times the archive's own size (audio and presets pack to well within it; an
    // archive of zeros does not).
    juce::int64 maxTotalBytes = (juce::int64) 4 << 30;
    int maxExpansion = 100;

    // Asked before each entry and between the chunks of one; when it answers true the
    // extraction ends there, and a file it was writing is removed. Any thread.
    std::function<bool()> shouldStop;
};

struct ZipExtractionOutcome
{
    juce::Result result = juce::Result::ok(); // the first entry that failed, if any
    int extracted = 0;
    int skipped = 0; // links, names that may not choose a path, protected targets
    bool notAnArchive = false; // no zip directory found (garbage); an empty archive has one
    bool stopped = false;      // shouldStop ended it before the last entry
};

// What archives unpacked into userRoot may not touch: the settings and library
// folders, the plug-in list and the crash log, among others.
ZipExtractionRules userRootArchiveRules();

// Extracts in archive order, replacing existing files (each file is written whole
// beside its place and moved over it, so none is ever seen half written), and stops at
// the first entry that cannot be written, that does not unpack to the size and CRC
// the archive lists, or that would pass the size limits (that entry is not written;
// those before it stay). Entries whose names may not choose a path are skipped, not
// failures: names that are not valid UTF-8 as stored, that hold a control character
// (a NUL included), that are absolute or climb out of the destination; so are links
// and protected targets. Nothing is written through a link already on disk. The
// archive itself is left in place. Runs on the calling thread; touches only files.
ZipExtractionOutcome extractZipArchive (const juce::File& archive, const ZipExtractionRules& rules);
