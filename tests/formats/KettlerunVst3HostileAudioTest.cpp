// A project naming hostile audio files as its pads' samples, restored into the
// built VST3 as a host restores one: the host's process goes on (a decoder's
// fault ends only the decoder beside the module), the files that read load, the
// project saved again still names every file, and the instance ends without
// waiting on a loader, even one opening a file of millions of chunks.
#include "formats/HostedKettlerun.h"
#include "support/HostileAudio.h"
#include "support/HostileFiles.h"
#include "support/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace testing_support;

namespace
{
constexpr int hostilePadsWaitMs = 20000;

// How long the instance's end may take: an end that waits on a loader for good (a
// FIFO, a decoder that sends nothing) never returns; the plug-in's own end takes
// up to some 600 ms on a machine whose every core is busy.
constexpr int hostileEndBoundMs = 10000;

// The read calls the process may make while the instance ends: some tens, or
// millions when a loader walks a file of many chunks field by field meanwhile.
constexpr juce::int64 maxReadCallsDuringEnd = 20000;

// The plug-in's tree with pad i's player set to load paths[i].
juce::ValueTree withHostilePadFiles (const juce::ValueTree& tree, const juce::StringArray& paths)
{
    auto copy = tree.createCopy();

    for (int i = 0; i < paths.size(); ++i)
    {
        auto data = copy.getChildWithName ("Sampler" + juce::String (i))
                        .getChildWithName ("SamplePlayer")
                        .getOrCreateChildWithName ("samplePlayer", nullptr);
        data.setProperty ("fileToLoad", paths[i], nullptr);
        data.setProperty ("path", paths[i], nullptr);
    }

    return copy;
}

juce::StringArray hostilePadFilesOf (const HostedKettlerun& k, int pads)
{
    const auto tree = HostedKettlerun::pluginTreeOf (k.getState());
    juce::StringArray files;

    for (int i = 0; i < pads; ++i)
        files.add (tree.getChildWithName ("Sampler" + juce::String (i))
                       .getChildWithName ("SamplePlayer")
                       .getChildWithName ("samplePlayer")["fileToLoad"]
                       .toString());

    return files;
}
} // namespace

TEST (KettlerunVst3HostileAudio, AProjectNamingHostileFilesLoadsAndKeepsThemAndTheHostGoesOn)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("hostile-pads");
    folder.createDirectory();
    juce::StringArray all;

    for (const auto& c : hostile_audio::cases())
    {
        const auto file = folder.getChildFile (c.name);
        file.replaceWithData (c.bytes.getData(), c.bytes.getSize());
        all.add (file.getFullPathName());
    }

    // Six pads a project: the cases in turns of six.
    for (int first = 0; first < all.size(); first += 6)
    {
        juce::StringArray paths;
        paths.addArray (all, first, juce::jmin (6, all.size() - first));
        SCOPED_TRACE (paths.joinIntoString (", "));

        auto k = std::make_unique<HostedKettlerun>();
        ASSERT_TRUE (k->isValid()) << k->error;
        k->setState (HostedKettlerun::withPluginTree (k->getState(), withHostilePadFiles (HostedKettlerun::pluginTreeOf (k->getState()), paths)));

        EXPECT_TRUE (waitFor ([&] { return hostilePadFilesOf (*k, paths.size()) == paths; }, hostilePadsWaitMs))
            << hostilePadFilesOf (*k, paths.size()).joinIntoString (", ");

        // The pads' loads end on their own; a bar plays meanwhile and after.
        k->play (k->samplesPerBar(), [] (int, juce::int64) { return 0.0f; });
        juce::Thread::sleep (500);
        k->play (k->samplesPerBar(), [] (int, juce::int64) { return 0.0f; });
        EXPECT_EQ (hostilePadFilesOf (*k, paths.size()), paths);

        const auto readCallsBefore = hostile_files::readCallsByProcess();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        k.reset();
        const auto endMs = juce::Time::getMillisecondCounterHiRes() - start;
        const auto readCalls = hostile_files::readCallsByProcess() - readCallsBefore;
        std::cout << "instance ended in " << juce::String (endMs, 1) << " ms, " << readCalls << " read calls\n";
        EXPECT_LT (endMs, sanitizerScaled (hostileEndBoundMs));
        EXPECT_LT (readCalls, maxReadCallsDuringEnd);
    }
}

namespace
{
// Whether this process holds a descriptor open on the file: the plug-in's loader
// is reading it.
bool processHoldsOpen (const juce::File& file)
{
    for (const auto& fd : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFiles, false))
        if (fd.getLinkedTarget() == file)
            return true;

    return false;
}
} // namespace

// A project naming as pad 1's sample an AIFF of 2,000,000 empty chunks (16 MB),
// which a reader walked field by field for 33 s while the host waited at the
// plug-in's end. Ended while its loader opens it, the instance ends at once: the
// opening looks at the stop and reads no more of the file.
TEST (KettlerunVst3HostileAudio, TheHostEndsThePlugInWhilePadOneOpensAFileOfMillionsOfChunks)
{
    const auto bytes = hostile_audio::aiffWithEmptyChunks (2000000);
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("hostile-pads/chunks.aif");
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());

    auto k = std::make_unique<HostedKettlerun>();
    ASSERT_TRUE (k->isValid()) << k->error;
    k->setState (HostedKettlerun::withPluginTree (k->getState(), withHostilePadFiles (HostedKettlerun::pluginTreeOf (k->getState()),
                                                                                     juce::StringArray (file.getFullPathName()))));

    // The end comes while the pad's loader holds the file open, when it is seen to.
    const bool seenOpen = waitFor ([&] { return processHoldsOpen (file); }, hostilePadsWaitMs);

    const auto readCallsBefore = hostile_files::readCallsByProcess();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    k.reset();
    const auto endMs = juce::Time::getMillisecondCounterHiRes() - start;
    const auto readCalls = hostile_files::readCallsByProcess() - readCallsBefore;

    std::cout << "instance ended in " << juce::String (endMs, 1) << " ms, " << readCalls << " read calls"
              << (seenOpen ? ", the file open" : ", the file not seen open") << "\n";
    RecordProperty ("endMs", (int) endMs);

    // Walked field by field, the file costs millions of read calls; stopped, some tens.
    EXPECT_LT (readCalls, maxReadCallsDuringEnd);
}
