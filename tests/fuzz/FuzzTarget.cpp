/*
 * Holds the list that Registration objects fill during static initialisation, and gives targets
 * one folder per process for their input files.
 */
#include "fuzz/FuzzTarget.h"

#include <unistd.h>

namespace fuzz_targets
{
std::vector<Target>& all()
{
    // Made on first call, so registrations in other source files may run in whatever order static
    // initialisation takes.
    static std::vector<Target> targets;
    return targets;
}

const Target* find (const juce::String& name)
{
    // The pointer returned points into the vector: a later registration may move it.
    for (const auto& target : all())
        if (name == target.name)
            return &target;

    return nullptr;
}

namespace
{
struct FuzzScratch
{
    FuzzScratch()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kettlerun-fuzz-" + juce::String ((int) getpid()));
        // A killed process with the same pid may have left files here.
        folder.deleteRecursively();
        folder.createDirectory();
    }

    ~FuzzScratch() { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

juce::File scratchFolder()
{
    static FuzzScratch scratch;
    return scratch.folder;
}

juce::File writeInput (const std::uint8_t* data, std::size_t size, const juce::String& extension)
{
    auto file = scratchFolder().getChildFile ("input." + extension);
    // A reader may still hold the last input open: a new file, not one overwritten in place.
    file.deleteFile();
    file.replaceWithData (data, size);
    return file;
}
} // namespace fuzz_targets
