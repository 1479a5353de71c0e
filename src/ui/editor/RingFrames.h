// How views read the main processor's frame ring.
//
// A rebuild of the ring deletes the frames it does not keep, so a view never
// keeps a frame's address to use later: it keeps the frame's identity (ring
// index and address) and, for each use, takes the frame at that index under
// the ring's lock, counting a different object there as none. The frame whose
// features the analysis thread is writing (outside the lock) also reads as
// none until it is done. The lock is held for one frame at a time, only while
// the caller copies what it draws, never while painting, and never together
// with a pad's or the correlator's lock.
//
// Message thread (any thread that does not hold those locks).
#pragma once

#include "engine/KettlerunProc.h"

#include <atomic>

// A ring frame named by its place and address; the address is compared, never followed.
struct RingFrameId
{
    int index = -1;
    const AnalysisFrame* address = nullptr;

    bool isValid() const noexcept { return index >= 0 && address != nullptr; }
    bool operator== (const RingFrameId& other) const noexcept { return index == other.index && address == other.address; }
    bool operator!= (const RingFrameId& other) const noexcept { return ! operator== (other); }
};

namespace RingFrames
{
// The frame count, under the ring's lock.
int count (const KettlerunProc& proc);

// Calls read (const AnalysisFrame&) with the frame at index under the ring's
// lock, when there is one that is not being analysed. read copies what it
// needs and returns; it never waits for anything. False otherwise.
template <typename ReadFunction>
bool readAt (const KettlerunProc& proc, int index, ReadFunction&& read);

// The same for the frame named by id: false when the ring no longer holds that
// very object at that place.
template <typename ReadFunction>
bool read (const KettlerunProc& proc, RingFrameId id, ReadFunction&& read);

// The identity of the frame now at index (invalid when there is none).
RingFrameId idAt (const KettlerunProc& proc, int index);

// Makes copy a full copy of the frame named by id: sized to it outside the
// lock, copied under it. False, leaving copy untouched, when the frame is gone.
bool copy (const KettlerunProc& proc, RingFrameId id, AnalysisFrame& copy);

// The longest hold of the ring's lock by these reads since the last reset, in
// milliseconds (for the measurements).
double longestHoldMs() noexcept;
void resetLongestHold() noexcept;

namespace detail
{
void noteHold (juce::int64 startTicks) noexcept;
}
} // namespace RingFrames

//==============================================================================
template <typename ReadFunction>
bool RingFrames::readAt (const KettlerunProc& proc, int index, ReadFunction&& read)
{
    const juce::ScopedLock sl (proc.frames.getLock());
    const auto start = juce::Time::getHighResolutionTicks();
    const auto* frame = index != proc.analysingFrame.load() ? proc.frames[index] : nullptr;

    if (frame != nullptr)
        read (*frame);

    detail::noteHold (start);
    return frame != nullptr;
}

template <typename ReadFunction>
bool RingFrames::read (const KettlerunProc& proc, RingFrameId id, ReadFunction&& read)
{
    if (! id.isValid())
        return false;

    const juce::ScopedLock sl (proc.frames.getLock());
    const auto start = juce::Time::getHighResolutionTicks();
    const auto* frame = proc.frames[id.index];
    const bool same = frame != nullptr && frame == id.address && id.index != proc.analysingFrame.load();

    if (same)
        read (*frame);

    detail::noteHold (start);
    return same;
}
