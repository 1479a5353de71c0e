/*
 * Checks a FIFO that hands floats from one writer to one reader: its capacity, what a full one
 * refuses, and how read, readLatest and readIntoRing behave at the wrap and when little or nothing
 * is ready. The inputs are runs of consecutive whole numbers, so a lost, repeated or misplaced
 * value shows as a break in the run. Single-threaded tests move the positions to a chosen slot
 * first and then check exact results. Two further tests run a real second thread and check only
 * what must hold under any timing.
 */
#include "engine/SampleFifo.h"

#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
// Gives n consecutive values, so ramp (3, 10.0f) is 10, 11, 12 and ramp (0) is empty. Starting at
// 1 by default keeps the values distinct from the zeros and -1s used as fill.
std::vector<float> ramp (int n, float first = 1.0f)
{
    std::vector<float> values ((size_t) n);
    std::iota (values.begin(), values.end(), first);
    return values;
}

TEST (SampleFifo, HoldsOneLessThanItsSizeAndDropsTheRest)
{
    SampleFifo fifo;
    EXPECT_EQ (fifo.getTotalSize(), 512);

    const auto values = ramp (600);
    std::vector<float> out (600);
    int written = 0, full = 0, read = 0;
    size_t allocations = 0;

    {
        // Only the three FIFO calls are counted: the vectors are allocated before this scope and
        // the expectations run after it.
        testing_support::ScopedAllocationCounter counter;
        written = fifo.write (values.data(), 600);
        full = fifo.write (values.data(), 1);
        read = fifo.read (out.data(), 600);
        allocations = counter.allocations();
    }

    EXPECT_EQ (written, 511);
    EXPECT_EQ (full, 0);
    EXPECT_EQ (read, 511);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[510], 511.0f); // the first 511 kept, the rest dropped
    // The end is the slot after the last one read: slots 0..510 were read, so it is 511.
    EXPECT_EQ (fifo.getLastReadEnd(), 511);
}

TEST (SampleFifo, ReadReturnsWhatIsReadyAcrossTheWrap)
{
    SampleFifo fifo;
    fifo.setSize (8);

    const auto values = ramp (6);
    std::vector<float> out (10, -1.0f);

    // Move both positions to 5 so the next values wrap.
    fifo.write (values.data(), 5);
    fifo.read (out.data(), 5);

    // Fills slots 5, 6 and 7 of the eight, which brings the write position back to slot 0.
    ASSERT_EQ (fifo.write (values.data(), 3), 3);
    EXPECT_EQ (fifo.read (out.data(), 10), 3);
    EXPECT_EQ (fifo.getNumReady(), 0);
    EXPECT_EQ (fifo.read (out.data(), 10), 0);

    ASSERT_EQ (fifo.write (values.data(), 6), 6); // slots 0..5 after 5, 6, 7
    EXPECT_EQ (fifo.read (out.data(), 10), 6);
    EXPECT_EQ (std::vector<float> (out.begin(), out.begin() + 6), values);
    EXPECT_EQ (fifo.getLastReadEnd(), 6);
}

TEST (SampleFifo, ReadLatestGivesTheNewestValuesAndConsumesAll)
{
    SampleFifo fifo;
    const auto values = ramp (6);
    fifo.write (values.data(), 6);

    std::vector<float> out (4);
    // Six are ready and four are asked for: 3..6 come out, and the skipped 1 and 2 count as
    // consumed too.
    fifo.readLatest (out.data(), 4);
    EXPECT_EQ (out, (std::vector<float> { 3, 4, 5, 6 }));
    EXPECT_EQ (fifo.getNumReady(), 0);

    // With fewer ready than asked, older values fill the front.
    const float seven = 7.0f;
    // Only 7 is ready now; 4, 5 and 6 were consumed before but still stand in their slots, so they
    // can fill the front.
    fifo.write (&seven, 1);
    fifo.readLatest (out.data(), 4);
    EXPECT_EQ (out, (std::vector<float> { 4, 5, 6, 7 }));

    // Nothing ready: the newest values again, positions untouched.
    fifo.readLatest (out.data(), 4);
    EXPECT_EQ (out, (std::vector<float> { 4, 5, 6, 7 }));
    EXPECT_EQ (fifo.getNumReady(), 0);
}

TEST (SampleFifo, ReadLatestWrapsBackwardsOverTheEnd)
{
    SampleFifo fifo;
    // Nine slots are 2 * 4 + 1, just enough for readLatest to give four values without growing the
    // FIFO.
    fifo.setSize (9);
    std::vector<float> out (9);

    const auto first = ramp (7);
    fifo.write (first.data(), 7);
    fifo.read (out.data(), 7);

    const auto next = ramp (3, 10.0f); // lands in slots 7, 8, 0
    fifo.write (next.data(), 3);
    // Going back four from slot 0 passes slots 8 and 7 and ends at slot 6, which still holds the 7
    // that was already read.
    fifo.readLatest (out.data(), 4);
    EXPECT_EQ (std::vector<float> (out.begin(), out.begin() + 4), (std::vector<float> { 7, 10, 11, 12 }));
}

TEST (SampleFifo, ReadLatestGrowsATooSmallFifo)
{
    constexpr int n = 16;
    SampleFifo fifo;
    fifo.setSize (2 * n);

    const auto values = ramp (10);
    fifo.write (values.data(), 10);

    std::vector<float> out (n, -1.0f);
    // Asking for 16 needs 33 slots and there are 32, so this call resizes. The ten waiting values
    // are lost and the output is zeros, which the -1 fill shows were really written.
    fifo.readLatest (out.data(), n);
    EXPECT_EQ (fifo.getTotalSize(), 2 * n + 1);
    EXPECT_EQ (out, std::vector<float> (n, 0.0f));
    EXPECT_EQ (fifo.getNumReady(), 0);
}

TEST (SampleFifo, HandsOverEveryValueInOrderBetweenThreads)
{
    SampleFifo fifo;
    fifo.setSize (64);
    // Well below 2^24, up to which a float holds every whole number exactly, so the comparison
    // with expected is exact.
    constexpr int total = 200000;
    std::atomic<bool> outOfOrder { false };

    std::thread reader ([&]
                        {
                            float expected = 0.0f;
                            float chunk[37];

                            while (expected < (float) total)
                            {
                                const int got = fifo.read (chunk, 37);

                                // expected counts the values received, not those that matched, so
                                // a wrong value sets the flag and the loop still reaches its end.
                                for (int i = 0; i < got; ++i, expected += 1.0f)
                                    if (chunk[i] != expected)
                                        outOfOrder = true;

                                if (got == 0)
                                    std::this_thread::yield();
                            }
                        });

    float next = 0.0f;
    float block[23];

    while (next < (float) total)
    {
        const int n = (int) std::min (23.0f, (float) total - next);

        for (int i = 0; i < n; ++i)
            block[i] = next + (float) i;

        // A nearly full FIFO may take only part of the block. Advancing by the stored count offers
        // the rest again: if 10 of 23 fit, the next block starts 10 further on.
        const int stored = fifo.write (block, n);
        next += (float) stored;

        if (stored == 0)
            std::this_thread::yield();
    }

    reader.join();
    EXPECT_FALSE (outOfOrder);
}
// A view reads the newest values while the audio thread writes a ramp: every
// read is a run of consecutive values (zeros before the first ones), never
// slots the writer is filling or has refilled (clean under ThreadSanitizer).
TEST (SampleFifo, ReadLatestWhileWritingGivesConsecutiveNewestValues)
{
    constexpr int n = 64;
    SampleFifo fifo;
    // The size at which readLatest of n values need not grow, so no resize happens while the
    // writer is running.
    fifo.setSize (2 * n + 1);
    std::atomic<bool> running { true };

    std::thread writer ([&]
                        {
                            float next = 1.0f;
                            float block[29];

                            while (running.load())
                            {
                                for (int i = 0; i < 29; ++i)
                                    block[i] = next + (float) i;

                                next += (float) fifo.write (block, 29);
                            }
                        });

    std::vector<float> out (n);
    float previousNewest = 0.0f;
    int broken = 0;

    // On a loaded machine the writer may start late: the reads below must overlap its writes.
    EXPECT_TRUE (testing_support::waitFor ([&] { return fifo.getNumReady() > 0; }, 10000));

    for (int round = 0; round < 20000 && broken == 0; ++round)
    {
        fifo.readLatest (out.data(), n);

        // A pair whose first value is 0 is skipped, which lets leading zeros and the step to the
        // first real value pass. A zero after a real value still counts as broken.
        for (int i = 1; i < n; ++i)
            if (out[(size_t) i - 1] != 0.0f && out[(size_t) i] != out[(size_t) i - 1] + 1.0f)
                ++broken;

        // Never older than the previous read.
        if (out.back() < previousNewest)
            ++broken;

        previousNewest = out.back();
    }

    // Must come before the join, since the writer loops until it sees this.
    running = false;
    writer.join();
    EXPECT_EQ (broken, 0);
    // Reads of nothing but zeros would pass the checks above, so at least one real value must have
    // arrived.
    EXPECT_GT (previousNewest, 0.0f);
}
} // namespace

namespace
{
// A FIFO of 1024 slots holding `waiting` values 1, 2, ... and a 512-entry ring of -1s.
struct RingCase
{
    const char* name;
    int waiting;
    int writeIndex;
    int expectedCount;
    int firstValueAt;    // ring index that gets the first value kept
    float firstValue;    // that value
    int lastValueAt;     // ring index of the newest value
};

TEST (SampleFifoReadIntoRing, DropsTheOldestWrapsAtTheRingEndAndRefusesANegativeIndex)
{
    // With 600 waiting and 512 places, the oldest 88 are dropped and 89 lands at index 0. From
    // index 500, values 1..12 fill 500..511 and 13..20 fill 0..7. The -1 positions are never used
    // as indices, because cases with a count of 0 leave the loop early.
    const RingCase cases[] = {
        { "more waiting than the ring holds", 600, 0, 512, 0, 89.0f, 511 },
        { "wrapping from index 500", 20, 500, 20, 500, 1.0f, 7 },
        { "negative write index", 20, -1, 0, -1, 0.0f, -1 },
        { "nothing waiting", 0, 10, 0, -1, 0.0f, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SampleFifo fifo;
        fifo.setSize (1024);
        const auto values = ramp (c.waiting);
        ASSERT_EQ (fifo.write (values.data(), c.waiting), c.waiting);

        juce::Array<float> ring;
        ring.insertMultiple (0, -1.0f, 512);
        size_t allocations = 0;
        int count = 0;

        {
            testing_support::ScopedAllocationCounter counter;
            count = fifo.readIntoRing (ring, c.writeIndex);
            allocations = counter.allocations();
        }

        EXPECT_EQ (count, c.expectedCount);
        EXPECT_EQ (allocations, 0u);

        if (c.expectedCount == 0)
        {
            EXPECT_EQ (fifo.getNumReady(), c.waiting) << "nothing may be consumed";
            EXPECT_EQ (std::count (ring.begin(), ring.end(), -1.0f), 512) << "nothing may be written";
            continue;
        }

        EXPECT_EQ (fifo.getNumReady(), 0);
        EXPECT_FLOAT_EQ (ring[c.firstValueAt], c.firstValue);
        EXPECT_FLOAT_EQ (ring[c.lastValueAt], (float) c.waiting);

        // The values run on one by one across the wrap.
        for (int k = 0; k < count; ++k)
            EXPECT_FLOAT_EQ (ring[(c.firstValueAt + k) % 512], c.firstValue + (float) k) << k;

        if (c.writeIndex == 500)
            EXPECT_FLOAT_EQ (ring[8], -1.0f) << "the ring past the last value stays";
    }
}

TEST (SampleFifoReadIntoRing, AnIndexPastAShrunkenRingPutsTheValuesAtItsStart)
{
    SampleFifo fifo;
    fifo.setSize (1024);
    const auto values = ramp (30);
    fifo.write (values.data(), 30);

    juce::Array<float> ring;
    ring.insertMultiple (0, 0.0f, 100);

    // Index 400 lies outside the 100 entries, so writing restarts at 0 and the ring keeps its
    // size.
    EXPECT_EQ (fifo.readIntoRing (ring, 400), 30);
    EXPECT_EQ (ring.size(), 100);

    for (int k = 0; k < 30; ++k)
        EXPECT_FLOAT_EQ (ring[k], (float) (k + 1));
}
} // namespace
