// Extraction of downloaded archives into a folder of the user's data, entry by
// entry, so that no entry can reach outside that folder or replace the
// system's own files.
#pragma once

#include <juce_core/juce_core.h>

struct ZipExtractionRules
{
    juce::File destination;
    juce::Array<juce::File> protectedFiles;   // never written, whether or not they exist
    juce::Array<juce::File> protectedFolders; // nothing inside them is written
};

struct ZipExtractionOutcome
{
    juce::Result result = juce::Result::ok(); // the first entry that failed, if any
    int extracted = 0;
    int skipped = 0; // links, entries outside the destination and protected targets
};

// Extracts in archive order, overwriting existing files, and stops at the first
// entry that cannot be written. Skipped entries are not failures. The archive
// itself is left in place. Runs on the calling thread; touches only files.
ZipExtractionOutcome extractZipArchive (const juce::File& archive, const ZipExtractionRules& rules);
