// Long work on the message thread done a slice at a time, so the window's input
// and paints are served between slices.
//
// The Linux loop hands out every queued message before it looks at input again:
// a slice that posts the next one as a message makes the whole chain one job. The
// next slice therefore waits for a timer (see nextSliceDelayMs).
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace MessageSlices
{
// The time one slice may take, in ms: well under a 60 Hz frame. Any thread.
double getBudgetMs() noexcept;
// Tests lower it to see the work spread over several slices on any machine.
void setBudgetMs (double ms) noexcept;

// How long the next slice waits, in ms: long enough for the loop to turn.
constexpr int nextSliceDelayMs = 1;

// One slice's clock: the first question always gets a yes, so every slice makes
// some progress however small the budget.
class Budget
{
public:
    Budget() : started (juce::Time::getMillisecondCounterHiRes()), limitMs (getBudgetMs()) {}

    bool timeLeft() const
    {
        if (! asked)
        {
            asked = true;
            return true;
        }

        return juce::Time::getMillisecondCounterHiRes() - started < limitMs;
    }

private:
    double started, limitMs;
    mutable bool asked = false;
};

// Empties a standard container from its front while time is left (thousands of
// trees or texts freed at once make one long message); true once it is empty.
template <typename Container>
bool releaseSome (Container& container, const Budget& budget)
{
    while (! container.empty())
    {
        if (! budget.timeLeft())
            return false;

        container.erase (container.begin());
    }

    return true;
}

// The same for a juce::Array, from its end.
template <typename Element>
bool releaseSome (juce::Array<Element>& array, const Budget& budget)
{
    while (! array.isEmpty())
    {
        if (! budget.timeLeft())
            return false;

        array.removeLast();
    }

    return true;
}
} // namespace MessageSlices
