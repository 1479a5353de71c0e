// Paint cost of the result table's visible cells on the message thread, against a
// 60 fps frame: a 640 x 400 page of 16 rows in the columns name, user, price and
// length, every row a web link whose download is looked for on disk (half of them
// found). Run under xvfb-run.
#include "ui/PaintBench.h"

#include "browser/CellComponent.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"

namespace
{
void BM_ResultCellsPaint (benchmark::State& state)
{
    MySharedData::ensureStyleSheet();
    auto shared = MySharedData::getInstance();

    juce::ValueTree results ("results");
    juce::Component page;
    page.setBounds (0, 0, 640, 400);
    juce::OwnedArray<CellComponent> cells;
    const std::pair<const char*, int> columns[] = { { "name", 260 }, { "user", 140 }, { "price", 100 }, { "length", 140 } };
    constexpr int rowHeight = 25;

    for (int i = 0; i < 16; ++i)
    {
        const auto name = "cell bench " + juce::String (i) + ".wav";

        if (i % 2 == 0)
            downloadsDir.getChildFile ("media").getChildFile (name).create();

        juce::ValueTree row ("row");
        row.setProperty ("name", name, nullptr)
            .setProperty ("user_name", "someone", nullptr)
            .setProperty ("price", i % 3, nullptr)
            .setProperty ("length", 60 + i, nullptr)
            .setProperty ("download_link", "https://example.invalid/media/" + juce::URL::addEscapeChars (name, false), nullptr);
        results.appendChild (row, nullptr);

        int x = 0;

        for (const auto& [column, width] : columns)
        {
            auto* cell = cells.add (new CellComponent (nullptr, row, column));
            page.addAndMakeVisible (cell);
            cell->setBounds (x, i * rowHeight, width, rowHeight);
            x += width;
        }
    }

    bench_support::paintComponent (state, page);
}
BENCHMARK (BM_ResultCellsPaint)->Unit (benchmark::kMillisecond);
} // namespace
