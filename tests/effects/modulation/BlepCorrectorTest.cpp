/*
 * Checks the tables of step and ramp residuals and the corrector that adds them to a signal around
 * its jumps and corners. Constructing a BlepCorrector or a WaveGenerator fills the global tables,
 * which later instances share. An event's position is negative while it lies ahead, so -10.25
 * means 10.25 samples into the coming block, and processing a block of n samples adds n to it.
 * Events can be applied as given, or first have their heights measured from the block itself, and
 * the corrector keeps its last value and slope so that this works across block borders.
 */
#include "effects/modulation/BlepCorrector.h"
#include "effects/modulation/WaveGenerator.h"
#include "plugin/Globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace
{
// The last index is 160, so a residual lasts 160 / scale samples. The scale is 8 times the
// bandwidth: 20 samples at bandwidth 1, 40 at 0.5.
constexpr int N = BlepCorrector::tableSize;

TEST (BlepTables, StepAndRampResidualsHaveTheirShape)
{
    BlepCorrector corrector;
    ASSERT_EQ (N, 161);
    ASSERT_EQ (blepStepTable.size(), N);
    ASSERT_EQ (blepRampTable.size(), N);

    // A positive step height stands for a drop, so a residual near 1 fills in almost the whole
    // drop at first, then swings below zero and ends at exactly 0, which leaves no new step.
    EXPECT_NEAR (blepStepTable[0], 0.9996f, 1e-3f);
    EXPECT_EQ (blepStepTable[N - 1], 0.0f);
    EXPECT_NEAR (*std::min_element (blepStepTable.begin(), blepStepTable.end()), -0.15f, 0.01f);

    // A corner has no jump, so its residual starts at zero. It is deepest near index 23, about
    // three samples after the corner at scale 8.
    EXPECT_NEAR (blepRampTable[0], 0.0f, 1e-3f);
    EXPECT_EQ (blepRampTable[N - 1], 0.0f);
    const auto rampMin = std::min_element (blepRampTable.begin(), blepRampTable.end());
    EXPECT_NEAR (*rampMin, -0.11f, 0.01f);
    EXPECT_NEAR ((int) (rampMin - blepRampTable.begin()), 23, 2);
}

TEST (BlepTables, ConcurrentFirstConstructionsBuildOnce)
{
    ASSERT_TRUE (blepStepTable.isEmpty()); // each test runs in a fresh process
    ASSERT_TRUE (sineTable.isEmpty());

    std::vector<std::vector<float>> seen (4);
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&seen, t]
                              {
                                  WaveGenerator generator; // builds both correction tables and the sine table
                                  // Copied right after construction, so a thread that got past it
                                  // while the tables were half built would differ from the others.
                                  // Each thread writes only its own element of seen, which needs
                                  // no lock.
                                  seen[(size_t) t].assign (blepStepTable.begin(), blepStepTable.end());
                                  seen[(size_t) t].insert (seen[(size_t) t].end(), blepRampTable.begin(), blepRampTable.end());
                                  seen[(size_t) t].push_back ((float) sineTable.size());
                              });

    for (auto& t : threads)
        t.join();

    // A second build would have appended a second copy.
    EXPECT_EQ (blepStepTable.size(), N);
    EXPECT_EQ (blepRampTable.size(), N);
    EXPECT_EQ (sineTable.size(), 100);

    for (const auto& tables : seen)
        EXPECT_EQ (tables, seen[0]);

    std::vector<float> step, ramp;
    BlepCorrector::computeBlepTables (step, ramp);
    EXPECT_EQ (step, std::vector<float> (blepStepTable.begin(), blepStepTable.end()));
}

TEST (BlepTables, SineTableIsSharedAndReadAtItsPeaks)
{
    WaveGenerator first, second;
    ASSERT_EQ (sineTable.size(), 100);
    // 100 entries cover one period, so a quarter of it is entry 25 and three quarters is entry 75.
    EXPECT_NEAR (sineTable[25], 1.0f, 1e-6f);
    EXPECT_NEAR (sineTable[75], -1.0f, 1e-6f);

    WaveGenerator third;
    EXPECT_EQ (sineTable.size(), 100);
    EXPECT_NEAR (sineTableAt (juce::MathConstants<float>::halfPi), 1.0f, 1e-6f);

    third.setWaveType (WaveGenerator::sine);
    EXPECT_NEAR (third.getWaveValue (juce::MathConstants<float>::halfPi), 1.0f, 1e-6f);
    EXPECT_NEAR (third.getWaveValue (3.0f * juce::MathConstants<float>::halfPi), -1.0f, 1e-6f);
}

TEST (BlepCorrector, StepCorrectsOnlyTheSamplesItsTableSpans)
{
    BlepCorrector corrector; // bandwidth 0.5: scale 4
    // Sample j reads the table at (j - 10.25) * 4 = 4j - 41. That is negative up to sample 10 and
    // 163, past the end, at sample 51.
    corrector.addEvent ({ -10.25f, 0.0f, 2.0f, 0.0f });

    std::vector<float> block (64, 0.0f);
    corrector.applyEvents (block.data(), 64);

    for (int j = 0; j < 64; ++j)
    {
        if (j < 11 || j > 50)
        {
            EXPECT_EQ (block[(size_t) j], 0.0f) << j;
            continue;
        }

        // s runs from 3 at sample 11 to 159 at sample 50.
        const float s = ((float) j - 10.25f) * 4.0f;
        const int i = (int) s;
        // At sample 50 s is 159, so i + 1 reaches entry 160, the last one.
        const float expected = 2.0f * (blepStepTable[i] + (blepStepTable[i + 1] - blepStepTable[i]) * (s - (float) i));
        EXPECT_NEAR (block[(size_t) j], expected, 1e-6f) << j;
    }

    EXPECT_NE (block[11], 0.0f);
    EXPECT_EQ (corrector.getNumEvents(), 0); // position 53.75: its span lies behind the block
}

TEST (BlepCorrector, RampEventBendsTheSlopeAfterTheCorner)
{
    BlepCorrector corrector;
    corrector.setBandwidth (1.0f);
    corrector.addEvent ({ -2.0f, 0.0f, 0.0f, 0.5f });

    std::vector<float> block (32, 0.0f);
    corrector.applyEvents (block.data(), 32);

    EXPECT_EQ (block[1], 0.0f);
    // At scale 8 samples 2 to 21 read entries 0, 8 and so on to 152. Sample 22 would meet the
    // closing zero at 160, and from 23 on the index is past the table.
    for (int j = 2; j < 22; ++j)
        EXPECT_NEAR (block[(size_t) j], 0.5f * blepRampTable[(j - 2) * 8], 1e-6f) << j;
    for (int j = 23; j < 32; ++j)
        EXPECT_EQ (block[(size_t) j], 0.0f) << j;
}

TEST (BlepCorrector, BandwidthClampsAndEventListsHandOver)
{
    BlepCorrector corrector;
    corrector.setBandwidth (0.0f);
    EXPECT_FLOAT_EQ (corrector.getBandwidth(), 0.001f);
    corrector.setBandwidth (3.0f);
    EXPECT_FLOAT_EQ (corrector.getBandwidth(), 1.0f);

    // Starts with one event to show that takeEvents replaces what the vector held, even when there
    // is nothing to take.
    std::vector<BlepEvent> taken { BlepEvent() };
    corrector.takeEvents (taken);
    EXPECT_TRUE (taken.empty());

    std::vector<BlepEvent> none;
    corrector.appendEvents (none);
    EXPECT_EQ (corrector.getNumEvents(), 0);

    corrector.addEvent ({ -1.0f, 0.0f, 2.0f, 0.0f });
    corrector.addEvent ({ -2.0f, 0.0f, -2.0f, 0.0f });
    corrector.takeEvents (taken);
    ASSERT_EQ (taken.size(), 2u);
    EXPECT_EQ (taken[0].stepHeight, 2.0f);
    EXPECT_EQ (taken[1].stepHeight, -2.0f);
    EXPECT_EQ (taken[0].scale, 8.0f); // recorded at bandwidth 1
    EXPECT_EQ (corrector.getNumEvents(), 0);

    BlepCorrector other;
    // Appending empties the source vector, so the events end up in one list only.
    other.appendEvents (taken);
    EXPECT_TRUE (taken.empty());
    EXPECT_EQ (other.getNumEvents(), 2);

    // An index past the end is ignored.
    other.removeEvent (5);
    EXPECT_EQ (other.getNumEvents(), 2);
    other.removeEvent (0);
    EXPECT_EQ (other.getNumEvents(), 1);
}

TEST (BlepCorrector, FullListDropsTheOldestWithoutAllocating)
{
    BlepCorrector corrector;

    for (int i = 0; i < BlepCorrector::eventCapacity + 10; ++i)
        corrector.addEvent ({ (float) -i, 0.0f, 1.0f, 0.0f });

    EXPECT_EQ (corrector.getNumEvents(), BlepCorrector::eventCapacity);

    std::vector<BlepEvent> taken;
    corrector.takeEvents (taken);
    // Positions run from 0 down to -(capacity + 9), so losing the oldest ten leaves -10 at the
    // front.
    EXPECT_EQ (taken.front().position, -10.0f); // the first ten gave way
    EXPECT_EQ (taken.back().position, (float) -(BlepCorrector::eventCapacity + 9));
}

// A block that follows the line 0.1 j, with the part from sample 5 on lowered by `jump`.
std::vector<float> lineWithJumpAt5 (float jump, int n = 16)
{
    std::vector<float> block ((size_t) n);

    // With a jump of 0.3, sample 4 is 0.4 and sample 5 is 0.2 where the line would have reached
    // 0.5.
    for (int j = 0; j < n; ++j)
        block[(size_t) j] = 0.1f * (float) j - (j >= 5 ? jump : 0.0f);

    return block;
}

TEST (BlepCorrector, MeasuredJumpsReplaceOrRemoveEvents)
{
    const struct
    {
        float jump;
        bool kept;
    } cases[] = { { 0.3f, true }, { 0.00005f, false }, { -0.3f, true } };

    for (const auto& c : cases)
    {
        BlepCorrector corrector;
        corrector.setBandwidth (0.25f);
        // Offset 1 and position -4.5: the event lies half-way between samples 4 and 5.
        corrector.addEvent ({ -4.5f, 0.0f, 2.0f, 0.0f });

        const auto block = lineWithJumpAt5 (c.jump);
        corrector.measureEvents (block.data(), (int) block.size(), 1.0f);

        std::vector<BlepEvent> events;
        corrector.takeEvents (events);

        if (! c.kept)
        {
            EXPECT_TRUE (events.empty()) << c.jump;
            continue;
        }

        ASSERT_EQ (events.size(), 1u);
        // The height is measured against the continued slope: 0.5 expected less 0.2 found gives
        // 0.3, not the bare difference of 0.2. It replaces the generator's 2.0.
        EXPECT_NEAR (events[0].stepHeight, c.jump, 1e-5f);
        // The offset of 1 passed to measureEvents moves the event one sample later, from -4.5 to
        // -5.5. The scale stays at 8 * 0.25 = 2.
        EXPECT_EQ (events[0].position, -5.5f);
        EXPECT_EQ (events[0].scale, 2.0f);
        EXPECT_EQ (events[0].slopeChange, 0.0f);
    }
}

TEST (BlepCorrector, EventPastTheBlockIsMeasuredInTheNextOne)
{
    BlepCorrector corrector;
    const int n = 16;

    // Seen through the one-sample offset, its jump lies between samples 2 and 3 of
    // the next block. Its generator height must not be applied to this one.
    corrector.addEvent ({ -(float) n - 2.5f, 0.0f, 2.0f, 0.0f });

    std::vector<float> first ((size_t) n, 0.0f);
    corrector.measureEvents (first.data(), n, 1.0f);
    // Moves the event on by the block's 16 samples, from -18.5 to -2.5, which puts it between
    // samples 2 and 3 of the next block.
    corrector.correctBlock (first.data(), n);
    EXPECT_EQ (first, std::vector<float> ((size_t) n, 0.0f));
    ASSERT_EQ (corrector.getNumEvents(), 1);

    // The next block drops by 0.4 between samples 2 and 3.
    std::vector<float> second ((size_t) n, 0.0f);
    for (int j = 3; j < n; ++j)
        second[(size_t) j] = -0.4f;

    corrector.measureEvents (second.data(), n, 1.0f);
    std::vector<BlepEvent> events;
    corrector.takeEvents (events);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_NEAR (events[0].stepHeight, 0.4f, 1e-5f);
    EXPECT_FLOAT_EQ (events[0].position, -3.5f);
}

TEST (BlepCorrector, ShortBlocksTakeTheSlopeFromThePreviousBlock)
{
    BlepCorrector corrector;
    std::vector<float> block { 0.0f, 0.5f, 1.0f, 1.5f };
    corrector.correctBlock (block.data(), 4);
    EXPECT_FLOAT_EQ (corrector.getLastValue(), 1.5f);
    EXPECT_FLOAT_EQ (corrector.getLastSlope(), 0.5f);

    float one = 1.75f;
    corrector.correctBlock (&one, 1);
    EXPECT_FLOAT_EQ (corrector.getLastValue(), 1.75f);
    // A block of one sample has no slope of its own, so it is taken against the previous block's
    // last value: 1.75 - 1.5.
    EXPECT_FLOAT_EQ (corrector.getLastSlope(), 0.25f);

    // With the newest event in the last sample, the slope is the one before it.
    corrector.addEvent ({ -1.25f, 0.0f, 1.0f, 0.0f });
    float two[2] = { 2.0f, 9.0f };
    corrector.correctBlock (two, 2);
    EXPECT_FLOAT_EQ (corrector.getLastValue(), 9.0f);
    // The difference 9.0 - 2.0 spans the event's jump and would give a false slope of 7.
    EXPECT_FLOAT_EQ (corrector.getLastSlope(), 0.25f); // 2.0 - 1.75

    // Clearing also forgets the last value and slope, so the next block starts as if after
    // silence.
    corrector.clearEvents();
    EXPECT_EQ (corrector.getLastValue(), 0.0f);
    EXPECT_EQ (corrector.getLastSlope(), 0.0f);
}
} // namespace
