// The system's own resampler: whole-buffer conversion by one ratio (linear or
// five-point Lagrange), variable-speed reading with one speed per output sample,
// and an optional tone-filter pair.  Every conversion is guarded by a first-order
// anti-alias low-pass that follows the ratio.
//
// One thread at a time owns a resampler: the audio thread for the time-stretcher
// and the stutter, the "Clip Loader" thread for the clip loader's local one.
// Coefficients are plain floats, so retuning never allocates.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstring>

class BufferResampler
{
public:
    // Transposed direct form II, first order.  Never tuned: passes its input unchanged.
    struct FirstOrderFilter
    {
        float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
        float state = 0.0f;

        float process (float x) noexcept
        {
            const float y = b0 * x + state;
            state = b1 * x - a1 * y;
            return y;
        }

        void flush() noexcept;
        void reset() noexcept { state = 0.0f; }
    };

    // Transposed direct form II, second order, coefficients divided by a0.
    struct SecondOrderFilter
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;

        float process (float x) noexcept
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }

        void flush() noexcept;
        void reset() noexcept { s1 = s2 = 0.0f; }
    };

    struct Neighbours
    {
        float previous = 0.0f, next = 0.0f;

        void push (float x) noexcept
        {
            previous = next;
            next = x;
        }
    };

    static constexpr int numChannels = 2;
    static constexpr int numToneStages = 3;

    BufferResampler() = default;

    // Tunes the filters for a rate; 0 only clears `fraction`.
    void prepare (int newSampleRate);
    void reset() noexcept;
    void setRatio (float newRatio) noexcept;

    void applyToneFilters (juce::AudioBuffer<float>& buffer) noexcept;
    void applyInverseToneFilters (juce::AudioBuffer<float>& buffer) noexcept;

    // Overwrites the destination from the whole source (linear).  Filters the source
    // in place when reading faster than 1.0001.  A juce::Thread asked to exit ends early.
    void resampleBuffer (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination);

    // Overwrites channels 0 and 1 of the destination from the source (Lagrange).
    // No exit checks: the clip loader checks for a stop between its own steps.
    void resampleBufferLagrange (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination);

    // Adds one output sample per speed into the destination, reading the source from
    // `start`; negative speeds read backwards.  Neighbours, filter states and ratio
    // carry over: a call whose start is the end position the previous call returned
    // continues exactly as one longer call would.  Audio thread: allocates nothing.
    float resampleWithSpeeds (const juce::AudioBuffer<float>& source,
                              juce::AudioBuffer<float>& destination,
                              const float* speeds,
                              int numSpeeds,
                              float start) noexcept;

    // Exact linear interpolation: a at t = 0, b at t = 1, monotonic between.
    // Inline and free of branches: on material that changes sign often a branch
    // here is mispredicted about every other call, and a loop over arrays of it
    // vectorises.
    static float interpolate (float a, float b, float t) noexcept
    {
        // Across zero the weighted sum is exact at both ends.
        const float acrossZero = t * b + (1.0f - t) * a;

        // On one side of zero a + t (b - a) is kept from overshooting b.
        const float x = a + t * (b - a);
        const float above = b < x ? x : b;
        const float below = b > x ? x : b;
        const float limited = choose ((t > 1.0f) == (b > a), above, below);
        const float oneSide = choose (t == 1.0f, b, limited);

        const bool straddles = ((a <= 0.0f) & (b >= 0.0f)) | ((a >= 0.0f) & (b <= 0.0f));
        return choose (straddles, acrossZero, oneSide);
    }

    // One of two values by a condition, through a bit mask rather than a jump.
    static float choose (bool condition, float ifTrue, float ifFalse) noexcept
    {
        const auto mask = (uint32_t) 0 - (uint32_t) condition;
        uint32_t t, f;
        std::memcpy (&t, &ifTrue, sizeof (t));
        std::memcpy (&f, &ifFalse, sizeof (f));
        const uint32_t bits = (t & mask) | (f & ~mask);
        float result;
        std::memcpy (&result, &bits, sizeof (result));
        return result;
    }

    float sampleRate = 0.0f;
    float ratio = 1.0f;
    float fraction = 0.0f;
    bool antiAliasEnabled = true;
    bool toneFiltersEnabled = false;

    Neighbours neighbours[numChannels];
    FirstOrderFilter antiAlias[numChannels];
    SecondOrderFilter lowShelves[numToneStages][numChannels];
    SecondOrderFilter highShelves[numToneStages][numChannels];

private:
    // Where the last variable-speed read ended and the next source index it had not fed
    // to the filter yet; a start elsewhere derives the index from the start position.
    float lastEndPosition = -1.0f;
    int lastReadIndex = 0;

    // The variable-speed loop for a fixed channel count; returns the end position and
    // leaves the next source index to feed in readIndex.
    template <int chans>
    double readWithSpeeds (const float* const* src, float* const* dst, int sourceLength, const float* speeds,
                           int numSpeeds, double pos, int& readIndex) noexcept;

    void filterChannelsInPlace (juce::AudioBuffer<float>& buffer, bool checkForExit) noexcept;
    void applyShelves (juce::AudioBuffer<float>& buffer, SecondOrderFilter (&stages)[numToneStages][numChannels]) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BufferResampler)
};
