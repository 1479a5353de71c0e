// The library's start-up and its files with 50 000 entries. Run with a private home
// (tests/support/with-private-home.sh): the library lives under the user's folder.
#include "core/StoredTreeReader.h"
#include "core/TreeFileWriter.h"
#include "library/LibraryManager.h"
#include "plugin/Defaults.h"

#include <benchmark/benchmark.h>

namespace
{
// Builds a "Samples" tree with one child per entry, all values derived from the index, so each
// call with the same count gives the same tree. Children take UIDs from 10000 upwards and the root
// takes the next one: 50000 entries use 10000 to 59999, and the root holds 60000.
juce::ValueTree samplesTree (int entries)
{
    juce::ValueTree samples ("Samples", { { "UID", 10000 + entries } });

    for (int i = 0; i < entries; ++i)
    {
        // The index modulo 100 spreads the entries over 100 artist folders, 500 in each for 50000
        // entries, while the index in the file name keeps every path unique.
        const auto path = "/home/user/Samples/artist" + juce::String (i % 100) + "/sample" + juce::String (i) + ".wav";
        const auto name = "sample" + juce::String (i);
        samples.appendChild (juce::ValueTree ("Sample", { { "path", path }, { "originalFile", path }, { "source", path },
                                                          { "title", name }, { "filename", name }, { "name", name },
                                                          { "artist", "artist" + juce::String (i % 100) },
                                                          { "length", 1.0 }, { "duration", 1.0 }, { "UID", 10000 + i } }),
                             nullptr);
    }

    return samples;
}

// Nothing leaves the machine: the manager asks the service for its packs.
void prepareLibrary (int entries)
{
    // Wipes the whole library folder, so each benchmark starts from a known state. With zero
    // entries no "Samples" file is written and the manager finds an empty folder.
    libraryDir.deleteRecursively();
    libraryDir.createDirectory();

    if (entries > 0)
        writeTreeReplacingFile (samplesTree (entries), libraryDir.getChildFile ("Samples"));
}

// Construction on the message thread, as a host builds its first processor there.
void BM_LibraryConstruction (benchmark::State& state)
{
    prepareLibrary ((int) state.range (0));

    for (auto _ : state)
    {
        auto manager = std::make_unique<LibraryManager>();
        benchmark::DoNotOptimize (manager.get());

        // Loading and destruction happen with the clock stopped, so only the constructor is
        // counted.
        state.PauseTiming();
        manager->ensureLoaded();
        manager.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_LibraryConstruction)->Arg (0)->Arg (50000)->Unit (benchmark::kMillisecond);

// The reader's read plus taking its trees over on the message thread, from construction.
void BM_LibraryLoadApplied (benchmark::State& state)
{
    prepareLibrary ((int) state.range (0));

    for (auto _ : state)
    {
        // The reverse split of BM_LibraryConstruction: the constructor runs off the clock and
        // ensureLoaded is what gets timed.
        state.PauseTiming();
        auto manager = std::make_unique<LibraryManager>();
        state.ResumeTiming();

        manager->ensureLoaded();

        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_LibraryLoadApplied)->Arg (0)->Arg (50000)->Unit (benchmark::kMillisecond);

//==============================================================================
const juce::File& benchFile()
{
    static const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("library-bench");
    return file;
}

void BM_LibraryFileRead (benchmark::State& state)
{
    // Written once before the loop by the same writer as in BM_JuceFileRead, so both readers parse
    // the same content. Freeing the returned tree is timed in both.
    writeTreeReplacingFile (samplesTree (50000), benchFile());

    for (auto _ : state)
        benchmark::DoNotOptimize (StoredTreeReader::readTreeFromFile (benchFile()));
}
BENCHMARK (BM_LibraryFileRead)->Unit (benchmark::kMillisecond);

void BM_JuceFileRead (benchmark::State& state)
{
    writeTreeReplacingFile (samplesTree (50000), benchFile());

    for (auto _ : state)
    {
        juce::FileInputStream in (benchFile());
        benchmark::DoNotOptimize (juce::ValueTree::readFromStream (in));
    }
}
BENCHMARK (BM_JuceFileRead)->Unit (benchmark::kMillisecond);

void BM_LibraryFileWrite (benchmark::State& state)
{
    // Built outside the loop, so the timing covers writing alone.
    const auto tree = samplesTree (50000);

    for (auto _ : state)
        benchmark::DoNotOptimize (writeTreeReplacingFile (tree, benchFile()));
}
BENCHMARK (BM_LibraryFileWrite)->Unit (benchmark::kMillisecond);

void BM_JuceFileWrite (benchmark::State& state)
{
    const auto tree = samplesTree (50000);

    for (auto _ : state)
    {
        // A FileOutputStream appends to an existing file, so without the delete the file would
        // grow by a full tree on every iteration.
        benchFile().deleteFile();
        juce::FileOutputStream out (benchFile());
        tree.writeToStream (out);
        // Pushes the buffered bytes out to the file inside the timed iteration.
        out.flush();
    }
}
BENCHMARK (BM_JuceFileWrite)->Unit (benchmark::kMillisecond);
} // namespace
