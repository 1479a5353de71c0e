// Ending a background thread from its owner: told first, then joined.
#pragma once

#include <juce_core/juce_core.h>

namespace ThreadStops
{
// Tells thread to stop, wakes it from a wait(), and returns once it has left run().
// Threads of ours look for the stop between short steps, so the join lasts one step.
// A step that outlasts firstWaitMs is logged by the thread's name and waited out in
// further steps of the same length: the thread is never killed, as it may hold a lock
// or be inside a library call. Any thread but the one being stopped.
void stopAndJoin (juce::Thread& thread, int firstWaitMs);

// How long a join waits before it logs; far beyond one step of any of our threads.
inline constexpr int defaultFirstWaitMs = 10000;
} // namespace ThreadStops
