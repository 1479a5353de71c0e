#include "core/MessageSlices.h"

namespace
{
// Four milliseconds leave most of a 16.7 ms frame to the views.
std::atomic<double> messageSliceBudgetMs { 4.0 };
} // namespace

double MessageSlices::getBudgetMs() noexcept
{
    return messageSliceBudgetMs.load (std::memory_order_relaxed);
}

void MessageSlices::setBudgetMs (double ms) noexcept
{
    messageSliceBudgetMs.store (juce::jmax (0.0, ms), std::memory_order_relaxed);
}
