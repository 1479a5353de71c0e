// Tools to see whether long work on the message thread leaves the loop free to
// serve a window's input between its slices.
#pragma once

#include "core/MessageSlices.h"
#include "support/TestHelpers.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <unistd.h>

namespace testing_support
{
// The least slice budget for one test's life: one step per slice, so work that fits
// one slice on a fast machine takes many on any.
struct LeastSliceBudget
{
    LeastSliceBudget() { MessageSlices::setBudgetMs (0.0); }
    ~LeastSliceBudget() { MessageSlices::setBudgetMs (kept); }

    const double kept = MessageSlices::getBudgetMs();
};

// A source that is always ready, as a window's input would be: the Linux loop calls
// onTurn, on the message thread, each time it looks beyond its own queue of messages.
class LoopTurns
{
public:
    // Any thread but the message thread.
    explicit LoopTurns (std::function<void()> onTurn)
    {
        if (::pipe (ends) != 0 || ::write (ends[1], "x", 1) != 1)
            return;

        registered = runOnMessageThread ([this, turn = std::move (onTurn)]() mutable
        {
            juce::LinuxEventLoop::registerFdCallback (ends[0], [turn = std::move (turn), on = listening] (int)
            {
                if (*on)
                    turn();
            });
        });
    }

    ~LoopTurns()
    {
        // The loop calls a callback it took before the removal once more in the same
        // turn, when onTurn's captures may be gone: the flag turns it away.
        if (registered)
            runOnMessageThread ([this]
            {
                *listening = false;
                juce::LinuxEventLoop::unregisterFdCallback (ends[0]);
            });

        for (auto end : ends)
            if (end >= 0)
                ::close (end);
    }

    bool isListening() const noexcept { return registered; }

private:
    int ends[2] { -1, -1 };
    bool registered = false;
    std::shared_ptr<bool> listening = std::make_shared<bool> (true); // message thread

    JUCE_DECLARE_NON_COPYABLE (LoopTurns)
};
} // namespace testing_support
