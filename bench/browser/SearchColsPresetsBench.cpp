// The preset column on the message thread (the benchmarks' main thread): showing
// 1 000 and 5 000 records (one row component each, laid out), and one paint of the
// rows' viewport at 221 x 666 over 5 000 rows, each visible row looking for its
// download on disk (half of them found), against a 60 fps frame. Run under xvfb-run.
#include "ui/PaintBench.h"

#include "browser/SearchColsPresets.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"

namespace
{
juce::ValueTree presetRowsBenchItems (int count)
{
    juce::ValueTree items ("presets");

    for (int i = 0; i < count; ++i)
    {
        const auto name = "row bench " + juce::String (i);
        juce::ValueTree record ("preset");
        record.setProperty ("name", name, nullptr)
            .setProperty ("pack", "Drums", nullptr)
            .setProperty ("product_name", "Kettlerun", nullptr)
            .setProperty ("download_link", "https://example.invalid/media/" + juce::URL::addEscapeChars (name, false) + ".wav", nullptr);
        items.appendChild (record, nullptr);
    }

    return items;
}

void BM_PresetColumnSetItems (benchmark::State& state)
{
    MySharedData::ensureStyleSheet();
    auto shared = MySharedData::getInstance();
    const auto items = presetRowsBenchItems ((int) state.range (0));

    for (auto _ : state)
    {
        state.PauseTiming();
        auto column = std::make_unique<SearchCols::PresetColumn>();
        column->setBounds (4, 0, 207, 44);
        state.ResumeTiming();

        column->setItems (items); // builds the rows and lays them out

        state.PauseTiming();
        benchmark::DoNotOptimize (column->getHeight());
        column.reset();
        state.ResumeTiming();
    }

    state.counters["rows"] = (double) state.range (0);
}
BENCHMARK (BM_PresetColumnSetItems)->Arg (1000)->Arg (5000)->Unit (benchmark::kMillisecond);

void BM_PresetColumnViewportPaint (benchmark::State& state)
{
    MySharedData::ensureStyleSheet();
    auto shared = MySharedData::getInstance();
    const auto items = presetRowsBenchItems (5000);

    for (int i = 2500; i < 2540; i += 2)
        downloadsDir.getChildFile ("media").getChildFile ("row bench " + juce::String (i) + ".wav").create();

    juce::Viewport viewport;
    SearchCols::PresetColumn column;
    viewport.setViewedComponent (&column, false);
    viewport.setBounds (0, 0, 221, 666);
    column.setBounds (4, 0, 221 - 4 - viewport.getScrollBarThickness(), 44);
    column.setItems (items);
    viewport.setViewPosition (0, 24 * 2500);

    bench_support::paintComponent (state, viewport);

    for (int i = 2500; i < 2540; i += 2)
        downloadsDir.getChildFile ("media").getChildFile ("row bench " + juce::String (i) + ".wav").deleteFile();
}
BENCHMARK (BM_PresetColumnViewportPaint)->Unit (benchmark::kMillisecond);
} // namespace
