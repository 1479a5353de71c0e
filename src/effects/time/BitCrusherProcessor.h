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
#include "effects/host/TransportRun.h"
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

    // Standard normal values into table for n samples from sample index on.
    // Samples 2k and 2k + 1 are the cosine and the sine of one Box-Muller
    // pair, whose two uniform values are a hash of the seed and k: a sample's
    // noise is a function of its index alone, however the blocks fall.
    static void makeGaussianTable (juce::uint64 seed, juce::int64 index, float* table, int n) noexcept;

    int getScopePhase() const noexcept { return scopePhase; }

    AutoFilterProcessor filter;
    std::array<SampleFifo, 2> scopeFifos; // left, right

private:
    void ensureCapacity (int n);

    juce::AudioBuffer<float> workBuffer { 2, 512 };
    juce::AudioBuffer<float> noiseBuffer { 2, 512 };
    std::vector<float> gaussianTable;
    // The noise is keyed by a fixed seed and the sample's index in the host's
    // run (since the transport started; while it stands, since the prepare),
    // so every bounce hisses alike whatever ran before it.
    static constexpr juce::uint64 noiseSeed = 16807;
    TransportRun run;
    int scopePhase = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherProcessor)
};
