#include "effects/time/BufferResampler.h"

#include <cmath>

namespace
{
// States this small are set to exactly 0 so decaying filters never go denormal.
constexpr float flushThreshold = 1.0e-8f;

// Above this many source samples per output sample the source is filtered before
// interpolation; at or below it the result is filtered afterwards.
constexpr float filterBeforeRatio = 1.0001f;

// Retune only when the speed has moved this far, and never for near-still speeds.
constexpr float retuneStep = 0.005f;
constexpr float slowestRetuneSpeed = 0.01f;

// Interpolated values beyond this magnitude are dropped.
constexpr float maxOutputMagnitude = 100.0f;

constexpr float toneStageFrequencies[] = { 50.0f, 500.0f, 2122.0f };
constexpr double toneShelfQ = 0.70710677;
constexpr double toneShelfGainFactor = 0.5;

float flushed (float x) noexcept
{
    return std::abs (x) <= flushThreshold ? 0.0f : x;
}

enum class Shelf
{
    low,
    high
};

void makeShelf (BufferResampler::SecondOrderFilter& f, Shelf type, double sampleRate, double frequency)
{
    const double A = std::sqrt (toneShelfGainFactor);
    const double omega = juce::MathConstants<double>::twoPi * juce::jmax (2.0, frequency) / sampleRate;
    const double cw = std::cos (omega);
    const double beta = std::sqrt (A) * std::sin (omega) / toneShelfQ;
    const double ap1 = A + 1.0, am1 = A - 1.0;

    double b0, b1, b2, a0, a1, a2;

    if (type == Shelf::low)
    {
        b0 = A * (ap1 - am1 * cw + beta);
        b1 = 2.0 * A * (am1 - ap1 * cw);
        b2 = A * (ap1 - am1 * cw - beta);
        a0 = ap1 + am1 * cw + beta;
        a1 = -2.0 * (am1 + ap1 * cw);
        a2 = ap1 + am1 * cw - beta;
    }
    else
    {
        b0 = A * (ap1 + am1 * cw + beta);
        b1 = -2.0 * A * (am1 + ap1 * cw);
        b2 = A * (ap1 + am1 * cw - beta);
        a0 = ap1 - am1 * cw + beta;
        a1 = 2.0 * (am1 - ap1 * cw);
        a2 = ap1 - am1 * cw - beta;
    }

    f.b0 = (float) (b0 / a0);
    f.b1 = (float) (b1 / a0);
    f.b2 = (float) (b2 / a0);
    f.a1 = (float) (a1 / a0);
    f.a2 = (float) (a2 / a0);
    f.reset();
}
} // namespace

void BufferResampler::FirstOrderFilter::flush() noexcept
{
    state = flushed (state);
}

void BufferResampler::SecondOrderFilter::flush() noexcept
{
    s1 = flushed (s1);
    s2 = flushed (s2);
}

float BufferResampler::interpolate (float a, float b, float t) noexcept
{
    if ((a <= 0.0f && b >= 0.0f) || (a >= 0.0f && b <= 0.0f))
        return t * b + (1.0f - t) * a;

    if (t == 1.0f)
        return b;

    const float x = a + t * (b - a);
    return (t > 1.0f) == (b > a) ? (b < x ? x : b) : (b > x ? x : b);
}

void BufferResampler::prepare (int newSampleRate)
{
    fraction = 0.0f;

    if (newSampleRate == 0)
        return;

    if ((float) newSampleRate != sampleRate)
    {
        sampleRate = (float) newSampleRate;

        for (int s = 0; s < numToneStages; ++s)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                makeShelf (lowShelves[s][c], Shelf::low, sampleRate, toneStageFrequencies[s]);
                makeShelf (highShelves[s][c], Shelf::high, sampleRate, toneStageFrequencies[s]);
            }
        }
    }

    setRatio (1.0f);
    reset();
}

void BufferResampler::reset() noexcept
{
    fraction = 0.0f;
    lastEndPosition = -1.0f;
    lastReadIndex = 0;

    for (int c = 0; c < numChannels; ++c)
    {
        neighbours[c] = {};
        antiAlias[c].reset();

        for (int s = 0; s < numToneStages; ++s)
        {
            lowShelves[s][c].reset();
            highShelves[s][c].reset();
        }
    }
}

void BufferResampler::setRatio (float newRatio) noexcept
{
    if (newRatio == ratio)
        return;

    ratio = newRatio;

    const double sr = sampleRate;
    const float cutoff = (float) (sr * (newRatio > 1.0f ? 0.5 / newRatio : 0.5 * newRatio));
    const float k = std::tan (juce::MathConstants<float>::pi * cutoff / sampleRate);

    for (auto& f : antiAlias)
    {
        f.b0 = f.b1 = k / (k + 1.0f);
        f.a1 = (k - 1.0f) / (k + 1.0f);
    }
}

void BufferResampler::applyShelves (juce::AudioBuffer<float>& buffer,
                                    SecondOrderFilter (&stages)[numToneStages][numChannels]) noexcept
{
    if (! toneFiltersEnabled)
        return;

    static const float stageGain = std::pow (10.0f, 0.15f); // +3 dB per stage

    const int channels = juce::jmin (numChannels, buffer.getNumChannels());

    for (int c = 0; c < channels; ++c)
    {
        auto* data = buffer.getWritePointer (c);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            float x = data[i];

            for (int s = 0; s < numToneStages; ++s)
            {
                x = stages[s][c].process (x) * stageGain;
                stages[s][c].flush();
            }

            data[i] = x;
        }
    }
}

void BufferResampler::applyToneFilters (juce::AudioBuffer<float>& buffer) noexcept
{
    applyShelves (buffer, lowShelves);
}

void BufferResampler::applyInverseToneFilters (juce::AudioBuffer<float>& buffer) noexcept
{
    applyShelves (buffer, highShelves);
}

void BufferResampler::filterChannelsInPlace (juce::AudioBuffer<float>& buffer, bool checkForExit) noexcept
{
    auto* thread = checkForExit ? juce::Thread::getCurrentThread() : nullptr;

    for (int c = juce::jmin (numChannels, buffer.getNumChannels()) - 1; c >= 0; --c)
    {
        if (thread != nullptr && thread->threadShouldExit())
            return;

        auto& filter = antiAlias[c];
        auto* data = buffer.getWritePointer (c);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] = filter.process (data[i]);

        filter.flush();
    }
}

void BufferResampler::resampleBuffer (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination)
{
    const int sourceLength = source.getNumSamples();
    const int destLength = destination.getNumSamples();

    if (destLength <= 0)
        return;

    const float r = (float) (sourceLength - 1) / (float) destLength;
    setRatio (r);
    reset();

    // Only a juce::Thread can be asked to exit; the host's threads never stop here.
    auto* thread = juce::Thread::getCurrentThread();
    const auto shouldExit = [thread] { return thread != nullptr && thread->threadShouldExit(); };

    if (antiAliasEnabled && r > filterBeforeRatio)
    {
        filterChannelsInPlace (source, true);

        if (shouldExit())
            return;
    }

    const int channels = juce::jmin (numChannels, destination.getNumChannels(), source.getNumChannels());

    for (int c = channels - 1; c >= 0; --c)
    {
        const auto* src = source.getReadPointer (c);
        auto* dst = destination.getWritePointer (c);

        for (int j = 0; j < destLength; ++j)
        {
            if (shouldExit())
                return;

            const float p = (float) j * r;
            const float upper = std::ceil (p);

            if (upper >= (float) sourceLength)
                break;

            dst[j] = interpolate (src[(int) std::floor (p)], src[(int) upper], std::fmod (p, 1.0f));
        }
    }

    if (antiAliasEnabled && r <= filterBeforeRatio)
        filterChannelsInPlace (destination, true);
}

void BufferResampler::resampleBufferLagrange (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination)
{
    const int sourceLength = source.getNumSamples();
    const int destLength = destination.getNumSamples();

    if (destLength <= 0 || source.getNumChannels() <= 0)
        return;

    const float r = (float) sourceLength / (float) destLength;
    setRatio (r);
    reset();

    if (r > filterBeforeRatio && antiAliasEnabled)
        filterChannelsInPlace (source, false);

    const int channels = juce::jmin (numChannels, destination.getNumChannels());

    for (int c = 0; c < channels; ++c)
    {
        juce::LagrangeInterpolator interpolator;
        interpolator.reset();

        // Past the source's end the interpolator is fed zeros rather than reading beyond it.
        interpolator.process ((double) r,
                              source.getReadPointer (juce::jmin (c, source.getNumChannels() - 1)),
                              destination.getWritePointer (c),
                              destLength,
                              sourceLength,
                              0);
    }

    if (r <= filterBeforeRatio && antiAliasEnabled)
        filterChannelsInPlace (destination, false);
}

float BufferResampler::resampleWithSpeeds (const juce::AudioBuffer<float>& source,
                                           juce::AudioBuffer<float>& destination,
                                           const float* speeds,
                                           int numSpeeds,
                                           float start) noexcept
{
    const juce::ScopedNoDenormals noDenormals; // restores the caller's mode on return

    const int sourceLength = source.getNumSamples();
    const int channels = juce::jmin (numChannels, destination.getNumChannels(), source.getNumChannels());
    numSpeeds = juce::jmin (numSpeeds, destination.getNumSamples());

    if (sourceLength <= 0 || numSpeeds <= 0)
        return start;

    const auto clampIndex = [sourceLength] (int k) { return juce::jlimit (0, sourceLength - 1, k); };

    const float* src[numChannels] = {};
    float* dst[numChannels] = {};

    for (int c = 0; c < channels; ++c)
    {
        src[c] = source.getReadPointer (c);
        dst[c] = destination.getWritePointer (c);
    }

    double pos = start;
    int readIndex = start == lastEndPosition ? lastReadIndex
                                             : (speeds[0] >= 0.0f ? (int) std::ceil (pos) : (int) std::floor (pos));

    for (int i = 0; i < numSpeeds; ++i)
    {
        const float s = speeds[i];
        const bool forward = s >= 0.0f;

        if (std::abs (ratio - s) >= retuneStep && std::abs (s) >= slowestRetuneSpeed)
            setRatio (std::abs (s));

        // The whole part and the fraction of the position, as floor, ceil and fmod
        // give them (x - trunc (x) is exact in double).
        const double whole = std::trunc (pos);
        fraction = (float) (pos - whole);
        const int below = (int) whole - (pos < whole ? 1 : 0);
        const int above = (double) below == pos ? below : below + 1;

        if (! forward)
            fraction = 1.0f - fraction;

        const int a = forward ? below : above;
        const int b = forward ? above : below;
        const int step = forward ? 1 : -1;
        const bool filterBefore = ratio > filterBeforeRatio;

        // While the filter runs after interpolation, the read index follows the position,
        // so a switch to filtering first starts here whether or not the call was split.
        if (! filterBefore)
            readIndex = b;

        int k = readIndex;

        for (int c = 0; c < channels; ++c)
        {
            auto& n = neighbours[c];
            auto& filter = antiAlias[c];

            if (filterBefore)
            {
                for (k = readIndex; k != b + step; k += step)
                {
                    if (k < 0 || k >= sourceLength)
                        break;

                    float x = src[c][k];

                    if (antiAliasEnabled)
                    {
                        x = filter.process (x);
                        filter.flush();
                    }

                    n.push (x);
                }
            }
            else
            {
                n.previous = src[c][clampIndex (a)];
                n.next = src[c][clampIndex (b)];
            }

            float y = interpolate (n.previous, n.next, fraction);

            if (y < -maxOutputMagnitude || y > maxOutputMagnitude)
                y = 0.0f;

            if (! filterBefore && antiAliasEnabled)
            {
                y = filter.process (y);
                filter.flush();
                n.push (y);
            }

            dst[c][i] += y;
        }

        if (filterBefore)
            readIndex = k;

        pos += s;
    }

    // A call that starts where this one ends continues from this read index, so that
    // splitting a read into blocks gives the same samples as one long read.
    lastEndPosition = (float) pos;
    lastReadIndex = readIndex;

    return (float) pos;
}
