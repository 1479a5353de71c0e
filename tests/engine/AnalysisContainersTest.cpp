/*
 * Pins down how the analysis containers behave at their edges: which elements die and in what
 * order, what an index outside the range reads or writes, and what new entries hold. The
 * owned-array tests fill the container with elements that log their id on destruction, so the log
 * shows the order of deletion. One of them also has each dying element test whether the
 * container's lock is free.
 */
#include "engine/AnalysisContainers.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct Tracked
{
    Tracked (int idIn, std::vector<int>& deletedIn, const juce::CriticalSection* lockIn)
        : id (idIn), deleted (deletedIn), lock (lockIn) {}

    ~Tracked()
    {
        deleted.push_back (id);

        // Another thread must be able to take the container's lock while an element dies.
        if (lock != nullptr)
        {
            bool free = false;
            // The try needs a second thread: juce::CriticalSection is re-entrant, so tryEnter() on
            // the deleting thread would succeed even while that thread held the lock.
            std::thread probe ([&]
                               {
                                   free = lock->tryEnter();
                                   if (free)
                                       lock->exit();
                               });
            probe.join();
            // One failed try keeps this false for later elements, and being static it outlives
            // them, so a test resets it before the step it judges.
            lockWasFree = lockWasFree && free;
        }
    }

    int id;
    // A reference, so the vector must be declared before the container that holds these elements,
    // to outlive it.
    std::vector<int>& deleted;
    const juce::CriticalSection* lock;
    static inline bool lockWasFree = true;
};

TEST (AnalysisContainers, RemovingARangeKeepsTheFrontAndDeletesOutsideTheLock)
{
    std::vector<int> deleted;
    LockedOwnedArray<Tracked> ring;

    for (int i = 0; i < 6; ++i)
        ring.add (std::make_unique<Tracked> (i, deleted, &ring.getLock()));

    auto* kept = ring[3];
    Tracked::lockWasFree = true;
    ring.removeFrom (4);

    EXPECT_EQ (ring.size(), 4);
    EXPECT_EQ (ring[3], kept);
    EXPECT_EQ (ring[4], nullptr);
    EXPECT_EQ (ring[-1], nullptr);
    EXPECT_EQ (deleted, (std::vector<int> { 5, 4 }));
    EXPECT_TRUE (Tracked::lockWasFree);

    ring.removeFrom (10); // nothing beyond the end
    EXPECT_EQ (ring.size(), 4);
}

TEST (AnalysisContainers, DestructionDeletesFromTheLastToTheFirst)
{
    std::vector<int> deleted;

    {
        LockedOwnedArray<Tracked> pads;
        pads.ensureStorageAllocated (16);

        for (int i = 0; i < 6; ++i)
            pads.add (std::make_unique<Tracked> (i, deleted, nullptr));
    }

    EXPECT_EQ (deleted, (std::vector<int> { 5, 4, 3, 2, 1, 0 }));
}

TEST (AnalysisContainers, StepGridHasExactly256ZeroedStepsAndIgnoresOthers)
{
    StepGrid grid;
    ASSERT_EQ (grid.size(), 256);

    for (int i = 0; i < grid.size(); ++i)
    {
        EXPECT_FALSE (grid[i].hitMark);
        EXPECT_EQ (grid[i].hitCount, 0);
        EXPECT_EQ (grid[i].gain, 0.0f);
    }

    StepHit hit;
    hit.hitMark = true;
    hit.hitCount = 3;
    grid.set (255, hit);
    grid.set (256, hit);
    grid.set (-1, hit);

    EXPECT_TRUE (grid.get (255).hitMark);
    EXPECT_FALSE (grid.get (256).hitMark);
    EXPECT_EQ (grid.get (-1).hitCount, 0);
}

TEST (AnalysisContainers, SignatureGrowsWithFalseAndReadsFalseBeyondItsEnd)
{
    CepstrumSignature signature;
    EXPECT_TRUE (signature.isEmpty());

    signature.resize (2);
    signature.set (1, true);
    // Growing from 2 to 4 keeps the true at index 1 and adds false at 2 and 3; index 4 is past the
    // end.
    signature.resize (4);

    EXPECT_EQ (signature.size(), 4);
    EXPECT_TRUE (signature[1]);
    EXPECT_FALSE (signature[2]);
    EXPECT_FALSE (signature[3]);
    EXPECT_FALSE (signature[4]);

    CepstrumSignature copy;
    copy.assign (signature);
    EXPECT_EQ (copy.size(), 4);
    EXPECT_TRUE (copy[1]);

    signature.clear();
    EXPECT_TRUE (signature.isEmpty());
    EXPECT_FALSE (signature[1]);
}
} // namespace
