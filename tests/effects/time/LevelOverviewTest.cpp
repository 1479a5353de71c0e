#include "effects/time/LevelOverview.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
double directRms (const std::vector<float>& h, int from, int to)
{
    double sum = 0.0;

    for (int i = from; i < to; ++i)
        sum += (double) h[(size_t) i] * h[(size_t) i];

    return std::sqrt (sum / (double) (to - from));
}
} // namespace

// A steady level reads the same over any span, for histories longer and
// shorter than the overview, and odd lengths that do not divide evenly.
TEST (LevelOverview, ASteadyLevelReadsTheSameEverywhere)
{
    for (int length : { 192000, 96001, 2048, 1000, 3, 1 })
    {
        SCOPED_TRACE (length);
        LevelOverview overview;
        overview.setHistoryLength (length);
        const std::vector<float> history ((size_t) length, -0.5f);
        overview.update (history.data(), 0, length);

        for (auto [from, to] : { std::pair { 0.0, 1.0 }, { 0.0, 0.0001 }, { 0.3, 0.31 }, { 0.9999, 1.0 }, { 0.5, 0.5 } })
            EXPECT_NEAR (overview.getLevel (from, to), 0.5f, 1e-6f) << from << ".." << to;
    }
}

// The levels a view draws per pixel column follow the history closely: a
// tone whose amplitude rises over the history, read in 421 columns. A column
// covers about five entries and its edges fall inside entries, so it reads
// within 5 % (0.4 dB, under a pixel of a level drawing).
TEST (LevelOverview, ColumnLevelsFollowTheHistory)
{
    const int length = 192000, columns = 421;
    std::vector<float> history ((size_t) length);

    for (int i = 0; i < length; ++i)
        history[(size_t) i] = (float) (i + 1) / (float) length * std::sin (0.05f * (float) i);

    LevelOverview overview;
    overview.setHistoryLength (length);
    overview.update (history.data(), 0, length);

    for (int t = 1; t < columns; ++t)
    {
        const int from = (int) ((int64_t) length * t / columns);
        const double expected = directRms (history, from, from + length / columns);
        EXPECT_NEAR (overview.getLevel ((double) t / columns, (double) (t + 1) / columns), expected, 0.05 * expected + 1e-4)
            << "column " << t;
    }
}

// Only what is written is updated, spans wrap at the end, and a new length or
// a clear forgets every level.
TEST (LevelOverview, UpdatesTheWrittenSpansWrappingAndForgetsOnANewLength)
{
    const int length = 10000;
    std::vector<float> history ((size_t) length, 1.0f);

    LevelOverview overview;
    overview.setHistoryLength (length);
    EXPECT_EQ (overview.getHistoryLength(), length);
    EXPECT_EQ (overview.getLevel (0.0, 1.0), 0.0f);

    overview.update (history.data(), 8000, 4000); // 8000..9999, then 0..1999
    EXPECT_NEAR (overview.getLevel (0.80, 1.00), 1.0f, 1e-6f);
    EXPECT_NEAR (overview.getLevel (0.00, 0.20), 1.0f, 1e-6f);
    EXPECT_EQ (overview.getLevel (0.21, 0.79), 0.0f);

    overview.update (history.data(), -5000, 10); // the same as 5000
    EXPECT_GT (overview.getLevel (0.5, 0.5001), 0.0f);

    overview.update (history.data(), 3, 3 * length); // more than the history: all of it
    EXPECT_NEAR (overview.getLevel (0.0, 1.0), 1.0f, 1e-6f);

    overview.setHistoryLength (length / 2);
    EXPECT_EQ (overview.getLevel (0.0, 1.0), 0.0f);

    overview.update (history.data(), 0, length / 2);
    overview.clear();
    EXPECT_EQ (overview.getLevel (0.0, 1.0), 0.0f);
}

// Nothing the caller passes reads outside the history or allocates; a NaN in
// the history shows as a NaN level, so a view can stop there.
TEST (LevelOverview, OddArgumentsStayInsideAndNothingAllocates)
{
    const int length = 4097;
    std::vector<float> history ((size_t) length, 0.25f);
    LevelOverview overview;

    {
        testing_support::ScopedAllocationCounter counter (true);

        overview.update (history.data(), 0, 10); // no length yet
        overview.setHistoryLength (length);
        overview.update (nullptr, 0, 10);
        overview.update (history.data(), length - 1, 0);
        overview.update (history.data(), 0, length);

        for (auto [from, to] : { std::pair { -1.0, 2.0 }, { 0.7, 0.2 }, { 1.0, 1.0 }, { 2.0, 3.0 } })
            EXPECT_NEAR (overview.getLevel (from, to), 0.25f, 1e-6f) << from << ".." << to;

        EXPECT_EQ (overview.getLevel (std::numeric_limits<double>::quiet_NaN(), 1.0), 0.0f);
        EXPECT_EQ (counter.allocations(), 0u);
    }

    history[2000] = std::numeric_limits<float>::quiet_NaN();
    overview.update (history.data(), 2000, 1);
    EXPECT_TRUE (std::isnan (overview.getLevel (2000.0 / length, 2001.0 / length)));
    EXPECT_NEAR (overview.getLevel (0.0, 0.1), 0.25f, 1e-6f);
}
