// A watchdog on the message loop: the longest time between two of its turns, which is
// the longest job the message thread ran meanwhile.
#pragma once

#include "support/LoopTurns.h"

#include <gtest/gtest.h>

#include <iostream>
#include <utility>

namespace testing_support
{
// The longest time between two turns of the message loop while it lives.
class LoopWatchdog
{
public:
    LoopWatchdog()
        : turns ([this]
                 {
                     const auto now = juce::Time::getMillisecondCounterHiRes();

                     if (last > 0.0)
                         longest = juce::jmax (longest, now - last);

                     last = now;
                     ++count;
                 })
    {
    }

    bool isWatching() const { return turns.isListening(); }

    // Starts a new measure. Any thread but the message thread.
    void restart()
    {
        runOnMessageThread ([this]
        {
            last = 0.0;
            longest = 0.0;
            count = 0;
        });
    }

    // The longest gap so far and the number of turns. Any thread but the message thread.
    std::pair<double, int> read()
    {
        std::pair<double, int> result;
        runOnMessageThread ([&] { result = { longest, count }; });
        return result;
    }

private:
    double last = 0.0, longest = 0.0; // message thread
    int count = 0;
    LoopTurns turns;
};

// Runs one flow while the watchdog measures it, prints its figure (a "[ FIGURE ]"
// line: the longest message-thread job, the loop turns and the flow's own time) and
// checks that the loop turned and no job reached boundMs.
inline void measureLoopFlow (LoopWatchdog& watchdog, const juce::String& name, const std::function<void()>& flow,
                             double boundMs)
{
    SCOPED_TRACE (name);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    flow();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - start;
    const auto [longestMs, turns] = watchdog.read();

    std::cout << "[ FIGURE   ] " << name << ": longest message-thread job " << juce::String (longestMs, 1) << " ms over "
              << turns << " loop turns in " << juce::String (tookMs / 1000.0, 1) << " s" << std::endl;

    EXPECT_GT (turns, 0);
    EXPECT_LT (longestMs, boundMs);
}
} // namespace testing_support
