// Extraction of downloaded archives into a folder of the user's data, entry by
// entry, so that no entry can reach outside that folder or replace the
// system's own files.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// What the rules let an entry do. add: a file is written only where no file stands;
// one that holds the same bytes already counts as written, one that holds others
// refuses the entry.
enum class ZipEntryUse
{
    refuse,
    write,
    add
};

struct ZipExtractionRules
{
    juce::File destination;
    // Nothing is written at or below these, whether or not they exist, under any name
    // that a disk folding names takes for theirs (see foldedName).
    juce::Array<juce::File> protectedFiles;
    juce::Array<juce::File> protectedFolders;

    // What all entries together may unpack to: at most this many bytes, and at most this
    // many times the archive's own size (audio and presets pack to well within it; an
    // archive of zeros does not).
    juce::int64 maxTotalBytes = (juce::int64) 4 << 30;
    int maxExpansion = 100;

    // Asked before each entry and between the chunks of one; when it answers true the
    // extraction ends there, and a file it was writing is removed. Any thread.
    std::function<bool()> shouldStop;

    // Which entries may be written, from the names that lead from the destination to
    // one (as stored, its own name last) and whether it is a folder. It may respell
    // the names: an entry it lets through is written under the names it leaves. Null:
    // every entry that is not protected is written as named.
    std::function<ZipEntryUse (juce::StringArray& names, bool isFolder)> use;
};

struct ZipExtractionOutcome
{
    juce::Result result = juce::Result::ok(); // the first entry that failed, if any
    int extracted = 0;
    int skipped = 0; // refused: links, names that may not choose a path, protected targets, what use refuses
    juce::String firstSkipped; // the first refused entry's name, as far as it is text
    bool notAnArchive = false; // no zip directory found (garbage); an empty archive has one
    bool notAFile = false;     // the name leads to a FIFO, a device, a socket or a folder: nothing was read
    bool stopped = false;      // shouldStop ended it before the last entry

    // Every entry unpacked, none refused: what an install reports as installed.
    bool isWhole() const noexcept { return ! notAnArchive && ! notAFile && ! stopped && result.wasOk() && skipped == 0; }
    // Why it is not whole, in a line for the log.
    juce::String describeFailure() const;
};

// A file or folder name as a disk that folds names may take it, for comparing a name
// from outside with one of the system's: the ASCII letters and the letters that fold
// to them (KELVIN SIGN, LONG S, the Turkish i's, sharp s, the Latin ligatures) in
// lower case, characters such disks ignore (ZERO WIDTH SPACE and the like) left
// out, and trailing dots and blanks dropped, as a Windows disk drops them.
juce::String foldedName (const juce::String& name);

// What archives unpacked into userRoot may write: presets in a pack folder of a
// plug-in's presets (not its "User" folder, the user's own), sample banks, and audio
// clips in the downloads the store keeps, added beside what the store and other packs
// put there, never over it; nothing else (no loose file, no picture or page of the
// store's, nothing in the settings, library, update or failed-pack folders, the
// plug-in list or the crash log). The first folder is written as the system spells it
// ("Presets", "SampleBanks", "Downloads"), whatever the letter case of the entry's;
// a name that only a disk folding names would take for one of them (other letters
// that fold to these, invisible characters, trailing dots or blanks) is refused, so
// no pack makes a folder of its own beside them.
ZipExtractionRules userRootArchiveRules();

// userRoot / "Failed Packs": where a pack that did not install whole is kept. Nothing
// scans it, and no pack writes into it.
juce::File failedPacksFolder();

// Moves archive into failedPacksFolder under name (a plain file name; " (2)", " (3)"
// ... added before its extension where a kept one has it already: none is replaced).
// The file it became, or an empty File when it could not be moved (it then stays).
// Any thread.
juce::File keepFailedPack (const juce::File& archive, const juce::String& name);

// Extracts in archive order, replacing existing files unless the rules' use says to
// add (each file is written whole beside its place and moved over it, so none is ever
// seen half written; it is dated as its entry is, but never later than its writing),
// and stops at the first entry that cannot be written, that does not unpack to the
// size and CRC the archive lists, or that would pass the size limits (that entry is
// not written; those before it stay). Refused entries are skipped, not
// failures: names that are not valid UTF-8 as stored, that hold a control character
// (a NUL included), that are absolute or climb out of the destination; links; targets
// at or below a protected path; and what the rules' use refuses. Nothing is written
// through a link already on disk. Only a regular file is read as the archive (links
// followed); anything else is not even opened (notAFile). The archive itself is left in
// place. Runs on the calling thread; touches only files.
ZipExtractionOutcome extractZipArchive (const juce::File& archive, const ZipExtractionRules& rules);
