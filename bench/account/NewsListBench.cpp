// Rebuilding the news page from a stored reply of 20 entries, with its layout, on
// the message thread (the benchmarks' main thread). Each card holds a picture box
// with a web client of its own. Budget: under 50 ms per rebuild.
//
// "decodes" and "rescales" count the pictures read and rescaled per rebuild.
// "threads" is the most threads one rebuild adds while its messages run: with the
// pictures already downloaded, none (the cards' clients start their workers only
// for requests); with pictures still to fetch (from a loopback port that refuses),
// as many as the clients start.
#include "support/MessagePump.h"

#include "account/NewsList.h"
#include "browser/Pictures.h"
#include "core/WebLinks.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "web/ServiceAddress.h"

#include <benchmark/benchmark.h>

namespace
{
struct NewsBenchLook
{
    NewsBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    ~NewsBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
};

constexpr int newsBenchEntries = 20;
// A loopback port nothing listens on: fetches fail at once, offline.
const juce::String newsBenchRoot ("http://127.0.0.1:9");

int newsBenchThreadCount()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

juce::String newsBenchLink (const juce::String& folder, int i)
{
    return newsBenchRoot + "/" + folder + "/n" + juce::String (i) + ".png";
}

enum class NewsBenchPictures
{
    none,     // entries without a picture
    present,  // downloaded before: each card decodes its 300 x 300 PNG at once
    toFetch   // each card's client fetches its picture
};

// The reply text; with present pictures, each is put where the client keeps its download.
juce::String newsBenchReply (const juce::String& folder, NewsBenchPictures pictures)
{
    const auto present = pictures == NewsBenchPictures::present;

    juce::Image picture (juce::Image::RGB, 300, 300, true);
    juce::Graphics (picture).fillAll (juce::Colours::teal);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (picture, png);

    juce::String json ("[");

    for (int i = 0; i < newsBenchEntries; ++i)
    {
        const auto link = newsBenchLink (folder, i);

        if (present)
        {
            const auto file = localFileForUrl (juce::URL (link));
            file.getParentDirectory().createDirectory();
            file.replaceWithData (png.getData(), png.getDataSize());
        }

        json << (i > 0 ? "," : "") << "{\"headline\":\"Headline " << i << "\",\"body\":\"A body text of the news entry, long enough to wrap over two lines of a card.\","
             << "\"news_image\":\"" << (pictures == NewsBenchPictures::none ? juce::String() : link) << "\",\"action\":\"Open\",\"action_url\":\"https://example.invalid/" << i << "\"}";
    }

    return json + "]";
}

void newsBenchRemove (const juce::String& folder)
{
    localFileForUrl (juce::URL (newsBenchLink (folder, 0))).getParentDirectory().deleteRecursively();
}

void newsBenchRebuild (benchmark::State& state, NewsBenchPictures pictures)
{
    NewsBenchLook look;
    // Held, as the plug-in's processor holds it while its views live: otherwise the
    // last card to go takes the shared data with it and the next card makes it anew.
    const auto shared = MySharedData::getInstance();
    const auto previousRoot = getServiceRoot();
    setServiceRoot (newsBenchRoot);
    const juce::String folder (pictures == NewsBenchPictures::present ? "newsbench-present" : "newsbench-missing");

    {
        const auto reply = newsBenchReply (folder, pictures);
        NewsList list;
        list.setSize (380, 300);
        list.getWebClient().handleReply (NewsList::getNewsRequest(), reply);

        // The list's own request fails on the closed port and its empty reply would
        // replace the stored one: let it, then store the entries again.
        auto until = juce::Time::getMillisecondCounter() + 600;
        bench_support::pumpMessagesWhile ([&until] { return juce::Time::getMillisecondCounter() < until; });
        list.getWebClient().handleReply (NewsList::getNewsRequest(), reply);

        // One rebuild; the most threads seen while its messages run, over those before.
        const auto before = newsBenchThreadCount();
        auto most = before;
        list.changeListenerCallback (&list.getWebClient());
        until = juce::Time::getMillisecondCounter() + 600;
        bench_support::pumpMessagesWhile ([&]
        {
            most = juce::jmax (most, newsBenchThreadCount());
            return juce::Time::getMillisecondCounter() < until;
        });
        const auto threads = most - before;
        const auto counts = pictures::getCounts();

        for (auto _ : state)
        {
            list.changeListenerCallback (&list.getWebClient());
            benchmark::DoNotOptimize (list.getNumItems());
        }

        // Per rebuild: pictures read from disk and rescaled.
        state.counters["decodes"] = benchmark::Counter (pictures::getCounts().decodes - counts.decodes, benchmark::Counter::kAvgIterations);
        state.counters["rescales"] = benchmark::Counter (pictures::getCounts().rescales - counts.rescales, benchmark::Counter::kAvgIterations);

        state.counters["cards"] = list.getNumItems();
        state.counters["height"] = list.getHeight();
        state.counters["threads"] = threads;
    }

    bench_support::pumpMessagesWhile ([] { return false; });
    setServiceRoot (previousRoot);
    newsBenchRemove (folder);
}

void BM_NewsListRebuildWithoutPictures (benchmark::State& state)
{
    newsBenchRebuild (state, NewsBenchPictures::none);
}
BENCHMARK (BM_NewsListRebuildWithoutPictures)->Unit (benchmark::kMillisecond);

void BM_NewsListRebuildPicturesPresent (benchmark::State& state)
{
    newsBenchRebuild (state, NewsBenchPictures::present);
}
BENCHMARK (BM_NewsListRebuildPicturesPresent)->Unit (benchmark::kMillisecond);

void BM_NewsListRebuildPicturesToFetch (benchmark::State& state)
{
    newsBenchRebuild (state, NewsBenchPictures::toFetch);
}
BENCHMARK (BM_NewsListRebuildPicturesToFetch)->Unit (benchmark::kMillisecond)->Iterations (20);
} // namespace
