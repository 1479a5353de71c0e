// Pack archives as a download brings them, extracted twice. First as any archive is:
// into a fresh folder holding protected files and folders (some on disk, some not)
// and a link leading out of it. Then under the rules of a pack unpacked into
// userRoot: into a folder like userRoot, holding the store's downloads and the user's
// own presets. Whatever the bytes, nothing lands outside the folder or behind the
// link, nothing lands at or below a protected path under any name a folding disk
// takes for it, nothing protected or already in the downloads changes, and a pack
// writes only its own kinds of files.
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

// Each file and folder below folder (links not followed), as its folded names.
juce::Array<juce::StringArray> foldedTree (const juce::File& folder)
{
    juce::Array<juce::StringArray> paths;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        if (entry.getFile().getParentDirectory().isSymbolicLink())
            continue;

        juce::StringArray names;
        names.addTokens (entry.getFile().getRelativePathFrom (folder), "/", {});

        for (auto& name : names)
            name = foldedName (name);

        paths.add (names);
    }

    return paths;
}

bool startsWith (const juce::StringArray& names, const juce::StringArray& prefix)
{
    if (prefix.size() > names.size())
        return false;

    for (int i = 0; i < prefix.size(); ++i)
        if (names[i] != prefix[i])
            return false;

    return true;
}

juce::StringArray foldedPath (const juce::String& path)
{
    juce::StringArray names;
    names.addTokens (path, "/", {});

    for (auto& name : names)
        name = foldedName (name);

    return names;
}

// Any archive: nothing outside, behind the link, or at or below a protected path but
// what was there.
void extractAsAnyArchive (const juce::File& archive, const juce::File& root)
{
    const auto destination = root.getChildFile ("pack");
    const auto outside = root.getChildFile ("outside");
    const auto kept = destination.getChildFile ("keep.txt");
    const auto settings = destination.getChildFile ("Settings");

    settings.createDirectory();
    outside.createDirectory();
    kept.replaceWithText ("kept");
    settings.getChildFile ("user").replaceWithText ("user");
    outside.createSymbolicLink (destination.getChildFile ("linked"), true);

    ZipExtractionRules rules;
    rules.destination = destination;
    rules.protectedFiles = { kept, destination.getChildFile ("crashLog"), destination.getChildFile ("Kettlerun.") };
    rules.protectedFolders = { settings, destination.getChildFile ("Library") };
    extractZipArchive (archive, rules);

    const juce::Array<juce::StringArray> protectedPaths { foldedPath ("keep.txt"), foldedPath ("crashLog"),
                                                          foldedPath ("Kettlerun."), foldedPath ("Settings"),
                                                          foldedPath ("Library") };
    const juce::Array<juce::StringArray> there { foldedPath ("keep.txt"), foldedPath ("Settings"), foldedPath ("Settings/user") };

    for (const auto& path : foldedTree (destination))
        for (const auto& p : protectedPaths)
            if (startsWith (path, p) && ! there.contains (path))
                std::abort();

    if (! holdsOnly (root, { "pack", "outside", "user" }) || outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories) != 0
        || kept.loadFileAsString() != "kept" || ! holdsOnly (settings, { "user" })
        || settings.getChildFile ("user").loadFileAsString() != "user")
        std::abort();
}

// A pack into a folder like userRoot: only presets in pack folders (not "User"),
// sample banks and audio clips in the downloads, which keep what they held.
void extractAsAPack (const juce::File& archive, const juce::File& root)
{
    const auto destination = root.getChildFile ("user");
    const juce::StringArray before { "Downloads/media/packs/Drums/card.png", "Downloads/media/clips/Kick.wav",
                                     "Downloads/media/clips/Kick_p.mp3", "Presets/Kettlerun/User/Mine.fx",
                                     "SampleBanks/Piano" };

    juce::StringArray madeHere; // the files above and their folders

    for (const auto& path : before)
    {
        destination.getChildFile (path).getParentDirectory().createDirectory();
        destination.getChildFile (path).replaceWithText (path);

        for (auto p = path;; p = p.upToLastOccurrenceOf ("/", false, false))
        {
            madeHere.addIfNotAlreadyThere (p);

            if (! p.containsChar ('/'))
                break;
        }
    }

    auto rules = userRootArchiveRules();
    rules.destination = destination;
    rules.protectedFiles = { destination.getChildFile ("crashLog"), destination.getChildFile ("plugins.xml") };
    rules.protectedFolders = { destination.getChildFile ("Settings") };
    extractZipArchive (archive, rules);

    for (const auto& path : before)
        if (destination.getChildFile (path).loadFileAsString() != path)
            std::abort();

    const auto presets = foldedName ("Presets"), downloads = foldedName ("Downloads"), banks = foldedName ("SampleBanks");
    const juce::StringArray audio { ".wav", ".bwf", ".aiff", ".aif", ".flac", ".ogg", ".mp3" };

    for (const auto& entry : juce::RangedDirectoryIterator (destination, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto names = foldedPath (entry.getFile().getRelativePathFrom (destination));
        const auto isFile = ! entry.isDirectory();
        const auto depth = names.size();

        if (madeHere.contains (entry.getFile().getRelativePathFrom (destination)))
            continue;

        const auto allowed = (names[0] == presets && ! (depth >= 3 && names[2] == "user") && (! isFile || depth >= 4))
                             || (names[0] == downloads && (! isFile || (depth >= 2 && audio.contains (entry.getFile().getFileExtension().toLowerCase()))))
                             || (names[0] == banks && (! isFile || depth >= 2));

        if (! allowed)
            std::abort();
    }
}
} // namespace

KETTLERUN_FUZZ_TARGET (archives, zip)
{
    const auto archive = fuzz_targets::writeInput (data, size, "zip");
    const auto root = fuzz_targets::scratchFolder().getChildFile ("zip");

    root.deleteRecursively();
    extractAsAnyArchive (archive, root);
    extractAsAPack (archive, root);

    // The inputs of other targets run in the same process lie in the scratch folder too.
    if (! holdsOnly (fuzz_targets::scratchFolder(), { "zip" }))
        std::abort();

    return 0;
}
