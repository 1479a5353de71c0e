// "BitCrusher": cuts the word length and holds samples to crush the rate, adds
// Gaussian noise that runs through an embedded auto filter and can follow the
// crushed signal, sets the stereo width, and feeds the editor's phase scope
// with every tenth sample.
//
// Threads: constructed on the message thread; prepare under the callback lock;
// process on the audio thread; the editor's goniometer reads the two FIFOs on
// the message thread.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics/AutoFilterProcessor.h"
#include "engine/SampleFifo.h"

#include <array>
#include <vector>

class BitCrusherProcessor : public InternalPlugin
{
public:
    static constexpr int bitCrusherTypeCode = 17;
    static constexpr int scopeFifoSize = 1000;
    static constexpr int scopeDecimation = 10;

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        noiseIndex,
        bitsIndex,
        rateReduxIndex,
        noiseModeIndex,
        filterEnabledIndex,
        filterMixIndex,
        filterFreqIndex,
        filterResIndex,
        filterLfoFreqIndex,
        filterLfoAmpIndex,
        filterWarpIndex,
        filterPhaseIndex,
        spreadIndex,
        numParameters
    };

    BitCrusherProcessor();
    ~BitCrusherProcessor() override;

    const juce::String getName() const override { return "BitCrusher"; }
    void releaseResources() override {}
    bool isLoadingState() override { return InternalPlugin::isLoadingState() || filter.isLoadingState(); }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new BitCrusherUI, 450 x 250; defined beside it so this header names no view.
    juce::Component* createUI() override;

    // The filter's state, as the child "filter".
    void saveExtraState (juce::ValueTree& stateTree) override;
    void loadExtraState (juce::ValueTree stateTree) override;

    // The noise filter starts clean at the next block. Audio thread.
    void reset() override;

    // n standard normal values into table, in Box-Muller pairs (cosine first;
    // for odd n the last sine is dropped), drawn from random.
    static void makeGaussianTable (juce::Random& random, float* table, int n) noexcept;

    int getScopePhase() const noexcept { return scopePhase; }

    AutoFilterProcessor filter;
    std::array<SampleFifo, 2> scopeFifos; // left, right

private:
    void ensureCapacity (int n);

    juce::AudioBuffer<float> workBuffer { 2, 512 };
    juce::AudioBuffer<float> noiseBuffer { 2, 512 };
    std::vector<float> gaussianTable;
    // One generator per instance, seeded once: every block draws fresh noise.
    // A fixed seed, set again by prepare and reset: the noise of a bounce is the same every time.
    static constexpr juce::int64 noiseSeed = 16807;
    juce::Random noiseRandom;
    int scopePhase = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherProcessor)
};
