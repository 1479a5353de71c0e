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

// For an object that owns a thread and lives until the process's static objects end:
// call in its constructor, before the thread starts. JUCE records its threads in a
// function-local static of its own, made by the first thread that starts or asks, and
// statics end in the reverse order they were made. Made here first, the record ends
// after the owner, whose destructor joins the thread. Made by the owner's thread
// instead, possibly only as the process exits, it could end first, and a thread that
// starts late would take up the ended record and crash.
void makeThreadRecordFirst();

// How long a join waits before it logs; far beyond one step of any of our threads.
inline constexpr int defaultFirstWaitMs = 10000;
} // namespace ThreadStops
