// Pack archives as a download brings them, extracted as a downloaded pack is: into a
// fresh folder holding a protected file, a protected folder and a link leading out of
// it. Whatever the bytes, nothing lands outside that folder or behind the link, and
// nothing protected changes.
#include "fuzz/FuzzTarget.h"
#include "library/ZipExtraction.h"

#include <cstdlib>

namespace
{
bool holdsOnly (const juce::File& folder, const juce::StringArray& names)
{
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (! names.contains (child.getFileName()) && ! (folder == fuzz_targets::scratchFolder() && child.getFileName().startsWith ("input.")))
            return false;

    return true;
}
} // namespace

KETTLERUN_FUZZ_TARGET (archives, zip)
{
    const auto archive = fuzz_targets::writeInput (data, size, "zip");
    const auto root = fuzz_targets::scratchFolder().getChildFile ("zip");
    const auto destination = root.getChildFile ("pack");
    const auto outside = root.getChildFile ("outside");
    const auto kept = destination.getChildFile ("keep.txt");
    const auto settings = destination.getChildFile ("Settings");

    root.deleteRecursively();
    settings.createDirectory();
    outside.createDirectory();
    kept.replaceWithText ("kept");
    settings.getChildFile ("user").replaceWithText ("user");
    outside.createSymbolicLink (destination.getChildFile ("linked"), true);

    ZipExtractionRules rules;
    rules.destination = destination;
    rules.protectedFiles = { kept };
    rules.protectedFolders = { settings };
    extractZipArchive (archive, rules);

    // The inputs of other targets run in the same process lie in the scratch folder too.
    if (! holdsOnly (fuzz_targets::scratchFolder(), { "zip" }) || ! holdsOnly (root, { "pack", "outside" })
        || outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories) != 0 || kept.loadFileAsString() != "kept"
        || ! holdsOnly (settings, { "user" }) || settings.getChildFile ("user").loadFileAsString() != "user")
        std::abort();

    return 0;
}
