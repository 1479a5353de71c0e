// "MultiBand EQ": four bands split at 300, 1200 and 2200 Hz, each with a gain
// from -80 to +6 dB, summed back together. The crossovers are fourth-order
// Linkwitz-Riley (two Butterworth sections each) and the lower bands pass
// through the all-passes of the crossovers above them, so the bands sum to an
// all-pass: no dip, no bump. With equal band gains what the all-pass changes is
// added back, so the output is the input at that gain, its phase and attacks
// untouched. Gain changes ramp over 10 ms, sample-exact whatever the block size.
// An embedded analyser reads the equalised output for the editor's spectrum.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread. The response curve is written by those
// two and read by views without a lock.
#pragma once

#include "core/InternalPlugin.h"
#include "core/LinearRamp.h"
#include "engine/FFTProcessor.h"

#include <array>
#include <atomic>
#include <complex>

class MultiBandEQProcessor : public InternalPlugin
{
public:
    static constexpr int eqTypeCode = 5;
    static constexpr int numBands = 4;
    static constexpr int numCrossovers = numBands - 1;
    static constexpr int numCurvePoints = 64;
    static constexpr std::array<float, numCrossovers> crossoverHz { 300.0f, 1200.0f, 2200.0f };

    // Parameter positions that owners proxy.
    enum ParameterIndex
    {
        mixIndex = 0,
        firstBandIndex = 1, // "Low", "Mid", "Mid Hi", "Hi"
        freqLoIndex = 5,
        freqHiIndex = 6
    };

    MultiBandEQProcessor();
    ~MultiBandEQProcessor() override;

    const juce::String getName() const override { return "MultiBand EQ"; }
    void releaseResources() override {}
    // The analyser runs through its own block loop, which needs the play head.
    void setPlayHead (juce::AudioPlayHead* playHead) override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override; // defined beside the editor

    // The frequency of curve point i: equal mel steps upward from 20 Hz.
    static double curvePointHz (int i) noexcept;
    // The settled linear magnitude at curve point i, for the editor. Any thread.
    float getResponseAt (int i) const noexcept;

    // Splits n samples of one channel into the four bands, each at unity: they
    // sum to the crossovers' all-pass, flat in magnitude. bands[3] may be the
    // input itself; the others must not overlap it. Runs the channel's filter
    // state on, so a block goes either here or through process, not both.
    // Audio thread.
    void splitBands (int channel, const float* input, std::array<float*, numBands> bands, int n) noexcept;

    // The spectrum of the equalised output, for the editor.
    FFTProcessor& getAnalyser() noexcept { return analyser; }

private:
    // One biquad section of one channel (transposed direct form II, double
    // coefficients, float state): the building block of every crossover.
    struct Section
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float s1 = 0, s2 = 0;

        void process (float* data, int n) noexcept;
        std::complex<double> response (double normalisedHz) const noexcept;
        void clear() noexcept { s1 = s2 = 0; }
    };

    // A crossover of one channel: its low-pass and high-pass, two Butterworth
    // sections each, and for the band below it the all-passes that the
    // crossovers above sum to (entries up to this crossover stay unused).
    struct Crossover
    {
        std::array<Section, 2> lowPass, highPass;
        std::array<Section, numCrossovers> allPassesAbove;
    };

    void designFilters (double sampleRate);
    void updateResponseCurve() noexcept;
    float readBandTarget (int band) const noexcept;
    // The gain all four bands share, or 0 when they differ.
    static float commonTarget (const std::array<float, numBands>& gains) noexcept;

    std::array<MidiParam*, numBands> bandParams {};
    std::array<std::array<Crossover, numCrossovers>, 2> crossovers; // [channel][crossover]
    FFTProcessor analyser;
    juce::AudioBuffer<float> bandBuffer, unitySum; // bandBuffer: one channel per band
    std::array<LinearRamp, numBands> bandGains;
    LinearRamp flatGain; // the common gain of equal bands, 0 while they differ

    // Each band's complex response at each curve point, at unity gain.
    std::array<std::array<std::complex<float>, numBands>, numCurvePoints> bandResponses {};
    std::array<std::atomic<float>, numCurvePoints> responseCurve {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQProcessor)
};
