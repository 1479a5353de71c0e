// Keeps the message thread inside a job of its own until released: whatever is
// posted meanwhile queues behind it. The constructor returns only once the job has
// begun, so nothing posted before it slips in after.
#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace testing_support
{
struct BusyMessageThread
{
    BusyMessageThread()
    {
        // Shared with the job: it may still be leaving the wait when this is gone.
        juce::MessageManager::callAsync ([s = state]
                                         {
                                             s->entered.signal();
                                             s->release.wait (20000);
                                         });
        state->entered.wait (20000);
    }

    ~BusyMessageThread() { release(); }

    void release() { state->release.signal(); }

    struct State
    {
        juce::WaitableEvent entered, release;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
};
} // namespace testing_support
