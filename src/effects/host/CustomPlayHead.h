// The process-wide transport clock held by the shared data. The root processor
// writes it once per block on the audio thread; everything else only reads it,
// or asks for a tempo that the next block takes over.
//
// The position is published under a sequence counter: a reader copies it and
// retries when a write ran meanwhile, so a copy is never mixed from two
// updates. A writer never waits: when another write is in progress (two root
// instances on two audio threads) it skips its own, and the last writer wins.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>

class CustomPlayHead : public juce::AudioPlayHead,
                       public juce::ChangeBroadcaster
{
public:
    // 4/4 at 120 bpm, 30 frames per second, positions 0, playing.
    CustomPlayHead();

    // A consistent copy of the stored position; never empty. Any thread, no allocation.
    juce::Optional<PositionInfo> getPosition() const override { return getStoredPosition(); }
    PositionInfo getStoredPosition() const noexcept { return read().position; }

    // Takes over the host's position for this block. A null source, or one that
    // gives no position, changes nothing. Audio thread: no lock, no allocation.
    void copyFrom (juce::AudioPlayHead* source);

    // Moves the clock on by one block without a host (standalone only).
    void advance (int numSamples, float sampleRate) noexcept;

    // The stored numerator, 4 when the position has no time signature.
    int getTimeSigNumerator() const noexcept;

    // The beat within the bar, counted from 1 (0 and below for negative positions).
    int getBeatInBar() const noexcept;

    // The ppq position at the start of the current block.
    double getLastPpq() const noexcept { return read().lastPpq; }

    // Replaces the whole stored position (tests and standalone set-ups); drops a
    // tempo asked for and not yet taken.
    void setPosition (const PositionInfo& newPosition) noexcept;

    // Asks for a tempo (above 0). A writer other than the block would race the
    // block's own write and could move the clock back or cost it a block, so
    // the next copyFrom or advance takes it: that block already runs at it. A
    // host's own tempo wins over it. Any thread, lock-free.
    void requestTempo (double bpm) noexcept;

    // The tempo asked for and not taken yet, else the stored one (0 when the
    // position has none). Any thread.
    double getTempo() const noexcept;

private:
    struct Snapshot
    {
        PositionInfo position;
        double lastPpq = 0.0;
    };

    static_assert (std::is_trivially_copyable_v<Snapshot>, "the snapshot is published word by word");
    static constexpr size_t numWords = (sizeof (Snapshot) + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);

    Snapshot read() const noexcept;
    void readWords (Snapshot&) const noexcept;

    // Applies change to the stored snapshot unless another write is in progress.
    // Returns whether it wrote.
    template <typename Change>
    bool write (Change&& change) noexcept;

    // The block's write: the tempo asked for applied first, the request taken once written.
    template <typename Change>
    void update (Change&& change) noexcept;

    std::atomic<std::uint32_t> sequence { 0 }; // odd while a write is in progress
    std::array<std::atomic<std::uint64_t>, numWords> words {};
    std::atomic<double> requestedTempo { 0.0 }; // 0: none

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};
