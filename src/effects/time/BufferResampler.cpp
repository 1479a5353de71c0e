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

    // At ratio 1 the cut-off is half the rate, where the low-pass is exactly a
    // pass-through. Computed, tan (pi / 2) leaves a pole a hair inside -1: a state
    // left by the last tuning would ring at half the rate for minutes.
    if (newRatio == 1.0f)
    {
        for (auto& f : antiAlias)
        {
            f.b0 = 1.0f;
            f.b1 = f.a1 = 0.0f;
        }

        return;
    }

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

    const float* src[numChannels] = {};
    float* dst[numChannels] = {};

    for (int c = 0; c < channels; ++c)
    {
        src[c] = source.getReadPointer (c);
        dst[c] = destination.getWritePointer (c);
    }

    int readIndex = start == lastEndPosition ? lastReadIndex
                                             : (speeds[0] >= 0.0f ? (int) std::ceil (start) : (int) std::floor (start));

    double pos;

    if (channels == 2)
        pos = readWithSpeeds<2> (src, dst, sourceLength, speeds, numSpeeds, start, readIndex);
    else if (channels == 1)
        pos = readWithSpeeds<1> (src, dst, sourceLength, speeds, numSpeeds, start, readIndex);
    else
        pos = readWithSpeeds<0> (src, dst, sourceLength, speeds, numSpeeds, start, readIndex);

    // A call that starts where this one ends continues from this read index, so that
    // splitting a read into blocks gives the same samples as one long read.
    lastEndPosition = (float) pos;
    lastReadIndex = readIndex;

    return (float) pos;
}

// The filter states, coefficients and neighbours live in locals for the whole run:
// as members they might alias the destination, and every store to it would reload them.
// Both channels take the same source indices, so one pass feeds both and the two
// filter recursions run side by side.
template <int chans>
double BufferResampler::readWithSpeeds (const float* const* src, float* const* dst, int sourceLength,
                                        const float* speeds, int numSpeeds, double pos, int& readIndex) noexcept
{
    float b0[numChannels], b1[numChannels], a1[numChannels], state[numChannels];
    float previous[numChannels], next[numChannels];

    const auto loadCoefficients = [&]
    {
        for (int c = 0; c < chans; ++c)
        {
            b0[c] = antiAlias[c].b0;
            b1[c] = antiAlias[c].b1;
            a1[c] = antiAlias[c].a1;
        }
    };

    loadCoefficients();

    for (int c = 0; c < chans; ++c)
    {
        state[c] = antiAlias[c].state;
        previous[c] = neighbours[c].previous;
        next[c] = neighbours[c].next;
    }

    // One first-order step with the state flushed after it, as FirstOrderFilter does.
    const auto filter = [&] (int c, float x)
    {
        const float y = b0[c] * x + state[c];
        state[c] = flushed (b1[c] * x - a1[c] * y);
        return y;
    };

    const auto lastIndex = sourceLength - 1;
    const bool filtering = antiAliasEnabled;
    int k = readIndex;

    for (int i = 0; i < numSpeeds; ++i)
    {
        const float s = speeds[i];
        const bool forward = s >= 0.0f;

        if (std::abs (ratio - s) >= retuneStep && std::abs (s) >= slowestRetuneSpeed)
        {
            setRatio (std::abs (s));
            loadCoefficients();
        }

        // The whole part and the fraction of the position, as floor, ceil and fmod
        // give them (x - trunc (x) is exact in double).
        const double whole = std::trunc (pos);
        float t = (float) (pos - whole);
        const int below = (int) whole - (pos < whole ? 1 : 0);
        const int above = (double) below == pos ? below : below + 1;

        if (! forward)
            t = 1.0f - t;

        fraction = t;
        const int b = forward ? above : below;

        if (ratio > filterBeforeRatio)
        {
            // Feed every source sample up to b, stopping at either end of the source.
            const int step = forward ? 1 : -1;

            if constexpr (chans > 0)
            {
                for (; k != b + step && (unsigned) k <= (unsigned) lastIndex; k += step)
                {
                    for (int c = 0; c < chans; ++c)
                    {
                        const float x = src[c][k];
                        previous[c] = next[c];
                        next[c] = filtering ? filter (c, x) : x;
                    }
                }
            }

            for (int c = 0; c < chans; ++c)
            {
                const float y = interpolate (previous[c], next[c], t);
                dst[c][i] += (y < -maxOutputMagnitude || y > maxOutputMagnitude) ? 0.0f : y;
            }
        }
        else
        {
            // While the filter runs after interpolation, the read index follows the position,
            // so a switch to filtering first starts here whether or not the call was split.
            k = b;
            const int ia = juce::jlimit (0, lastIndex, forward ? below : above);
            const int ib = juce::jlimit (0, lastIndex, b);

            for (int c = 0; c < chans; ++c)
            {
                float y = interpolate (src[c][ia], src[c][ib], t);

                if (y < -maxOutputMagnitude || y > maxOutputMagnitude)
                    y = 0.0f;

                if (filtering)
                {
                    y = filter (c, y);
                    previous[c] = src[c][ib];
                }
                else
                {
                    previous[c] = src[c][ia];
                }

                next[c] = filtering ? y : src[c][ib];
                dst[c][i] += y;
            }
        }

        pos += s;
    }

    for (int c = 0; c < chans; ++c)
    {
        antiAlias[c].state = state[c];
        neighbours[c].previous = previous[c];
        neighbours[c].next = next[c];
    }

    readIndex = k;
    return pos;
}

template double BufferResampler::readWithSpeeds<0> (const float* const*, float* const*, int, const float*, int, double, int&) noexcept;
template double BufferResampler::readWithSpeeds<1> (const float* const*, float* const*, int, const float*, int, double, int&) noexcept;
template double BufferResampler::readWithSpeeds<2> (const float* const*, float* const*, int, const float*, int, double, int&) noexcept;
