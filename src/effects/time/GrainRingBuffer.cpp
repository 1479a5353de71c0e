#include "effects/time/GrainRingBuffer.h"

#include "effects/time/BufferResampler.h"
#include "effects/time/RingBufferOps.h"

#include <cmath>

namespace
{
constexpr float silenceDb = -100.0f;
}

void GrainRingBuffer::prepare (int newGrainLength)
{
    grainLength = juce::jmax (0, newGrainLength);
    const int length = grainsPerRing * grainLength;

    if (ring.getNumChannels() != 2 || ring.getNumSamples() != length)
        ring.setSize (2, length);

    ring.clear();

    // A smaller ring must not leave the read position outside it.
    if (readPosition >= length)
        readPosition = length > 0 ? readPosition % length : 0;
}

void GrainRingBuffer::writeGrain (double start, const juce::AudioBuffer<float>& source, float startGain,
                                  float speed, int writeOffset) noexcept
{
    const int sourceLength = source.getNumSamples();
    const int ringLength = ring.getNumSamples();

    if (start <= 0.0 || start >= (double) sourceLength || ringLength == 0 || source.getNumChannels() == 0)
        return;

    const int count = start + grainLength >= (double) sourceLength ? (int) ((double) sourceLength - start) : grainLength;
    const float startDb = startGain > 0.0f ? juce::jmax (silenceDb, 20.0f * std::log10 (startGain)) : silenceDb;
    const int lastChannel = source.getNumChannels() - 1;

    if (count <= 0)
        return;

    const float* src[2] = { source.getReadPointer (0), source.getReadPointer (juce::jmin (1, lastChannel)) };
    float* dst[2] = { ring.getWritePointer (0), ring.getWritePointer (1) };

    // A straight line in decibels is a geometric series in gain: one multiply per
    // sample instead of a power. Kept in double so the last sample lands on the line.
    double gain = startDb > silenceDb ? std::pow (10.0, (double) startDb / 20.0) : 0.0;
    const double gainStep = std::pow (10.0, (double) (silenceDb - startDb) / (20.0 * (double) count));

    int index = ((writeOffset + readPosition) % ringLength + ringLength) % ringLength;
    float pos = (float) start;
    const auto lastReadable = (float) (sourceLength - 1);

    // A chunk at a time: positions and gains in one serial pass (the position is a
    // running float sum, kept as such), then each channel's reads and interpolations
    // as loops over arrays, which vectorise and never branch on the material.
    constexpr int chunk = 64;
    int below[chunk], above[chunk];
    float fractions[chunk], gains[chunk], from[chunk], to[chunk];
    bool readable[chunk];

    for (int done = 0; done < count; done += chunk)
    {
        const int n = juce::jmin (chunk, count - done);
        bool allReadable = true;

        for (int j = 0; j < n; ++j)
        {
            pos += speed; // the first sample read is one step after the start

            // Too near either end of the source: the ring keeps its old value there.
            const bool ok = pos > 1.0f && pos + 1.0f < lastReadable;
            const int whole = ok ? (int) pos : 0; // pos > 1 here, so truncation is the floor
            const float t = ok ? pos - (float) whole : 0.0f;

            below[j] = whole;
            above[j] = t > 0.0f ? whole + 1 : whole;
            fractions[j] = t;
            gains[j] = (float) gain;
            readable[j] = ok;
            allReadable = allReadable && ok;
            gain *= gainStep;
        }

        const int first = juce::jmin (n, ringLength - index); // up to the ring's end

        for (int c = 0; c < 2; ++c)
        {
            for (int j = 0; j < n; ++j)
            {
                from[j] = src[c][below[j]];
                to[j] = src[c][above[j]];
            }

            for (int j = 0; j < n; ++j)
                from[j] = gains[j] * BufferResampler::interpolate (from[j], to[j], fractions[j]);

            if (allReadable)
            {
                juce::FloatVectorOperations::copy (dst[c] + index, from, first);
                juce::FloatVectorOperations::copy (dst[c], from + first, n - first);
                continue;
            }

            for (int j = 0, k = index; j < n; ++j)
            {
                if (readable[j])
                    dst[c][k] = from[j];

                if (++k == ringLength)
                    k = 0;
            }
        }

        index = (index + n) % ringLength;
    }
}

void GrainRingBuffer::mixInto (juce::AudioBuffer<float>& buffer) noexcept
{
    const int ringLength = ring.getNumSamples();

    if (ringLength == 0)
        return;

    addFromRingWithRamp (buffer, ring, readPosition, 1.0f, 1.0f);
    clearRegion (readPosition, buffer.getNumSamples());
    readPosition = (readPosition + buffer.getNumSamples()) % ringLength;
}

void GrainRingBuffer::clearRegion (int start, int count) noexcept
{
    const int ringLength = ring.getNumSamples();

    if (ringLength == 0 || start < 0 || start >= ringLength || count <= 0)
        return;

    count = juce::jmin (count, ringLength);

    if (start + count >= ringLength)
    {
        for (int c = 0; c < ring.getNumChannels(); ++c)
            ring.clear (c, start, ringLength - start);

        count = start + count - ringLength;
        start = 0;
    }

    for (int c = 0; c < ring.getNumChannels(); ++c)
        ring.clear (c, start, count);
}
