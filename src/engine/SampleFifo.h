// A float FIFO for one writing thread (usually audio) and one reading thread.
// The positions are handed over atomically; write and read never allocate or wait.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class SampleFifo
{
public:
    SampleFifo();

    // Empties the FIFO and gives it n zeroed slots; it then holds at most n - 1 values.
    // Neither write nor read may run meanwhile (the owner's thread, allocates).
    void setSize (int n);

    // Writing thread. Stores as many values as fit and drops the rest; returns the number stored.
    int write (const float* values, int n) noexcept;

    // Reading thread. Copies up to n of the oldest ready values; returns the number copied.
    int read (float* dest, int n) noexcept;

    // Reading thread. Copies the newest n values and consumes everything ready.
    // When fewer are ready, or none, the values read before fill up the front
    // (zeros after a size change). A FIFO smaller than 2n + 1 is first resized
    // to that, which empties it and allocates.
    void readLatest (float* dest, int n);

    // Reading thread. Copies every waiting value into ring from writeIndex on,
    // wrapping at its end; when more wait than the ring holds, the oldest are
    // dropped. Returns the number copied (0 for a negative writeIndex); the
    // caller advances its index by it, modulo the ring's size. Never allocates.
    int readIntoRing (juce::Array<float>& ring, int writeIndex) noexcept;

    int getNumReady() const noexcept { return fifo.getNumReady(); }
    int getTotalSize() const noexcept { return fifo.getTotalSize(); }

    // The slot just after the last value read copied.
    int getLastReadEnd() const noexcept { return lastReadEnd; }

private:
    static constexpr int defaultSize = 512;

    juce::AbstractFifo fifo { defaultSize };
    std::vector<float> buffer;
    int lastReadEnd = 0;

    // The reader's own copy of the newest values it has taken, (size - 1) / 2
    // of them: the slots behind the read position belong to the writer again,
    // so readLatest never reads them.
    std::vector<float> recent;
    int recentEnd = 0;

    void remember (const float* values, int count) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleFifo)
};
