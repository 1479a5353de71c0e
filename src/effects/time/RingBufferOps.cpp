/*
 * Moves audio blocks into and out of ring buffers under a linear gain ramp, and manages the rings'
 * storage. The four public transfer functions only pick a direction and whether to copy or add;
 * the shared code splits the block at the ring's end into at most two segments and interpolates
 * the gain there, so the ramp continues across the split. No position is kept here: callers hold
 * it and advance it. A position outside the ring, or an empty block, moves nothing.
 */
#include "effects/time/RingBufferOps.h"

#include <cmath>
#include <limits>

namespace
{
// Gains this close count as one constant gain (relative to the larger magnitude).
bool approximatelyEqual (float a, float b) noexcept
{
    const float difference = std::abs (a - b);
    // The absolute bound covers gains at or next to zero, where the relative bound shrinks to
    // almost nothing.
    return difference <= std::numeric_limits<float>::min()
           || difference <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}

enum class Mode
{
    copy,
    add
};

// One contiguous segment: n samples of src into dest[start...], gain a ramping towards b.
void moveSegment (Mode mode, juce::AudioBuffer<float>& dest, int channel, int start,
                  const float* src, int n, float a, float b) noexcept
{
    // A block that does not wrap arrives here with an empty second segment.
    if (n <= 0)
        return;

    if (approximatelyEqual (a, b))
    {
        // Constant gains go to the buffer's own operations, with unity and zero taken separately.
        // Adding at zero gain changes nothing, so that case has no branch.
        if (mode == Mode::copy)
        {
            if (approximatelyEqual (a, 1.0f))
                dest.copyFrom (channel, start, src, n);
            else if (approximatelyEqual (a, 0.0f))
                dest.clear (channel, start, n); // skipped when the buffer is marked all-zero
            else
                dest.copyFrom (channel, start, src, n, a);
        }
        else if (! approximatelyEqual (a, 0.0f))
        {
            // Into a buffer marked all-zero this copies.
            dest.addFrom (channel, start, src, n, approximatelyEqual (a, 1.0f) ? 1.0f : a);
        }

        return;
    }

    // Asking for the write pointer also removes the buffer's all-zero mark, which direct writes
    // would otherwise leave wrongly set.
    auto* d = dest.getWritePointer (channel, start);
    // Dividing by n stops the ramp one increment short of b, so the next segment can start at b
    // without repeating a gain. From 0 to 1 over 4 samples the gains are 0, 0.25, 0.5 and 0.75.
    const float increment = (b - a) / (float) n;

    for (int j = 0; j < n; ++j)
    {
        const float gain = a + (float) j * increment;
        d[j] = mode == Mode::copy ? src[j] * gain : d[j] + src[j] * gain;
    }
}

// Block into ring: the first part up to the ring's end, the rest from its start.
void toRing (Mode mode, juce::AudioBuffer<float>& ring, int position,
             const juce::AudioBuffer<float>& source, float g0, float g1) noexcept
{
    const int ringLength = ring.getNumSamples();
    const int n = source.getNumSamples();

    // This also rejects an empty ring, since no position is below a length of 0.
    if (position < 0 || position >= ringLength || n <= 0)
        return;

    const int channels = juce::jmin (ring.getNumChannels(), source.getNumChannels());
    // With a ring of 10, position 8 and 5 samples, 2 go to the end and 3 to the start; a ramp from
    // 0 to 1 has reached 0.4 at the split.
    const int first = juce::jmin (n, ringLength - position);
    const int second = juce::jmin (n - first, position); // never over the part just written
    const float gainAtWrap = g0 + (g1 - g0) * (float) first / (float) n;

    for (int c = 0; c < channels; ++c)
    {
        const auto* src = source.getReadPointer (c);
        // Without a wrap the exact end gain is passed, not the interpolated one, so rounding
        // cannot turn a constant gain into a ramp.
        moveSegment (mode, ring, c, position, src, first, g0, first < n ? gainAtWrap : g1);
        moveSegment (mode, ring, c, 0, src + first, second, gainAtWrap, g1);
    }
}

// Ring region into block, split at the ring's end in the same way.
void fromRing (Mode mode, juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
               int position, float g0, float g1) noexcept
{
    const int ringLength = ring.getNumSamples();
    const int n = destination.getNumSamples();

    if (position < 0 || position >= ringLength || n <= 0)
        return;

    const int channels = juce::jmin (ring.getNumChannels(), destination.getNumChannels());
    const int first = juce::jmin (n, ringLength - position);
    // Reading may pass the start position again, so the limit here is a whole ring, not the
    // position as in toRing. Destination samples beyond both segments keep their old values.
    const int second = juce::jmin (n - first, ringLength);
    const float gainAtWrap = g0 + (g1 - g0) * (float) first / (float) n;

    for (int c = 0; c < channels; ++c)
    {
        const auto* src = ring.getReadPointer (c);
        moveSegment (mode, destination, c, 0, src + position, first, g0, first < n ? gainAtWrap : g1);
        moveSegment (mode, destination, c, first, src, second, gainAtWrap, g1);
    }
}
} // namespace

void copyToRingWithRamp (juce::AudioBuffer<float>& ring, int position,
                         const juce::AudioBuffer<float>& source, float startGain, float endGain) noexcept
{
    toRing (Mode::copy, ring, position, source, startGain, endGain);
}

void addToRingWithRamp (juce::AudioBuffer<float>& ring, int position,
                        const juce::AudioBuffer<float>& source, float startGain, float endGain) noexcept
{
    toRing (Mode::add, ring, position, source, startGain, endGain);
}

void copyFromRingWithRamp (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                           int position, float startGain, float endGain) noexcept
{
    fromRing (Mode::copy, destination, ring, position, startGain, endGain);
}

void addFromRingWithRamp (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                          int position, float startGain, float endGain) noexcept
{
    fromRing (Mode::add, destination, ring, position, startGain, endGain);
}

// The caller keeps reserved as the sample count last allocated. A request within it and with the
// same channel count leaves the ring alone, even its visible length; otherwise the ring is
// replaced and its audio is lost. A changed channel count can therefore also lower reserved.
void reserveRingStorage (juce::AudioBuffer<float>& ring, int channels, int samples, int& reserved)
{
    if (samples <= reserved && ring.getNumChannels() == channels)
        return;

    // A new buffer, not a resize: resizing a cleared buffer within its storage
    // writes zeros over all of it.
    juce::AudioBuffer<float> fresh;
    // The new samples are not initialised, so they must be cleared or written before they are
    // read.
    fresh.setSize (channels, samples);
    ring = std::move (fresh);
    reserved = samples;
}

// The same rule as above, with the storage held in the caller's pages, which must live as long as
// the ring refers to them.
void reserveRingStorage (juce::AudioBuffer<float>& ring, SamplePages& pages, int channels, int samples, int& reserved)
{
    if (samples <= reserved && ring.getNumChannels() == channels)
        return;

    allocateSamplePages (ring, pages, channels, samples);
    reserved = samples;
}

void setRingLength (juce::AudioBuffer<float>& ring, const SamplePages& pages, int channels, int samples)
{
    if (ring.getNumSamples() == samples && ring.getNumChannels() == channels)
        return;

    // The pages are shared out evenly: a size of 8000 with 2 channels serves up to 4000 samples
    // each. Channels must be at least 1 for the division. Beyond that the ring uses storage of its
    // own, which setSize reuses where it is large enough.
    if ((size_t) samples <= pages.size() / (size_t) channels)
        referToPages (ring, pages, channels, samples);
    else
        ring.setSize (channels, samples, false, false, true);
}
