// Runs the message loop on the benchmark's thread (the message thread) while
// workers post their results to it.
#pragma once

#include "support/Budget.h"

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
// Returns the longest single message, in ms; longestCpuMs, when given, gets the
// longest in this thread's processor time, which a busy machine does not stretch.
// While waiting it yields, or sleeps when the caller measures processor time and
// wants its own waits left out.
inline double pumpMessagesWhile (const std::function<bool()>& working, bool sleepWhileWaiting = false,
                                 double* longestCpuMs = nullptr)
{
    double longest = 0.0;

    for (;;)
    {
        const auto stillWorking = working();
        const auto start = juce::Time::getHighResolutionTicks();
        const auto cpuStart = threadCpuSeconds();
        const auto handled = juce::dispatchNextMessageOnSystemQueue (true);
        const auto ms = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0;

        if (handled)
        {
            longest = std::max (longest, ms);

            if (longestCpuMs != nullptr)
                *longestCpuMs = std::max (*longestCpuMs, (threadCpuSeconds() - cpuStart) * 1000.0);
        }
        else if (! stillWorking)
            return longest;
        else if (sleepWhileWaiting)
            juce::Thread::sleep (1);
        else
            juce::Thread::yield();
    }
}
} // namespace bench_support
