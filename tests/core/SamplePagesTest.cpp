#include "core/SamplePages.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <malloc.h>

namespace
{
std::size_t heapFromSystem()
{
    const auto info = mallinfo2();
    return info.arena + info.hblkhd;
}
} // namespace

TEST (SamplePages, BuffersReferToZeroedAlignedChannelsAndResizeWithoutAllocating)
{
    juce::AudioBuffer<float> buffer;
    SamplePages pages;
    allocateSamplePages (buffer, pages, 2, 1001);

    ASSERT_EQ (buffer.getNumChannels(), 2);
    ASSERT_EQ (buffer.getNumSamples(), 1001);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (buffer.getReadPointer (c)) % 16, 0u) << c;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (c, i), 0.0f) << c << ", " << i;
    }

    // The channels do not overlap.
    buffer.setSample (0, 1000, 1.0f);
    EXPECT_EQ (buffer.getSample (1, 0), 0.0f);

    {
        testing_support::ScopedAllocationCounter counter;
        referToPages (buffer, pages, 2, 10);
        referToPages (buffer, pages, 2, 1001);
        EXPECT_EQ (counter.allocations(), 0u);
    }

    EXPECT_EQ (buffer.getSample (0, 1000), 1.0f);

    // Fresh pages replace the old ones; an empty buffer is fine too.
    allocateSamplePages (buffer, pages, 2, 0);
    EXPECT_EQ (buffer.getNumSamples(), 0);
    allocateSamplePages (buffer, pages, 2, 4096);
    EXPECT_EQ (buffer.getSample (0, 1000), 0.0f);
}

// Once the heap has given a block of megabytes back, it keeps blocks that size
// for itself; pages never enter the heap, so freeing them gives them back.
TEST (SamplePages, LargeBuffersNeverGrowTheHeap)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator replaces the heap measured here";
#endif
    constexpr std::size_t megabytes = 1024 * 1024;
    std::free (std::malloc (24 * megabytes)); // raises the heap's threshold for blocks of their own

    const auto before = heapFromSystem();

    for (int round = 0; round < 4; ++round)
    {
        juce::AudioBuffer<float> buffer;
        SamplePages pages;
        allocateSamplePages (buffer, pages, 2, (int) (5 * megabytes / sizeof (float)));
        buffer.clear();
        EXPECT_LT (heapFromSystem(), before + megabytes) << round;
    }
}
