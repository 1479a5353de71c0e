// Tools to see whether long work on the message thread leaves the loop free to
// serve a window's input between its slices.
#pragma once

#include "core/MessageSlices.h"
#include "support/TestHelpers.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <iostream>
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

// The longest time between two turns of the message loop while it lives.
class LoopWatchdog
{
public:
    LoopWatchdog()
        : turns ([this]
                 {
                     const auto now = juce::Time::getMillisecondCounterHiRes();

                     if (last > 0.0)
                         longest = juce::jmax (longest, now - last);

                     last = now;
                     ++count;
                 })
    {
    }

    bool isWatching() const { return turns.isListening(); }

    // Starts a new measure. Any thread but the message thread.
    void restart()
    {
        runOnMessageThread ([this]
        {
            last = 0.0;
            longest = 0.0;
            count = 0;
        });
    }

    // The longest gap so far and the number of turns. Any thread but the message thread.
    std::pair<double, int> read()
    {
        std::pair<double, int> result;
        runOnMessageThread ([&] { result = { longest, count }; });
        return result;
    }

private:
    double last = 0.0, longest = 0.0; // message thread
    int count = 0;
    LoopTurns turns;
};

// Prints a watchdog's figure for one measured flow, as "[ FIGURE   ] what: ..."; the
// longest gap in ms.
inline double printLongestJob (LoopWatchdog& watchdog, const juce::String& what)
{
    const auto [longestMs, turns] = watchdog.read();
    std::cout << "[ FIGURE   ] " << what << ": longest message-thread job " << juce::String (longestMs, 1)
              << " ms over " << turns << " loop turns" << std::endl;
    return longestMs;
}
} // namespace testing_support
