#include "engine/SampleFifo.h"

#include <algorithm>

SampleFifo::SampleFifo()
    : buffer ((size_t) defaultSize, 0.0f)
{
}

void SampleFifo::setSize (int n)
{
    n = juce::jmax (1, n);
    buffer.assign ((size_t) n, 0.0f);
    fifo.setTotalSize (n);
    lastReadEnd = 0;
}

int SampleFifo::write (const float* values, int n) noexcept
{
    if (n <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (n, start1, size1, start2, size2);

    std::copy_n (values, size1, buffer.data() + start1);
    std::copy_n (values + size1, size2, buffer.data() + start2);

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

    if (copied > 0)
        lastReadEnd = size2 > 0 ? start2 + size2 : start1 + size1;

    fifo.finishedRead (copied);
    return copied;
}

void SampleFifo::readLatest (float* dest, int n)
{
    if (n <= 0)
        return;

    if (getTotalSize() < 2 * n + 1)
        setSize (2 * n + 1);

    const int size = getTotalSize();
    int start1, size1, start2, size2;
    fifo.prepareToRead (size, start1, size1, start2, size2);
    const int ready = size1 + size2;

    // Nothing new: the newest n slots of the storage stand in.
    const int from = ready > 0 ? (start1 + ready - n + 2 * size) % size : size - n;

    for (int i = 0; i < n; ++i)
        dest[i] = buffer[(size_t) ((from + i) % size)];

    fifo.finishedRead (ready);
}
