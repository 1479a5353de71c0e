#include "library/ZipExtraction.h"

#include "core/OutsideFiles.h"
#include "plugin/Defaults.h"
#include "plugin/ProductIdentity.h"

namespace
{
bool isProtected (const juce::File& target, const ZipExtractionRules& rules)
{
    if (rules.protectedFiles.contains (target))
        return true;

    for (const auto& folder : rules.protectedFolders)
        if (target == folder || target.isAChildOf (folder))
            return true;

    return false;
}

// A folder on the way from the destination to the target that is a link would carry
// the write elsewhere.
bool leadsThroughLink (const juce::File& destination, const juce::File& folder)
{
    for (auto f = folder; f != destination && f.isAChildOf (destination); f = f.getParentDirectory())
        if (f.isSymbolicLink())
            return true;

    return false;
}

// Writes one file entry, counting its bytes against what the archive may still unpack
// to. The stream is read as it inflates, so a lying header cannot make it write more.
juce::Result writeFileEntry (juce::ZipFile& zip, int index, const juce::File& target, const juce::File& destination,
                             juce::int64& budget, const std::function<bool()>& shouldStop, bool& stopped)
{
    const std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

    if (in == nullptr)
        return juce::Result::fail ("Failed to open the zip file for reading");

    if (leadsThroughLink (destination, target.getParentDirectory()))
        return juce::Result::fail ("Parent directory leads through symlink for target file: " + target.getFullPathName());

    if (target.exists() && ! target.deleteFile())
        return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());

    if (! target.getParentDirectory().createDirectory())
        return juce::Result::fail ("Failed to create target folder: " + target.getParentDirectory().getFullPathName());

    {
        juce::FileOutputStream out (target);

        if (out.failedToOpen())
            return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());

        constexpr int chunkBytes = 0x10000;
        juce::HeapBlock<char> chunk (chunkBytes);

        for (;;)
        {
            if (shouldStop != nullptr && shouldStop())
            {
                out.flush();
                target.deleteFile();
                stopped = true;
                return juce::Result::ok();
            }

            const auto got = in->read (chunk.get(), chunkBytes);

            if (got <= 0)
                break;

            if (got > budget)
            {
                out.flush();
                target.deleteFile();
                return juce::Result::fail ("The archive unpacks to more than its size limit: " + target.getFileName()
                                           + " not written");
            }

            budget -= got;

            if (! out.write (chunk.get(), (size_t) got))
                break;
        }

        out.flush();

        if (out.getStatus().failed())
        {
            target.deleteFile();
            return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());
        }
    }

    const auto time = zip.getEntry (index)->fileTime;
    target.setCreationTime (time);
    target.setLastModificationTime (time);
    target.setLastAccessTime (time);
    return juce::Result::ok();
}
// The framework reads garbage as an archive without entries. A real empty archive
// still ends with a directory record that lists none.
bool endsWithEmptyDirectory (const juce::File& archive)
{
    constexpr juce::int64 recordBytes = 22, longestComment = 0xffff;
    juce::FileInputStream in (archive);

    if (in.failedToOpen())
        return false;

    const auto tailBytes = juce::jmin (in.getTotalLength(), recordBytes + longestComment);
    in.setPosition (in.getTotalLength() - tailBytes);
    juce::MemoryBlock tail;
    in.readIntoMemoryBlock (tail, (ssize_t) tailBytes);
    const auto* bytes = static_cast<const juce::uint8*> (tail.getData());

    for (auto p = (juce::int64) tail.getSize() - recordBytes; p >= 0; --p)
        if (bytes[p] == 'P' && bytes[p + 1] == 'K' && bytes[p + 2] == 5 && bytes[p + 3] == 6)
            return bytes[p + 10] == 0 && bytes[p + 11] == 0;

    return false;
}
} // namespace

ZipExtractionRules userRootArchiveRules()
{
    ZipExtractionRules rules;
    rules.destination = userRoot;
    // The older settings file is moved over the current one at the next start.
    rules.protectedFiles = { userRoot.getChildFile ("plugins.xml"), userRoot.getChildFile ("crashLog"),
                             userRoot.getChildFile (getProductName() + ".") };
    rules.protectedFolders = { settingsDir, midiMapsDir, libraryDir, updatesDir };
    return rules;
}

ZipExtractionOutcome extractZipArchive (const juce::File& archive, const ZipExtractionRules& rules)
{
    ZipExtractionOutcome outcome;
    juce::ZipFile zip (archive);
    auto budget = juce::jmin (rules.maxTotalBytes, archive.getSize() * (juce::int64) rules.maxExpansion);

    if (zip.getNumEntries() == 0)
        outcome.notAnArchive = ! endsWithEmptyDirectory (archive);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        if (rules.shouldStop != nullptr && rules.shouldStop())
        {
            outcome.stopped = true;
            break;
        }

        const auto* entry = zip.getEntry (i);

        if (entry == nullptr)
            continue;

        // Stored names may use either separator.
        const auto entryPath = entry->filename.replaceCharacter ('\\', '/');
        const auto target = rules.destination.getChildFile (entryPath);

        if (entry->isSymbolicLink || entryPath.isEmpty() || holdsControlCharacters (entryPath)
            || ! target.isAChildOf (rules.destination) || isProtected (target, rules))
        {
            ++outcome.skipped;
            continue;
        }

        // Folders are made as the framework makes them; files are written here, within
        // the size limits.
        const auto result = entryPath.endsWithChar ('/')
                                ? zip.uncompressEntry (i, rules.destination, juce::ZipFile::OverwriteFiles::yes,
                                                       juce::ZipFile::FollowSymlinks::no)
                                : writeFileEntry (zip, i, target, rules.destination, budget, rules.shouldStop,
                                                  outcome.stopped);

        if (outcome.stopped)
            break;

        if (result.failed())
        {
            outcome.result = result;
            break;
        }

        ++outcome.extracted;
    }

    return outcome;
}
