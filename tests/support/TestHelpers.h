// Helpers for tests whose body runs on a worker thread while the main thread
// runs the message loop.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace testing_support
{
// Runs fn on the message thread and waits for it to return (or runs it at once
// when already there).  Returns false when the time-out ran out first.
//
// The default time-outs only end a test whose awaited job or condition never comes:
// they lie ten times and more above the longest such wait measured with every
// processor busy (a job of 12 s, a condition of 1.7 s), so a loaded machine never
// reaches them. A wait that must be short says so with its own time-out.
bool runOnMessageThread (std::function<void()> fn, int timeoutMs = 120000);

// Polls condition every millisecond until it holds or timeoutMs passes.
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 20000);

// Runs fn on a thread of its own while another thread holds lock, as an
// audio block meets a lock the message thread holds; true when fn returned
// without the lock being let go (it was still held when fn ended). The lock
// is released before this returns either way.
bool finishesWhileHeld (juce::CriticalSection& lock, const std::function<void()>& fn, int timeoutMs = 10000);

// Lets the message loop handle everything posted so far.
void drainMessageQueue();

// Every file and folder under root, as relative paths, sorted.
juce::StringArray listTree (const juce::File& root);

// Whether this process runs with the private home ctest gives each test; tests
// that write the user's folders skip themselves otherwise.
bool hasPrivateHome();
} // namespace testing_support
