/*
 * Carries work from a test's worker thread to the message thread and bounds how long a test waits
 * for a result. drainMessageQueue() builds on runOnMessageThread(): its empty job runs only after
 * those posted before it. waitFor() polls on the calling thread instead, so on the message thread
 * it would hold up the loop.
 */
#include "support/TestHelpers.h"

#include <memory>
#include <thread>

namespace testing_support
{
bool runOnMessageThread (std::function<void()> fn, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();

    if (mm->isThisTheMessageThread())
    {
        fn();
        return true;
    }

    // Shared with the queued job, which may still run after the wait gave up and this function
    // returned. What fn refers to must live that long too.
    auto done = std::make_shared<juce::WaitableEvent>();
    juce::MessageManager::callAsync ([fn = std::move (fn), done]
                                     {
                                         fn();
                                         done->signal();
                                     });
    return done->wait (timeoutMs);
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        // One last check past the deadline, as the condition may have come true since the loop
        // tested it.
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return condition();

        juce::Thread::sleep (1);
    }

    return true;
}

bool finishesWhileHeld (juce::CriticalSection& lock, const std::function<void()>& fn, int timeoutMs)
{
    juce::WaitableEvent held, release, finished;

    std::thread holder ([&]
                        {
                            const juce::ScopedLock sl (lock);
                            held.signal();
                            release.wait (-1); // let go only once the answer is in
                        });

    // Without this wait fn could run before the lock is taken, and its finishing would prove
    // nothing.
    held.wait();

    std::thread runner ([&]
                        {
                            fn();
                            finished.signal();
                        });

    const bool done = finished.wait (timeoutMs);
    // The answer is already fixed in done. Release comes before the joins, because an fn blocked
    // on the lock ends only once the holder lets go.
    release.signal();
    holder.join();
    runner.join();
    return done;
}

void drainMessageQueue()
{
    // Two rounds: jobs posted by the jobs of the first round run too.
    for (int i = 0; i < 2; ++i)
        runOnMessageThread ([] {});
}

juce::StringArray listTree (const juce::File& root)
{
    juce::StringArray paths;

    // Hidden entries count too: nothing may appear anywhere under root.
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*",
                                                             juce::File::findFilesAndDirectories))
        paths.add (entry.getFile().getRelativePathFrom (root));

    // Directory iteration promises no order, so sorting is what makes two listings comparable.
    paths.sort (false);
    return paths;
}

bool hasPrivateHome()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().contains ("kettlerun-home.");
}
} // namespace testing_support
