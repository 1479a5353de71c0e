// One harmonic stage of the overdrive: the block, oversampled by 2 x order,
// through a low-pass at the block's own Nyquist and the Chebyshev polynomial of
// the order without its lowest term, then back down. Orders 2 to 5; any other
// order leaves a block untouched. Works in place on at most two channels and
// keeps its interpolator and filter history from block to block.
//
// Threads: setOrder on the message thread (the owner's constructor); process
// on the audio thread. Both hold the stage's re-entrant lock, which only they
// take, so the audio thread never waits on anything else.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

class HarmonicGenerator
{
public:
    static constexpr int minOrder = 2;
    static constexpr int maxOrder = 5;
    static constexpr int numChannels = 2;

    struct Coefficients
    {
        double b0, b1, b2, a0, a1, a2;
    };

    HarmonicGenerator();
    ~HarmonicGenerator();

    // Sets the order, designs the low-pass for it and clears the filter history.
    void setOrder (int newOrder);
    int getOrder() const noexcept;

    // The low-pass's normalised cut-off for an order: 1 / (4 x order) of the
    // oversampled rate, the Nyquist of the block's own rate.
    static double cutoffForOrder (int order) noexcept;

    // Reserves the work buffer for blocks up to maximumBlockSize at any order,
    // so no block up to that size allocates. While no block runs.
    void prepare (int maximumBlockSize);

    // Replaces the block's first two channels by the stage's output. A change
    // of block length restarts the interpolators (not the filter). Audio thread.
    void process (juce::AudioBuffer<float>& block) noexcept;

    // Forgets the interpolators' and the filter's history. Audio thread.
    void reset() noexcept;

    Coefficients getCoefficients() const noexcept;

private:
    void filterBuffer (int numChannelsToFilter, int numSamples) noexcept;
    void shape (int numChannelsToShape, int numSamples) noexcept;
    void resetInterpolators() noexcept;

    juce::CriticalSection lock;
    int order = 0;
    juce::AudioBuffer<float> work;
    int workLength = 0;
    std::array<juce::LagrangeInterpolator, 4> interpolators; // 0, 1 up; 2, 3 down
    std::atomic<double> b0 { 0.0 }, b1 { 0.0 }, b2 { 0.0 }, a0 { 0.0 }, a1 { 0.0 }, a2 { 0.0 };

    struct FilterState
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };

    std::array<FilterState, numChannels> filterState {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonicGenerator)
};
