// Another thread asking whether something still loads, over and over, as the
// root's message-thread jobs and the preset scanner do while a host bounces.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace testing_support
{
struct LoadingAsker
{
    explicit LoadingAsker (std::function<bool()> isLoading)
        : thread ([this, ask = std::move (isLoading)]
                  {
                      while (asking.load (std::memory_order_relaxed))
                      {
                          if (ask())
                              ++loadingAnswers;

                          ++asks;
                      }
                  })
    {
    }

    ~LoadingAsker() { stop(); }

    void stop()
    {
        asking = false;

        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> asking { true };
    std::atomic<long> asks { 0 }, loadingAnswers { 0 };
    // Last: it starts once the counters exist.
    std::thread thread;
};
} // namespace testing_support
