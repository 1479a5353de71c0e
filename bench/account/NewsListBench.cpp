// Rebuilding the news page from a stored reply of 20 entries, with its layout, on
// the message thread (the benchmarks' main thread). Each card holds a picture box
// with a web client of its own. Budget: under 50 ms per rebuild.
//
// "threads" is how many threads of the process one rebuild leaves behind once its
// messages have run: with the pictures already downloaded, none (the cards'
// clients start their workers only for requests); with pictures still to fetch
// (from a loopback port that refuses), as many as the clients start.
#include "support/MessagePump.h"

#include "account/NewsList.h"
#include "core/WebLinks.h"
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

// The reply text; with present, each picture is put where the client keeps its download.
juce::String newsBenchReply (const juce::String& folder, bool present)
{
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
             << "\"news_image\":\"" << link << "\",\"action\":\"Open\",\"action_url\":\"https://example.invalid/" << i << "\"}";
    }

    return json + "]";
}

void newsBenchRemove (const juce::String& folder)
{
    localFileForUrl (juce::URL (newsBenchLink (folder, 0))).getParentDirectory().deleteRecursively();
}

void newsBenchRebuild (benchmark::State& state, bool present)
{
    NewsBenchLook look;
    const auto previousRoot = getServiceRoot();
    setServiceRoot (newsBenchRoot);
    const juce::String folder (present ? "newsbench-present" : "newsbench-missing");

    {
        const auto reply = newsBenchReply (folder, present);
        NewsList list;
        list.setSize (380, 300);
        list.getWebClient().handleReply (NewsList::getNewsRequest(), reply);

        const auto before = newsBenchThreadCount();
        list.changeListenerCallback (&list.getWebClient());
        // Let the cards' timers start whatever workers they start.
        const auto until = juce::Time::getMillisecondCounter() + 600;
        bench_support::pumpMessagesWhile ([until] { return juce::Time::getMillisecondCounter() < until; });
        const auto threads = newsBenchThreadCount() - before;

        for (auto _ : state)
        {
            list.changeListenerCallback (&list.getWebClient());
            benchmark::DoNotOptimize (list.getNumItems());
        }

        state.counters["cards"] = list.getNumItems();
        state.counters["height"] = list.getHeight();
        state.counters["threads"] = threads;
    }

    bench_support::pumpMessagesWhile ([] { return false; });
    setServiceRoot (previousRoot);
    newsBenchRemove (folder);
}

void BM_NewsListRebuildPicturesPresent (benchmark::State& state)
{
    newsBenchRebuild (state, true);
}
BENCHMARK (BM_NewsListRebuildPicturesPresent)->Unit (benchmark::kMillisecond);

void BM_NewsListRebuildPicturesToFetch (benchmark::State& state)
{
    newsBenchRebuild (state, false);
}
BENCHMARK (BM_NewsListRebuildPicturesToFetch)->Unit (benchmark::kMillisecond)->Iterations (20);
} // namespace
