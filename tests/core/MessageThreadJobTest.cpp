// Jobs handed to the message thread: they run there, a thread told to stop
// takes back a job that has not begun, and a job that has begun is waited for.
#include "core/MessageThreadJob.h"
#include "support/BusyMessageThread.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace testing_support;

// A juce::Thread that hands one job over and records what came of it.
struct HandingThread : juce::Thread
{
    HandingThread (std::function<void()> jobToUse, MessageThreadJob::Wait waitToUse)
        : juce::Thread ("Handing thread"), job (std::move (jobToUse)), wait (waitToUse)
    {
    }

    ~HandingThread() override { stopThread (10000); }

    void run() override
    {
        result = MessageThreadJob::run (job, wait) ? 1 : 0;
    }

    std::function<void()> job;
    MessageThreadJob::Wait wait;
    std::atomic<int> result { -1 };
};

TEST (MessageThreadJob, RunsOnTheMessageThreadFromAnyThread)
{
    std::atomic<int> ranOnMessageThread { 0 };
    auto job = [&] { ranOnMessageThread += juce::MessageManager::getInstance()->isThisTheMessageThread() ? 1 : 0; };

    // A plain thread (the test's), a juce::Thread, and the message thread itself.
    EXPECT_TRUE (MessageThreadJob::run (job));

    HandingThread handing (job, MessageThreadJob::Wait::untilStopped);
    handing.startThread();
    ASSERT_TRUE (waitFor ([&] { return handing.result.load() >= 0; }, 20000));
    EXPECT_EQ (handing.result.load(), 1);

    bool inPlace = false;
    runOnMessageThread ([&] { inPlace = MessageThreadJob::run (job); });
    EXPECT_TRUE (inPlace);

    EXPECT_EQ (ranOnMessageThread.load(), 3);
}

// The thread ends while the message thread is still busy, and the job never runs.
TEST (MessageThreadJob, AThreadToldToStopTakesBackAJobThatHasNotBegun)
{
    std::atomic<bool> ran { false };
    {
        BusyMessageThread busy;
        HandingThread handing ([&] { ran = true; }, MessageThreadJob::Wait::untilStopped);
        handing.startThread();
        juce::Thread::sleep (20); // let it post and wait

        handing.signalThreadShouldExit();
        EXPECT_TRUE (handing.waitForThreadToExit (10000)) << "the thread does not wait for the message thread";
        EXPECT_EQ (handing.result.load(), 0);
    }

    drainMessageQueue();
    EXPECT_FALSE (ran.load());
}

// A begun job uses what the caller owns: the caller waits for it, stop or not.
// A job that must run whatever happens waits through a stop too.
TEST (MessageThreadJob, ABegunOrMandatoryJobIsWaitedForThroughAStop)
{
    for (const auto wait : { MessageThreadJob::Wait::untilStopped, MessageThreadJob::Wait::untilDone })
    {
        const bool begun = wait == MessageThreadJob::Wait::untilStopped;
        std::atomic<bool> finished { false };
        juce::WaitableEvent inJob, jobMayEnd;

        auto busy = begun ? nullptr : std::make_unique<BusyMessageThread>();
        HandingThread handing ([&]
                               {
                                   inJob.signal();
                                   jobMayEnd.wait (20000);
                                   finished = true;
                               },
                               wait);
        handing.startThread();

        if (begun)
            ASSERT_TRUE (inJob.wait (20000));
        else
            juce::Thread::sleep (20);

        handing.signalThreadShouldExit();
        juce::Thread::sleep (50);
        EXPECT_EQ (handing.result.load(), -1) << "still waiting, begun " << begun;

        busy.reset();
        jobMayEnd.signal();
        ASSERT_TRUE (handing.waitForThreadToExit (20000));
        EXPECT_EQ (handing.result.load(), 1) << begun;
        EXPECT_TRUE (finished.load()) << begun;
    }
}

// What a job holds goes with it on the message thread, before the caller goes
// on: a tree handle whose tree the message thread listens to, let go on the
// caller's thread as the last one, would reach those listeners from there.
TEST (MessageThreadJob, WhatAJobHoldsIsLetGoOnTheMessageThreadBeforeTheCallerGoesOn)
{
    struct Held
    {
        explicit Held (std::atomic<int>& countToUse) : elsewhere (countToUse) {}
        ~Held() { elsewhere += juce::MessageManager::getInstance()->isThisTheMessageThread() ? 0 : 1; }
        std::atomic<int>& elsewhere;
    };

    std::atomic<int> elsewhere { 0 };
    int ran = 0, heldOnReturn = 0;

    // Who lets go last is a race between the two threads: many jobs give both a chance.
    for (int i = 0; i < 200; ++i)
    {
        std::weak_ptr<Held> watch;
        auto held = std::make_shared<Held> (elsewhere);
        watch = held;

        ASSERT_TRUE (MessageThreadJob::run ([&ran, held = std::move (held)] { ++ran; }));
        heldOnReturn += watch.expired() ? 0 : 1;
    }

    drainMessageQueue();
    EXPECT_EQ (ran, 200);
    EXPECT_EQ (heldOnReturn, 0);
    EXPECT_EQ (elsewhere.load(), 0);
}
} // namespace
