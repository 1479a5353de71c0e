// A fixed-size picture of the levels in an effect's circular history: the
// mean square of each of `numEntries` equal spans of it. The audio thread
// updates the spans it has just written; views read levels from any thread,
// so they never touch a history the audio thread may reallocate.
//
// Storage is allocated once, in the constructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class LevelOverview
{
public:
    static constexpr int numEntries = 2048;

    LevelOverview();

    // Audio thread. A new length clears every entry.
    void setHistoryLength (int samples) noexcept;
    void clear() noexcept;

    // Audio thread, after history samples [start, start + num) were written
    // (wrapping at the history's length): recomputes the entries covering them
    // from that channel of the history.
    void update (const float* historyChannel, int start, int num) noexcept;

    // Any thread.
    int getHistoryLength() const noexcept { return length.load (std::memory_order_relaxed); }

    // The RMS over the history fraction [fromFraction, toFraction), from the
    // entries it covers (at least the entry under fromFraction). A NaN in the
    // history shows as a NaN level.
    float getLevel (double fromFraction, double toFraction) const noexcept;

private:
    // Entry e covers samples [ceil (e L / N), ceil ((e + 1) L / N)), so sample
    // s lies in entry floor (s N / L) and no sample is in two entries.
    static int64_t entryStart (int entry, int historyLength) noexcept;
    static int entryOf (int64_t sample, int historyLength) noexcept;

    void recompute (const float* historyChannel, int entry, int historyLength) noexcept;
    void recomputeRange (const float* historyChannel, int from, int to, int historyLength) noexcept;

    std::unique_ptr<std::atomic<float>[]> meanSquares;
    std::atomic<int> length { 0 };
};
