// Runs the message loop on the benchmark's thread (the message thread) while
// workers post their results to it.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <functional>

namespace juce
{
// The framework's own message pump (Linux), one message per call.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace bench_support
{
// Handles messages until none is pending and working() has turned false (asked
// before each message, so a result posted as the work ends is still handled).
// Returns the longest single message, in ms. While waiting it yields, or sleeps
// when the caller measures processor time and wants its own waits left out.
inline double pumpMessagesWhile (const std::function<bool()>& working, bool sleepWhileWaiting = false)
{
    double longest = 0.0;

    for (;;)
    {
        const auto stillWorking = working();
        const auto start = juce::Time::getHighResolutionTicks();
        const auto handled = juce::dispatchNextMessageOnSystemQueue (true);
        const auto ms = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0;

        if (handled)
            longest = std::max (longest, ms);
        else if (! stillWorking)
            return longest;
        else if (sleepWhileWaiting)
            juce::Thread::sleep (1);
        else
            juce::Thread::yield();
    }
}
} // namespace bench_support
