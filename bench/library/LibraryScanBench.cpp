// The audio scan against a bare walk that opens a reader per file, and the
// library's menus and lookup over large libraries. Run in a private home
// (tests/support/with-private-home.sh): the library writes its files there.
#include "library/LibraryEntries.h"
#include "library/LibraryManager.h"
#include "support/MessagePump.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int scanFolders = 100;
constexpr int filesPerFolder = 100;

// 10 000 one-second mono WAV files (at 1 kHz, to spare the shared disk) in 100 folders, made once.
juce::File scanRoot()
{
    static const juce::File root = []
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("library-scan-bench");
        juce::WavAudioFormat wav;
        juce::AudioBuffer<float> second (1, 1000);
        second.clear();

        for (int f = 0; f < scanFolders; ++f)
            for (int i = 0; i < filesPerFolder; ++i)
            {
                const auto file = folder.getChildFile ("Artist " + juce::String (f)).getChildFile ("hit" + juce::String (i) + ".wav");

                if (file.existsAsFile())
                    continue;

                file.getParentDirectory().createDirectory();
                auto stream = std::make_unique<juce::FileOutputStream> (file);
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 1000.0, 1, 16, {}, 0));
                stream.release();
                writer->writeFromAudioSampleBuffer (second, 0, second.getNumSamples());
            }

        return folder;
    }();

    return root;
}

// One library for every case; the service is a closed local port, so nothing leaves the machine.
LibraryManager& benchLibrary()
{
    static LibraryManager* library = []
    {
        auto* made = new LibraryManager();
        made->ensureLoaded();
        return made;
    }();

    return *library;
}

bool scanRuns (LibraryManager& library)
{
    return library.scanner != nullptr && library.scanner->isThreadRunning();
}

// Runs the message loop here until the scan has ended and every posted batch is
// merged; returns the longest single dispatch, in ms. On Linux one dispatch hands
// out every message queued by then, so it bounds each merge job from above and is
// what stands between two rounds of window events. cpuMs gets the longest in this
// thread's processor time, which a busy machine does not inflate.
double pumpUntilScanned (LibraryManager& library, double* cpuMs = nullptr)
{
    return bench_support::pumpMessagesWhile ([&] { return scanRuns (library); }, false, cpuMs);
}

void BM_BareWalkOpeningAReaderPerFile (benchmark::State& state)
{
    const auto root = scanRoot();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto wildcard = formats.getWildcardForAllFormats();

    for (auto _ : state)
    {
        int opened = 0;

        for (const auto& found : juce::RangedDirectoryIterator (root, true, wildcard, juce::File::findFiles))
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (found.getFile()));
            opened += reader != nullptr ? 1 : 0;
        }

        benchmark::DoNotOptimize (opened);
        state.counters["files"] = opened;
    }
}
BENCHMARK (BM_BareWalkOpeningAReaderPerFile)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

void BM_LibraryScanUntilMerged (benchmark::State& state)
{
    const auto root = scanRoot();
    auto& library = benchLibrary();
    pumpUntilScanned (library); // the start-up scan
    double longest = 0.0, longestStart = 0.0, longestCpu = 0.0, startCpu = 0.0;

    for (auto _ : state)
    {
        // Empties the entries first: a message-thread job of its own, as the panel's "Scan".
        const auto start = juce::Time::getHighResolutionTicks();
        const auto cpuStart = bench_support::threadCpuSeconds();
        library.setScanFolders ({ root.getFullPathName() });
        longestStart = std::max (longestStart, juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0);
        startCpu = std::max (startCpu, (bench_support::threadCpuSeconds() - cpuStart) * 1000.0);
        longest = std::max (longest, pumpUntilScanned (library, &longestCpu));
        state.counters["entries"] = library.samplesTree.getNumChildren();
    }

    state.counters["longestMessageMs"] = longest;
    state.counters["longestMessageCpuMs"] = longestCpu;
    state.counters["setScanFoldersMs"] = longestStart;
    state.counters["setScanFoldersCpuMs"] = startCpu;
}
BENCHMARK (BM_LibraryScanUntilMerged)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

void fillSamples (LibraryManager& library, int count, int artists)
{
    library.samplesTree.removeAllChildren (nullptr);

    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree entry ("Sample");
        entry.setProperty ("title", "hit " + juce::String (i), nullptr);
        entry.setProperty ("path", "/bench/Artist " + juce::String (i % artists) + "/hit" + juce::String (i) + ".wav", nullptr);
        entry.setProperty ("artist", "Artist " + juce::String (i % artists), nullptr);
        entry.setProperty ("UID", 10000 + i, nullptr);
        library.samplesTree.appendChild (entry, nullptr);
    }
}

void BM_BuildLibraryMenu10000Samples100Artists (benchmark::State& state)
{
    auto& library = benchLibrary();
    pumpUntilScanned (library);
    fillSamples (library, 10000, 100);

    for (auto _ : state)
    {
        state.PauseTiming();
        // Reshuffled each time, so the sort has work as after a scan.
        juce::Random random (state.iterations());
        for (int i = library.samplesTree.getNumChildren(); --i > 0;)
            library.samplesTree.moveChild (i, random.nextInt (i + 1), nullptr);
        state.ResumeTiming();

        auto menu = library.buildLibraryMenu();
        benchmark::DoNotOptimize (menu.getNumItems());
    }
}
BENCHMARK (BM_BuildLibraryMenu10000Samples100Artists)->Unit (benchmark::kMillisecond);

void BM_FindSampleByPath50000Entries (benchmark::State& state)
{
    auto& library = benchLibrary();
    pumpUntilScanned (library);
    fillSamples (library, 50000, 100);
    const juce::String last = library.samplesTree.getChild (49999)["path"];

    for (auto _ : state)
        benchmark::DoNotOptimize (library.findSampleByPath (state.range (0) == 0 ? last : juce::String ("/bench/none.wav")));

    library.samplesTree.removeAllChildren (nullptr);
}
BENCHMARK (BM_FindSampleByPath50000Entries)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
