// The updates panel with a version list of 20,000 products (1.7 MB, inside the
// reply limits), on the message thread (the benchmarks' main thread). Budget: under
// 16 ms per paint, a 60 fps frame, as its 66 ms timer repaints it all the time.
//
// "Paint" is the panel's area at its opening size, as its window shows it; "PaintAll"
// the whole grown panel; "ListArrives" taking a new list (each iteration names other
// products, so every row is made anew) and its first paint. "rows" counts the rows
// the panel made, "height" its height.
#include "support/MessagePump.h"
#include "ui/PaintBench.h"

#include "account/AutoUpdaterUI.h"
#include "plugin/MySharedData.h"
#include "web/ServiceAddress.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int updatesBenchProducts = 20000;

juce::String updatesBenchList (const juce::String& name)
{
    // A stream, as appending to a string copies it each time.
    juce::MemoryOutputStream json;
    json << "[";

    for (int i = 0; i < updatesBenchProducts; ++i)
        json << (i > 0 ? "," : "") << "{\"product\":\"" << name << " " << i << "\",\"version\":\"1." << (i % 10)
             << "\",\"download\":\"https://example.invalid/dl/" << name << i << ".exe\"}";

    json << "]";
    return json.toString();
}

// A panel whose client has given up on its own request (a loopback port that refuses)
// and then holds the long list, as if the service had sent it.
struct UpdatesBenchPanel
{
    UpdatesBenchPanel()
    {
        setServiceRoot ("http://127.0.0.1:9");
        panel = std::make_unique<AutoUpdaterUI> (nullptr, user);

        // Its failed answer is heard first, so it cannot replace the list later.
        bench_support::pumpMessagesWhile ([this]
        {
            auto& client = panel->getClient();
            return client.isThreadRunning() || client.requests.size() > 0;
        }, true);
        answer ("Synth");
    }

    ~UpdatesBenchPanel()
    {
        panel.reset();
        bench_support::pumpMessagesWhile ([] { return false; });
        setServiceRoot (previousRoot);
    }

    void answer (const juce::String& name)
    {
        auto& client = panel->getClient();
        client.handleReply (AutoUpdaterUI::versionsAddress().withParameter ("OS", "Windows"), updatesBenchList (name));
        panel->changeListenerCallback (&client);
    }

    void report (benchmark::State& state) const
    {
        state.counters["rows"] = panel->getNumRowsMade();
        state.counters["height"] = panel->getHeight();
    }

    // Held, as the plug-in's processor holds it: its look is the panel's.
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::String previousRoot = getServiceRoot();
    juce::ValueTree user { "userData" };
    std::unique_ptr<AutoUpdaterUI> panel;
};

void BM_UpdatesPanelPaint (benchmark::State& state)
{
    UpdatesBenchPanel bench;
    auto& panel = *bench.panel;
    bench_support::paintRepeatedly (state, AutoUpdaterUI::windowWidth, AutoUpdaterUI::windowHeight,
                                    [&panel] (juce::Graphics& g) { panel.paintEntireComponent (g, true); });
    bench.report (state);
}
BENCHMARK (BM_UpdatesPanelPaint)->Unit (benchmark::kMillisecond);

void BM_UpdatesPanelPaintAll (benchmark::State& state)
{
    UpdatesBenchPanel bench;
    bench_support::paintComponent (state, *bench.panel);
    bench.report (state);
}
BENCHMARK (BM_UpdatesPanelPaintAll)->Unit (benchmark::kMillisecond);

void BM_UpdatesPanelListArrives (benchmark::State& state)
{
    UpdatesBenchPanel bench;
    auto& panel = *bench.panel;
    auto& client = panel.getClient();
    const auto address = AutoUpdaterUI::versionsAddress().withParameter ("OS", "Windows");
    const juce::String lists[] = { updatesBenchList ("Kit"), updatesBenchList ("Synth") };
    juce::Image image (juce::Image::ARGB, AutoUpdaterUI::windowWidth, AutoUpdaterUI::windowHeight, true,
                       juce::SoftwareImageType());
    int next = 0;

    for (auto _ : state)
    {
        // Parsing is the client thread's work, not the message thread's.
        state.PauseTiming();
        client.handleReply (address, lists[next]);
        next = 1 - next;
        state.ResumeTiming();

        panel.changeListenerCallback (&client);
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }

    bench_support::reportFrameFraction (state);
    bench.report (state);
}
BENCHMARK (BM_UpdatesPanelListArrives)->Unit (benchmark::kMillisecond)->Iterations (20);
} // namespace
