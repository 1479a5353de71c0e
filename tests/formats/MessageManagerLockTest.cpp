#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace testing_support;

namespace
{
// Takes and drops the message manager's lock in a tight loop, with a moment's
// work under it, as threads filling a shown tree do. Each lock lives on the
// stack, so the next one reuses the address of the last.
class MmlLockCycler : public juce::Thread
{
public:
    MmlLockCycler (int cycles, std::atomic<int>& counter)
        : juce::Thread ("Lock cycler"), numCycles (cycles), held (counter)
    {
    }

    void run() override
    {
        for (int i = 0; i < numCycles && ! threadShouldExit(); ++i)
        {
            const juce::MessageManagerLock lock (this);

            if (! lock.lockWasGained())
                return;

            // Only the message thread or the lock's holder may be here.
            EXPECT_TRUE (juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager());
            held.fetch_add (1, std::memory_order_relaxed);
            ++completed;
        }
    }

    int completed = 0;

private:
    int numCycles;
    std::atomic<int>& held;
};
} // namespace

// The message thread must be done with a lock before its owner returns from
// dropping it: a lock on a worker's stack is gone the moment the worker goes
// on, and the next one takes its place. The hand-over is quickest, and the
// worker most likely to find the lock gained before it waits, when the message
// thread sits idle until each request wakes it.
TEST (MessageManagerLock, ThreadsTakingAndDroppingTheLockInALoopGetItEveryTime)
{
    constexpr int cycles = 3000;

    for (const int numThreads : { 1, 4 })
    {
        SCOPED_TRACE (juce::String (numThreads) + " threads");
        std::atomic<int> held { 0 };
        std::vector<std::unique_ptr<MmlLockCycler>> cyclers;

        for (int i = 0; i < numThreads; ++i)
            cyclers.push_back (std::make_unique<MmlLockCycler> (cycles, held));

        for (auto& cycler : cyclers)
            cycler->startThread();

        for (auto& cycler : cyclers)
        {
            EXPECT_TRUE (cycler->waitForThreadToExit (-1));
            EXPECT_EQ (cycler->completed, cycles);
        }

        EXPECT_EQ (held.load(), numThreads * cycles);
    }
}

// A worker told to stop while it waits gives up the wait; the message thread,
// which may be about to hand it the lock, must not touch the lock afterwards.
TEST (MessageManagerLock, StoppingWaitersNeverLeaveTheMessageThreadHoldingAGoneLock)
{
    std::atomic<int> held { 0 };

    for (int round = 0; round < 200; ++round)
    {
        MmlLockCycler cycler (1000000, held);
        cycler.startThread();
        juce::Thread::yield();
        cycler.stopThread (-1);
    }

    // Nothing is left held: a worker that asks now gets the lock every time.
    MmlLockCycler after (50, held);
    after.startThread();
    EXPECT_TRUE (after.waitForThreadToExit (-1));
    EXPECT_EQ (after.completed, 50);
}
