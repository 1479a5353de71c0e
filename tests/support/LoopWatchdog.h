// One measured flow under the message loop's watchdog (support/LoopTurns.h).
#pragma once

#include "support/LoopTurns.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace testing_support
{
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
