// Work on the message thread's objects (the listened-to trees, change
// listeners, slots) asked for from another thread, without the message
// manager lock: the work is posted to the message thread as a job and the
// caller waits for it.
//
// A load-save thread told to stop takes its job back if it has not begun: the
// job then never runs, so the thread can end at once, and nothing it handed
// over outlives it. A job that has begun is always waited for. The message
// thread itself never waits here: on it (or with its lock held) the work runs
// in place.
//
// A job must not wait for the thread that handed it over, nor take a lock that
// thread holds while it waits.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace MessageThreadJob
{
enum class Wait
{
    untilStopped, // a juce::Thread told to stop takes the job back
    untilDone     // only a message loop that has stopped leaves it unrun
};

// Runs job on the message thread and returns once it has run (true), or
// without running it (false): the calling thread was told to stop first, or
// there is no message loop to run it. Any thread.
bool run (std::function<void()> job, Wait wait = Wait::untilStopped);
} // namespace MessageThreadJob
