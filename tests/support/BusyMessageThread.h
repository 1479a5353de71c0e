// Keeps the message thread inside a job of its own until released: whatever is
// posted meanwhile queues behind it. The constructor returns only once the job has
// begun, so nothing posted before it slips in after.
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace testing_support
{
struct BusyMessageThread
{
    BusyMessageThread()
    {
        // Shared with the job: it may still be leaving the wait when this is gone.
        juce::MessageManager::callAsync ([s = state]
                                         {
                                             s->entered.signal();
                                             s->release.wait (20000);
                                         });
        state->entered.wait (20000);
    }

    ~BusyMessageThread() { release(); }

    void release() { state->release.signal(); }

    struct State
    {
        juce::WaitableEvent entered, release;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
};

// While it lives the message thread is slow: a job that sleeps 50 ms is posted
// every 10 ms, a new one only once the last has begun, so the queue does not grow.
struct SlowMessageThread
{
    SlowMessageThread()
    {
        poster = std::thread ([this]
                              {
                                  while (! stop.load())
                                  {
                                      if (! pending->exchange (true))
                                          juce::MessageManager::callAsync ([p = pending]
                                                                           {
                                                                               p->store (false);
                                                                               std::this_thread::sleep_for (std::chrono::milliseconds (50));
                                                                           });

                                      std::this_thread::sleep_for (std::chrono::milliseconds (10));
                                  }
                              });
    }

    ~SlowMessageThread()
    {
        stop = true;
        poster.join();
    }

    std::atomic<bool> stop { false };
    std::shared_ptr<std::atomic<bool>> pending = std::make_shared<std::atomic<bool>> (false);
    std::thread poster;
};

// While it lives, threads that only spin keep cores busy, as a build beside a
// render does.
struct BusyLoops
{
    explicit BusyLoops (int count)
    {
        for (int i = 0; i < count; ++i)
            loops.emplace_back ([this]
                                {
                                    while (! stop.load (std::memory_order_relaxed))
                                    {
                                    }
                                });
    }

    ~BusyLoops()
    {
        stop = true;

        for (auto& t : loops)
            t.join();
    }

    std::atomic<bool> stop { false };
    std::vector<std::thread> loops;
};
} // namespace testing_support
