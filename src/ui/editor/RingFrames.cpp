#include "ui/editor/RingFrames.h"

namespace
{
std::atomic<juce::int64> ringFramesLongestHoldTicks { 0 };
}

namespace RingFrames
{
int count (const FrameRing& ring)
{
    return ring.size();
}

RingFrameId idAt (const FrameRing& ring, int index)
{
    const juce::ScopedLock sl (ring.getLock());
    const auto* frame = ring[index];
    return frame != nullptr ? RingFrameId { index, frame } : RingFrameId {};
}

bool copy (const FrameRing& ring, RingFrameId id, AnalysisFrame& target)
{
    int size = 0, melBins = 0;

    if (! read (ring, id, [&] (const AnalysisFrame& f) { size = f.getSize(); melBins = f.getMelBins(); }))
        return false;

    // Sizing allocates: done outside the lock. A frame resized meanwhile is not
    // copied: the caller counts it as gone.
    if (target.getSize() != size || target.getMelBins() != melBins)
        target.resize (size, melBins);

    bool copied = false;

    read (ring, id, [&] (const AnalysisFrame& f)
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

    while (held > longest && ! ringFramesLongestHoldTicks.compare_exchange_weak (longest, held, std::memory_order_relaxed))
    {
    }
}
} // namespace detail
} // namespace RingFrames
