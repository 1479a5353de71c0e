/*
 * Reads a ring buffer at a varying speed and prepares what that read needs. computeSpeeds turns a
 * block of oscillator offsets into per-sample speeds and a start, which readRingAtSpeeds follows
 * with interpolation; StepCorrection then smooths the jumps that oscillator steps cause in the
 * result. Ring keeps the samples in storage that outlasts changes of length. previousLfo has to be
 * carried from block to block for each channel, or the read position jumps at the block edge.
 */
#include "effects/modulation/ModulatedDelayLine.h"

#include "engine/SampleFifo.h"

#include <cmath>

namespace
{
// The remainder of p divided by 1, with p's sign: exactly fmod (p, 1.0), at a
// fraction of its cost.
inline double modulatedDelayFraction (double p) noexcept
{
    return p - std::trunc (p);
}
} // namespace

void readRingAtSpeeds (const juce::AudioBuffer<float>& ring, juce::AudioBuffer<float>& out,
                       const juce::AudioBuffer<float>& speeds, const float* starts, int n) noexcept
{
    const int ringLength = ring.getNumSamples();
    const double N = (double) ringLength;

    if (ringLength <= 0 || n <= 0)
        return;

    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        const float* r = ring.getReadPointer (juce::jmin (c, ring.getNumChannels() - 1));
        const float* s = speeds.getReadPointer (c);
        float* o = out.getWritePointer (c);

        double p = (double) starts[c];
        // The fraction keeps the sign of the position: a start just below 0
        // extrapolates past the ring's last sample, as the wrap comes after it.
        double f = modulatedDelayFraction (p);

        for (int i = 0; i < n; ++i)
        {
            // One wrap per sample is enough while a speed stays under a ring length: with N =
            // 1000, 1000.5 becomes 0.5.
            if (p >= N)
                p -= N;
            else if (p < 0.0)
                p += N;

            if (! (p >= 0.0 && p < N))
                return; // more than a ring length out (or not a number): nothing more is read

            const int k = (int) p;
            const double h = (double) r[k];

            if (f == 0.0)
            {
                o[i] = (float) h;
            }
            else
            {
                // Going forwards, position 5.25 mixes 0.75 of sample 5 with 0.25 of sample 6; past
                // the last sample the neighbour is sample 0.
                const float speed = s[i];
                int m = speed > 0.0f ? (int) (p + 1.0) : (int) (p - 1.0);

                if (m >= ringLength)
                    m -= ringLength;
                else if (m < 0)
                    m += ringLength;

                // The step below k when the read runs backwards (a jump of the delay).
                const double weight = speed > 0.0f ? f : 1.0 - f;
                o[i] = (float) ((1.0 - weight) * h + weight * (double) r[m]);
            }

            p += (double) s[i];
            f = modulatedDelayFraction (p);
        }
    }
}

namespace ModulatedDelay
{
namespace
{
template <typename T>
T modulatedDelayWrapStart (T p, T N, StartWrap wrap) noexcept
{
    // With N = 1000, -30 becomes 970, but -1200 becomes -200, still outside. readRingAtSpeeds
    // wraps once more at its first sample, so that start reads from 800; from -2200 it would read
    // nothing.
    if (wrap == StartWrap::once)
    {
        if (p >= N)
            p -= N;
        else if (p < 0)
            p += N;

        return p;
    }

    // The same as subtracting the length until the start lies inside, without
    // looping for ever on a far or non-finite position.
    if (! std::isfinite (p))
        p = 0;
    else if (p >= N || p < 0)
        p = std::fmod (p, N);

    // fmod keeps the sign, so -1200 with N = 1000 leaves -200, which becomes 800 here.
    if (p < 0)
        p += N;

    // A tiny negative start can round up to exactly N in the addition above: in float, -0.000001 +
    // 1000 is 1000. It becomes 0, the same place in the ring.
    if (p >= N)
        p -= N;

    if (wrap == StartWrap::repeatedThenClamped)
        p = juce::jlimit ((T) 0, N, p);

    return p;
}

// Each speed is 1, the pace of the write, plus the oscillator's change since the sample before and
// the delay's glide. With previousDelay 100, delay 90, n 10 and a still oscillator, each speed is
// 2: the read covers 20 samples while the write covers 10, and ends 10 closer. Start and speeds
// add up to writePosition + n - delay + the last offset, which is where the next block starts if
// its write has moved by n.
template <typename T>
float modulatedDelaySpeeds (float* values, int n, double& previousLfo, double previousDelay, double delay,
                            double writePosition, int ringLength, StartWrap wrap) noexcept
{
    const T start = modulatedDelayWrapStart ((T) ((T) writePosition - (T) previousDelay + (T) previousLfo),
                                             (T) ringLength, wrap);

    // Returns before the division by n. previousLfo keeps its value, so an empty block does not
    // disturb the next.
    if (n <= 0)
        return (float) start;

    // The delay glides from its previous value to the new one across the block.
    const T glide = ((T) previousDelay - (T) delay) / (T) n;
    T previous = (T) previousLfo;

    for (int i = 0; i < n; ++i)
    {
        const T current = (T) values[i];
        values[i] = (float) (current - previous + (T) 1 + glide);
        previous = current;
    }

    previousLfo = (double) previous;
    return (float) start;
}
} // namespace

float computeSpeeds (float* values, int n, double& previousLfo, double previousDelay, double delay,
                     double writePosition, int ringLength, SpeedRule rule) noexcept
{
    if (rule.doublePrecision)
        return modulatedDelaySpeeds<double> (values, n, previousLfo, previousDelay, delay, writePosition, ringLength, rule.wrap);

    return modulatedDelaySpeeds<float> (values, n, previousLfo, previousDelay, delay, writePosition, ringLength, rule.wrap);
}

//==============================================================================
StepCorrection::StepCorrection()
{
    taken.reserve ((size_t) BlepCorrector::eventCapacity);
    copy.reserve ((size_t) BlepCorrector::eventCapacity);
}

void StepCorrection::setBandwidth (float lfoHz, double sampleRate, float factor) noexcept
{
    // A sample rate of zero or less falls back to 44100. 10 Hz at 48000 with factor 240 gives 20 /
    // 48000 * 240 = 0.1.
    const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    double bandwidth = 2.0 * (double) lfoHz / fs * (double) factor;

    // jlimit would let NaN through, since both of its comparisons are false for it.
    if (! std::isfinite (bandwidth))
        bandwidth = 1.0;

    for (auto& corrector : correctors)
        corrector.setBandwidth ((float) juce::jlimit (0.001, 1.0, bandwidth));
}

void StepCorrection::process (BlepCorrector& generator, juce::AudioBuffer<float>& work, int n) noexcept
{
    generator.takeEvents (taken); // within its reserved room: no allocation

    const int channels = juce::jmin ((int) correctors.size(), work.getNumChannels());

    for (int c = 0; c < channels; ++c)
    {
        copy.assign (taken.begin(), taken.end());
        auto& corrector = correctors[(size_t) c];
        // The order matters: the events must be in the corrector before it measures their jumps in
        // this channel, and the correction uses what was measured.
        corrector.appendEvents (copy);

        float* channel = work.getWritePointer (c);
        corrector.measureEvents (channel, n, 1.0f);
        corrector.correctBlock (channel, n);
    }
}

void StepCorrection::reset() noexcept
{
    for (auto& corrector : correctors)
        corrector.clearEvents();

    taken.clear();
    copy.clear();
}

//==============================================================================
void applySpread (juce::AudioBuffer<float>& work, int n, double width) noexcept
{
    if (work.getNumChannels() < 2)
        return;

    float* left = work.getWritePointer (0);
    float* right = work.getWritePointer (1);

    // Mid and side are both computed before either sample is overwritten. Left 1 and right 0
    // become 0.5 and 0.5 at width 0, and 1.5 and -0.5 at width 2.
    for (int i = 0; i < n; ++i)
    {
        const double mid = ((double) left[i] + (double) right[i]) * 0.5;
        const double side = ((double) right[i] - (double) left[i]) * 0.5 * width;
        left[i] = (float) (mid - side);
        right[i] = (float) (mid + side);
    }
}

int feedDisplay (SampleFifo* left, SampleFifo* right, const juce::AudioBuffer<float>& source, int n, int phase) noexcept
{
    constexpr int decimation = 10;
    const int count = n > phase ? (n - phase) / decimation : 0;
    SampleFifo* fifos[] = { left, right };

    for (int c = 0; c < juce::jmin (2, source.getNumChannels()); ++c)
    {
        if (fifos[c] == nullptr)
            continue;

        const float* data = source.getReadPointer (c);

        for (int j = 0; j < count; ++j)
            fifos[c]->write (data + phase + j * decimation, 1);
    }

    return (phase + n) % decimation;
}

bool isFinite (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* data = buffer.getReadPointer (c);
        float probe = 0.0f;

        // Any infinity or NaN turns the sum into NaN; finite samples add 0.
        for (int i = 0; i < n; ++i)
            probe += data[i] * 0.0f;

        // NaN compares unequal to everything, so this catches it. Sum and test rely on IEEE
        // arithmetic: compiler options that assume finite values could remove them.
        if (probe != 0.0f)
            return false;
    }

    return true;
}

//==============================================================================
Ring::Ring (int length)
{
    // reserve alone leaves the length at 0, so the buffer is pointed at the full length next;
    // clear writes through that buffer and has to come last.
    reserve (length);
    referToStorage (length);
    clear();
}

void Ring::reserve (int newCapacity)
{
    if (newCapacity <= capacity)
        return;

    const int length = getLength();

    // Only the samples in use move; the rest is cleared when a length reaches it.
    for (auto& channel : storage)
    {
        SamplePages grown ((size_t) newCapacity);

        if (length > 0)
            std::copy_n (channel.get(), length, grown.get());

        channel.swapWith (grown);
    }

    capacity = newCapacity;
    // Until this call the buffer still points into the old pages, which are gone once the loop has
    // ended.
    referToStorage (length);
}

void Ring::setLength (int length)
{
    length = juce::jmax (1, length);
    const int oldLength = getLength();

    if (length == oldLength)
        return;

    if (length > getCapacity())
        reserve (length); // allocates: only past every length reserved so far

    referToStorage (length);

    // The storage may still hold samples from before a shorter length: going from 1000 to 400 and
    // back to 1000 clears 400 to 999.
    if (length > oldLength)
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::clear (storage[(size_t) c].get() + oldLength, length - oldLength);
}

void Ring::clear() noexcept
{
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (c), getLength());
}

void Ring::referToStorage (int length)
{
    float* channels[numChannels];

    for (int c = 0; c < numChannels; ++c)
        channels[c] = storage[(size_t) c].get();

    buffer.setDataToReferTo (channels, numChannels, juce::jmax (0, length));
}
} // namespace ModulatedDelay
