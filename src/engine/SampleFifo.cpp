/*
 * Passes floats from the writer to the reader through a ring of slots whose positions
 * juce::AbstractFifo keeps, so a transfer can fall into two runs, one up to the ring's end and one
 * from its start. What read and readLatest take is also filed in a second ring, recent, which
 * belongs to the reader alone. That is how readLatest can hand back values that were consumed
 * earlier.
 */
#include "engine/SampleFifo.h"

#include <algorithm>

SampleFifo::SampleFifo()
    : buffer ((size_t) defaultSize, 0.0f),
      recent ((size_t) ((defaultSize - 1) / 2), 0.0f)
{
}

void SampleFifo::setSize (int n)
{
    n = juce::jmax (1, n);
    buffer.assign ((size_t) n, 0.0f);
    fifo.setTotalSize (n);
    lastReadEnd = 0;
    recent.assign ((size_t) ((n - 1) / 2), 0.0f);
    recentEnd = 0;
}

void SampleFifo::remember (const float* values, int count) noexcept
{
    const int capacity = (int) recent.size();

    // An empty recent would make the modulo below divide by zero; a FIFO of one or two slots has
    // one.
    if (capacity == 0 || count <= 0)
        return;

    // Only the newest values of a long run can stay.
    if (count > capacity)
    {
        values += count - capacity;
        count = capacity;
    }

    // With capacity 255, recentEnd 250 and count 10, five values fill slots 250 to 254, five go to
    // 0 to 4, and recentEnd becomes 5.
    const int first = juce::jmin (count, capacity - recentEnd);
    std::copy_n (values, first, recent.data() + recentEnd);
    std::copy_n (values + first, count - first, recent.data());
    recentEnd = (recentEnd + count) % capacity;
}

int SampleFifo::write (const float* values, int n) noexcept
{
    if (n <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (n, start1, size1, start2, size2);

    std::copy_n (values, size1, buffer.data() + start1);
    std::copy_n (values + size1, size2, buffer.data() + start2);

    // Publishes the slots, so it must follow the copies; otherwise the reader could take values
    // not yet written.
    fifo.finishedWrite (size1 + size2);
    return size1 + size2;
}

int SampleFifo::read (float* dest, int n) noexcept
{
    if (n <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo.prepareToRead (n, start1, size1, start2, size2);

    std::copy_n (buffer.data() + start1, size1, dest);
    std::copy_n (buffer.data() + start2, size2, dest + size1);

    const int copied = size1 + size2;
    remember (dest, copied);

    if (copied > 0)
        lastReadEnd = size2 > 0 ? start2 + size2 : start1 + size1;

    // Frees the slots for the writer, so nothing may be copied out of buffer after this.
    fifo.finishedRead (copied);
    return copied;
}

int SampleFifo::readIntoRing (juce::Array<float>& ring, int writeIndex) noexcept
{
    if (writeIndex < 0)
        return 0;

    const int ringLength = ring.size();
    int n = getNumReady();

    // A view that has not looked for a while keeps only the newest ring's worth.
    while (n > ringLength)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (n - ringLength, start1, size1, start2, size2);
        fifo.finishedRead (size1 + size2);
        n = getNumReady();
    }

    auto* data = ring.getRawDataPointer();

    // With a ring of 100, writeIndex 90 and n 25, ten values go to 90 to 99 and fifteen to 0 to
    // 14.
    if (writeIndex + n >= ringLength)
    {
        // An index past the ring's end (a ring that shrank) puts everything at its start.
        const int first = juce::jmax (0, ringLength - writeIndex);
        read (data + writeIndex, first);
        read (data, n - first);
    }
    else
    {
        read (data + writeIndex, n);
    }

    return n;
}

void SampleFifo::readLatest (float* dest, int n)
{
    if (n <= 0)
        return;

    if (getTotalSize() < 2 * n + 1)
        setSize (2 * n + 1);

    // Only the ready slots are the reader's: take them all into the reader's own copy.
    int start1, size1, start2, size2;
    fifo.prepareToRead (getTotalSize(), start1, size1, start2, size2);
    remember (buffer.data() + start1, size1);
    remember (buffer.data() + start2, size2);
    fifo.finishedRead (size1 + size2);

    const int capacity = (int) recent.size();
    // The resize above ensures n <= capacity, so this is not negative: capacity 512, recentEnd 10
    // and n 100 start at 422.
    const int from = (recentEnd - n + capacity) % capacity;

    for (int i = 0; i < n; ++i)
        dest[i] = recent[(size_t) ((from + i) % capacity)];
}
