#include "core/MessageThreadJob.h"

#include <atomic>
#include <memory>

namespace
{
// How often a waiting thread looks for a stop request or a stopped loop.
constexpr int pollMs = 2;

enum Stage
{
    queued,
    running,
    done,
    takenBack
};

struct Job
{
    std::function<void()> work;
    std::atomic<int> stage { queued };
    juce::WaitableEvent finished;
};

bool messageLoopStopped (juce::MessageManager& mm)
{
    return mm.hasStopMessageBeenSent();
}
} // namespace

bool MessageThreadJob::run (std::function<void()> work, Wait wait)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr)
        return false;

    if (mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager())
    {
        work();
        return true;
    }

    auto* thread = wait == Wait::untilStopped ? juce::Thread::getCurrentThread() : nullptr;

    if (thread != nullptr && thread->threadShouldExit())
        return false;

    auto job = std::make_shared<Job>();
    job->work = std::move (work);

    const bool posted = juce::MessageManager::callAsync ([job]
                                                         {
                                                             int expected = queued;

                                                             if (! job->stage.compare_exchange_strong (expected, running))
                                                                 return; // taken back

                                                             job->work();
                                                             // What it holds goes here, before the caller goes on:
                                                             // the caller letting go of the last handle on a tree
                                                             // this thread listens to would reach its listeners.
                                                             job->work = nullptr;
                                                             job->stage = done;
                                                             job->finished.signal();
                                                         });

    if (! posted)
        return false;

    for (;;)
    {
        if (job->finished.wait (pollMs))
            return true;

        if ((thread != nullptr && thread->threadShouldExit()) || messageLoopStopped (*mm))
        {
            int expected = queued;

            if (job->stage.compare_exchange_strong (expected, takenBack))
                return false;

            // Begun: the job still uses what the caller owns.
            job->finished.wait (-1);
            return true;
        }
    }
}
