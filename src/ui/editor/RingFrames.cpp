/*
 * Copies frames out of the ring for the views and records how long such reads hold its lock. copy
 * takes the lock twice through read, first for the dimensions and then for the data, and each read
 * reports its hold to noteHold.
 */
#include "ui/editor/RingFrames.h"

namespace
{
std::atomic<juce::int64> ringFramesLongestHoldTicks { 0 };
}

namespace RingFrames
{
int count (const KettlerunProc& proc)
{
    return proc.frames.size();
}

RingFrameId idAt (const KettlerunProc& proc, int index)
{
    const juce::ScopedLock sl (proc.frames.getLock());
    const auto* frame = proc.frames[index];
    return frame != nullptr ? RingFrameId { index, frame } : RingFrameId {};
}

bool copy (const KettlerunProc& proc, RingFrameId id, AnalysisFrame& target)
{
    int size = 0, melBins = 0;

    if (! read (proc, id, [&] (const AnalysisFrame& f) { size = f.getSize(); melBins = f.getMelBins(); }))
        return false;

    // Sizing allocates: done outside the lock. A frame resized meanwhile is not
    // copied: the caller counts it as gone.
    if (target.getSize() != size || target.getMelBins() != melBins)
        target.resize (size, melBins);

    // Stays false both when the second read finds the frame gone and when its size has changed.
    bool copied = false;

    read (proc, id, [&] (const AnalysisFrame& f)
    {
        if (f.getSize() == target.getSize() && f.getMelBins() == target.getMelBins())
        {
            target.copyFrom (f);
            copied = true;
        }
    });

    return copied;
}

double longestHoldMs() noexcept
{
    return juce::Time::highResolutionTicksToSeconds (ringFramesLongestHoldTicks.load()) * 1000.0;
}

void resetLongestHold() noexcept
{
    ringFramesLongestHoldTicks = 0;
}

namespace detail
{
void noteHold (juce::int64 startTicks) noexcept
{
    const auto held = juce::Time::getHighResolutionTicks() - startTicks;
    auto longest = ringFramesLongestHoldTicks.load (std::memory_order_relaxed);

    // A failed exchange reloads longest, so the loop ends once held is stored or another thread
    // has stored at least as much: with held 5, a rival 7 stays.
    while (held > longest && ! ringFramesLongestHoldTicks.compare_exchange_weak (longest, held, std::memory_order_relaxed))
    {
    }
}
} // namespace detail
} // namespace RingFrames
