/*
 * Summarises a circular history as a table of mean squares, so that a level can be read without
 * touching the samples. After each write, update maps the written range to table entries and
 * recomputes those from the history; getLevel combines entries into an RMS. Both rely on
 * entryStart and entryOf agreeing on the boundaries, and on a length set beforehand: while it is
 * 0, update does nothing and getLevel returns 0.
 */
#include "LevelOverview.h"

#include <algorithm>
#include <cmath>

LevelOverview::LevelOverview()
    : meanSquares (new std::atomic<float>[numEntries])
{
    clear();
}

void LevelOverview::setHistoryLength (int samples) noexcept
{
    length.store (std::max (0, samples), std::memory_order_relaxed);
    clear();
}

void LevelOverview::clear() noexcept
{
    for (int e = 0; e < numEntries; ++e)
        meanSquares[e].store (0.0f, std::memory_order_relaxed);
}

int64_t LevelOverview::entryStart (int entry, int historyLength) noexcept
{
    // Rounds up in 64 bits, as the product passes the int range for histories of about a million
    // samples. With 48000 samples, entry 1 starts at 24 (23.4 rounded up), and entryOf puts sample
    // 23 in entry 0 and 24 in entry 1.
    return ((int64_t) entry * historyLength + numEntries - 1) / numEntries;
}

int LevelOverview::entryOf (int64_t sample, int historyLength) noexcept
{
    return (int) ((sample * numEntries) / historyLength);
}

// Sums the whole span afresh, so repeated updates accumulate no rounding error. A history shorter
// than the table leaves some spans empty, and those store 0.
void LevelOverview::recompute (const float* historyChannel, int entry, int historyLength) noexcept
{
    const auto from = entryStart (entry, historyLength);
    const auto to = entryStart (entry + 1, historyLength);

    double sum = 0.0;

    for (auto i = from; i < to; ++i)
        sum += (double) historyChannel[i] * (double) historyChannel[i];

    meanSquares[entry].store (to > from ? (float) (sum / (double) (to - from)) : 0.0f, std::memory_order_relaxed);
}

void LevelOverview::recomputeRange (const float* historyChannel, int from, int to, int historyLength) noexcept
{
    // Samples [from, to) of the history, not wrapping.
    if (to <= from)
        return;

    // The end is exclusive, so the last written sample is to - 1. Entries only partly inside the
    // range are still recomputed in full.
    const int last = entryOf (to - 1, historyLength);

    for (int e = entryOf (from, historyLength); e <= last; ++e)
        recompute (historyChannel, e, historyLength);
}

void LevelOverview::update (const float* historyChannel, int start, int num) noexcept
{
    const int historyLength = getHistoryLength();

    if (historyChannel == nullptr || historyLength <= 0 || num <= 0)
        return;

    num = std::min (num, historyLength);
    // The second modulo brings a negative start into range: -10 in a history of 48000 becomes
    // 47990.
    start = ((start % historyLength) + historyLength) % historyLength;

    const int firstEnd = std::min (historyLength, start + num);
    // From 47990, 64 samples split into [47990, 48000) and [0, 54). Without a wrap the second
    // range is empty and returns at once.
    recomputeRange (historyChannel, start, firstEnd, historyLength);
    recomputeRange (historyChannel, 0, num - (firstEnd - start), historyLength);
}

float LevelOverview::getLevel (double fromFraction, double toFraction) const noexcept
{
    const int historyLength = getHistoryLength();

    if (historyLength <= 0 || ! (fromFraction == fromFraction) || ! (toFraction == toFraction))
        return 0.0f;

    const auto clampSample = [historyLength] (double fraction)
    {
        // Clamped while still a double, so a huge or infinite fraction never reaches the integer
        // conversion.
        return (int64_t) std::clamp (std::floor (fraction * historyLength), 0.0, (double) historyLength);
    };

    const auto first = std::min (clampSample (fromFraction), (int64_t) historyLength - 1);
    // At least one sample, so an empty or reversed range still reads the entry under its start.
    const auto end = std::max (first + 1, clampSample (toFraction));

    double weighted = 0.0;
    int64_t samples = 0;

    for (int e = entryOf (first, historyLength), last = entryOf (end - 1, historyLength); e <= last; ++e)
    {
        const auto n = entryStart (e + 1, historyLength) - entryStart (e, historyLength);
        // Spans differ by a sample, such as 23 and 24, so each mean is weighted by its length to
        // recover the true sum of squares.
        weighted += (double) meanSquares[e].load (std::memory_order_relaxed) * (double) n;
        samples += n;
    }

    return samples > 0 ? (float) std::sqrt (weighted / (double) samples) : 0.0f;
}
