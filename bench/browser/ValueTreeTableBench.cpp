// The result table on the message thread (the benchmarks' main thread): a paint
// of a 640 x 400 table over 10 000 rows scrolled to the middle (budget 4 ms), a
// header-click sort of 10 000 rows (budget 200 ms), and 10 000 rows appended by
// a worker under the message manager's lock (the longest hold is reported; a
// frame is 16.7 ms). Run under xvfb-run.
#include "support/MessagePump.h"
#include "ui/PaintBench.h"

#include "browser/ValueTreeTable.h"
#include "plugin/MySharedData.h"

#include <atomic>

namespace
{
// Both the rows' values and the check after the worker's appends use this count. It has no common
// factor with 7919, which lets vttBenchRow give each row a different name.
constexpr int vttBenchRowCount = 10000;

// The name number is i * 7919 modulo the row count, so names run out of order and none repeats:
// row 1 is "Row 7919", row 2 is 15838 % 10000, "Row 5838". The largest product, 9999 * 7919, still
// fits an int. The other columns repeat values, as the price does every 5 rows.
juce::ValueTree vttBenchRow (int i)
{
    juce::ValueTree row ("item");
    row.setProperty ("name", "Row " + juce::String ((i * 7919) % vttBenchRowCount), nullptr);
    row.setProperty ("user_name", "user " + juce::String (i % 97), nullptr);
    row.setProperty ("price", i % 5, nullptr);
    row.setProperty ("length", i % 400, nullptr);
    row.setProperty ("download_link", "https://example.invalid/media/" + juce::String (i) + ".wav", nullptr);
    return row;
}

juce::ValueTree vttBenchRows()
{
    juce::ValueTree rows ("results");

    for (int i = 0; i < vttBenchRowCount; ++i)
        rows.appendChild (vttBenchRow (i), nullptr);

    return rows;
}

void BM_ValueTreeTablePaint (benchmark::State& state)
{
    MySharedData::ensureStyleSheet();
    ValueTreeTable table (vttBenchRows());
    table.setColumns ({ "name", "user_name", "price", "length" });
    juce::Component parent;
    parent.setBounds (0, 0, 640, 400);
    parent.addAndMakeVisible (table);
    table.setBounds (parent.getLocalBounds());

    auto& list = table.getList();
    // The list has to know its rows and its size before it can scroll to row 5000, so this follows
    // setBounds.
    list.updateContent();
    list.scrollToEnsureRowIsOnscreen (vttBenchRowCount / 2);
    list.updateContent();

    bench_support::paintComponent (state, parent);
}
BENCHMARK (BM_ValueTreeTablePaint)->Unit (benchmark::kMillisecond);

void BM_ValueTreeTableHeaderSort (benchmark::State& state)
{
    MySharedData::ensureStyleSheet();
    ValueTreeTable table (vttBenchRows());
    table.setColumns ({ "name", "user_name" });
    // The table has no parent and nothing is painted in the loop, so the time is that of the sort
    // call.
    table.setBounds (0, 0, 640, 400);

    // Column 1 again and again: every sort reverses the order of the last one.
    for (auto _ : state)
        table.sortOrderChanged (1, true);
}
BENCHMARK (BM_ValueTreeTableHeaderSort)->Unit (benchmark::kMillisecond);

class VttBenchAppender : public juce::Thread
{
public:
    // A juce::ValueTree is a handle to shared data, so appending to this copy also changes the
    // tree the table was given.
    explicit VttBenchAppender (juce::ValueTree target) : juce::Thread ("Row appender"), rows (target) {}

    void run() override
    {
        for (int i = 0; i < vttBenchRowCount; ++i)
        {
            // Taken afresh for each row and let go at the end of each turn, so the message thread
            // can run between rows. Passing the thread lets the wait end when the thread is asked
            // to stop.
            const juce::MessageManagerLock lock (this);

            if (! lock.lockWasGained())
                return;

            // Starts once the lock is held, so the wait for it is left out. The time covers
            // building the row and the tree's listeners, which appendChild calls before it
            // returns.
            const auto start = juce::Time::getHighResolutionTicks();
            rows.appendChild (vttBenchRow (i), nullptr);
            const auto ms = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0;
            longestHoldMs = std::max (longestHoldMs.load(), ms);
        }
    }

    juce::ValueTree rows;
    std::atomic<double> longestHoldMs { 0.0 };
};

void BM_ValueTreeTableWorkerAppends (benchmark::State& state)
{
    MySharedData::ensureStyleSheet();
    double longestHold = 0.0, longestMessage = 0.0;

    for (auto _ : state)
    {
        juce::ValueTree rows ("results");
        ValueTreeTable table (rows);
        table.setBounds (0, 0, 640, 400);

        VttBenchAppender appender (rows);
        appender.startThread();
        // The worker gets its lock only while this thread handles messages, so the pumping must go
        // on until the worker ends.
        longestMessage = std::max (longestMessage, bench_support::pumpMessagesWhile ([&] { return appender.isThreadRunning(); }));
        appender.stopThread (10000);
        longestHold = std::max (longestHold, appender.longestHoldMs.load());

        // A worker that gave up its lock early, or a table that missed appends, would make the
        // times meaningless.
        if (table.getNumRows() != vttBenchRowCount)
            state.SkipWithError ("rows missing");
    }

    state.counters["longest_hold_ms"] = longestHold;
    state.counters["longest_message_ms"] = longestMessage;
}
BENCHMARK (BM_ValueTreeTableWorkerAppends)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
