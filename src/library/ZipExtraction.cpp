#include "library/ZipExtraction.h"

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
} // namespace

ZipExtractionOutcome extractZipArchive (const juce::File& archive, const ZipExtractionRules& rules)
{
    ZipExtractionOutcome outcome;
    juce::ZipFile zip (archive);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);

        if (entry == nullptr)
            continue;

        // Stored names may use either separator.
        const auto entryPath = entry->filename.replaceCharacter ('\\', '/');
        const auto target = rules.destination.getChildFile (entryPath);

        if (entry->isSymbolicLink || entryPath.isEmpty() || ! target.isAChildOf (rules.destination)
            || isProtected (target, rules))
        {
            ++outcome.skipped;
            continue;
        }

        const auto result = zip.uncompressEntry (i, rules.destination,
                                                 juce::ZipFile::OverwriteFiles::yes,
                                                 juce::ZipFile::FollowSymlinks::no);

        if (result.failed())
        {
            outcome.result = result;
            break;
        }

        ++outcome.extracted;
    }

    return outcome;
}
