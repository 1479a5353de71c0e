// A pack of 20,000 small presets unpacked as a downloaded pack is (into userRoot,
// under its rules), beside Debian's unzip tool unpacking the same archive into a fresh
// folder on the same disk, taking turns. Run in a private home:
//   tests/support/with-private-home.sh build/bench/KettlerunBench --benchmark_filter='Pack(Unpack|Install)'
#include "library/PackInstaller.h"
#include "library/ZipExtraction.h"
#include "plugin/Defaults.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>

namespace
{
constexpr int packEntries = 20000;

// A preset file of about the size the store's packs hold: a short XML state whose
// numbers differ from preset to preset, so the archive is not all repeats.
juce::String presetText (int index)
{
    juce::Random random (index);
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PRESET name=\"p" + juce::String (index) + "\">\n");

    for (int i = 0; i < 6; ++i)
        text << "  <PARAM id=\"param" << i << "\" value=\"" << juce::String (random.nextFloat(), 6) << "\"/>\n";

    return text + "</PRESET>\n";
}

const juce::File& packArchive()
{
    static const juce::File archive = []
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("pack-unpack-bench.zip");

        if (! file.existsAsFile())
        {
            juce::ZipFile::Builder builder;

            for (int i = 0; i < packEntries; ++i)
            {
                const auto text = presetText (i);
                builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 6,
                                  "Presets/Kettlerun/Bench Pack " + juce::String (i / 1000) + "/Preset "
                                      + juce::String (i) + ".fx",
                                  juce::Time::getCurrentTime());
            }

            juce::FileOutputStream out (file);
            builder.writeToStream (out, nullptr);
        }

        return file;
    }();

    return archive;
}

bool inPrivateHome (benchmark::State& state)
{
    if (userRoot.getFullPathName().contains ("kettlerun-home."))
        return true;

    state.SkipWithError ("needs a private home (tests/support/with-private-home.sh): it unpacks into userRoot");
    return false;
}

double secondsSince (double startMs)
{
    return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
}

// Unpacks the same archive into a fresh folder with `unzip -o -q`; its wall time in
// seconds, or a negative number when it failed.
double unzipSeconds (const juce::File& tool, const juce::File& archive, const juce::File& folder)
{
    folder.deleteRecursively();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::ChildProcess unzip;

    if (! unzip.start (juce::StringArray { tool.getFullPathName(), "-o", "-q", archive.getFullPathName(), "-d",
                                           folder.getFullPathName() },
                       0)
        || ! unzip.waitForProcessToFinish (600000) || unzip.getExitCode() != 0)
        return -1.0;

    const auto seconds = secondsSince (start);
    folder.deleteRecursively();
    return seconds;
}

// Runs the pack's way of unpacking (unpackOnce: its seconds, or a failure) and the
// unzip tool in turns in each iteration, so that both see the same load on a shared
// machine. The time is the pack's; the counters give both means and the ratio of the
// two totals.
void packBesideUnzip (benchmark::State& state, const std::function<double (juce::String& failure)>& unpackOnce)
{
    if (! inPrivateHome (state))
        return;

    const juce::File tool ("/usr/bin/unzip");
    const auto withUnzip = tool.existsAsFile();

    if (! withUnzip)
        state.SetLabel ("unzip is not installed (Debian's unzip package): the pack alone");

    const auto presets = userRoot.getChildFile ("Presets");
    const auto unzipFolder = userRoot.getChildFile ("unzip-bench");
    double packTotal = 0.0, unzipTotal = 0.0;

    for (auto _ : state)
    {
        presets.deleteRecursively();
        juce::String failure;
        const auto seconds = unpackOnce (failure);

        if (failure.isNotEmpty())
        {
            state.SkipWithError (failure.toRawUTF8());
            break;
        }

        state.SetIterationTime (seconds);
        packTotal += seconds;
        presets.deleteRecursively();

        if (withUnzip)
        {
            const auto unzipped = unzipSeconds (tool, packArchive(), unzipFolder);

            if (unzipped < 0.0)
            {
                state.SkipWithError ("unzip failed");
                break;
            }

            unzipTotal += unzipped;
        }
    }

    state.counters["entries"] = packEntries;
    state.counters["archiveMB"] = (double) packArchive().getSize() / (1024.0 * 1024.0);

    if (withUnzip && state.iterations() > 0 && unzipTotal > 0.0)
    {
        state.counters["unzip_s"] = unzipTotal / (double) state.iterations();
        state.counters["pack_s"] = packTotal / (double) state.iterations();
        state.counters["packOverUnzip"] = packTotal / unzipTotal;
    }
}

// extractZipArchive with the rules of a downloaded pack, into userRoot.
void BM_PackUnpackBesideUnzip (benchmark::State& state)
{
    const auto rules = userRootArchiveRules();

    packBesideUnzip (state, [&] (juce::String& failure)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto outcome = extractZipArchive (packArchive(), rules);
        const auto seconds = secondsSince (start);

        if (outcome.extracted != packEntries || outcome.result.failed())
            failure = "unpacked " + juce::String (outcome.extracted) + " entries: " + outcome.result.getErrorMessage();

        return seconds;
    });
}
BENCHMARK (BM_PackUnpackBesideUnzip)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);

// The whole install as the user waits for it: from handing a downloaded archive to the
// "Pack Installer" until it reports the pack installed (its thread, the unpacking, and
// whatever the installer does around it).
void BM_PackInstallBesideUnzip (benchmark::State& state)
{
    const auto download = downloadsDir.getChildFile ("media").getChildFile ("bench-pack.zip");
    juce::WaitableEvent done;
    std::atomic<bool> installed { false };
    PackInstaller installer ([&] (bool whole)
    {
        installed = whole;
        done.signal();
    });

    packBesideUnzip (state, [&] (juce::String& failure)
    {
        if (! download.getParentDirectory().createDirectory() || ! packArchive().copyFileTo (download))
        {
            failure = "could not copy the archive into the downloads";
            return 0.0;
        }

        done.reset();
        const auto start = juce::Time::getMillisecondCounterHiRes();

        if (! installer.install (download) || ! done.wait (600000) || ! installed)
            failure = "the pack did not install";

        return secondsSince (start);
    });
}
BENCHMARK (BM_PackInstallBesideUnzip)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
} // namespace
