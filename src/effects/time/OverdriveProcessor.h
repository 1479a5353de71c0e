// "Overdrive 5": pre gain, a fattening power curve and the soft clipper, plus
// four harmonic stages (orders 2 to 5) mixed by "Dist B" to "Dist E" and freed
// of their DC, then the four-band equaliser, the compressor and an output
// gain. It starts switched off. One sample in ten of the output feeds a scope.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread. The stages' own locks are the only ones
// the audio thread takes (the DC filters are plain members). The scope
// FIFO has one writer (audio) and one reader (the editor).
#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/time/HarmonicGenerator.h"
#include "engine/SampleFifo.h"

#include <array>
#include <atomic>

class OverdriveProcessor : public InternalPlugin
{
public:
    static constexpr int overdriveTypeCode = 18;
    static constexpr int numStages = 4;
    static constexpr int scopeDecimation = 10;
    static constexpr double dcCutoffHz = 5.0;

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        preGainIndex,
        fattenIndex,
        distBIndex, // the amounts of the order 2 to 5 stages
        distCIndex,
        distDIndex,
        distEIndex,
        lowIndex, // the equaliser's bands
        midIndex,
        midHiIndex,
        hiIndex,
        thresholdIndex,
        ratioIndex,
        gainIndex,
        numParameters
    };

    OverdriveProcessor();
    ~OverdriveProcessor() override;

    const juce::String getName() const override { return "Overdrive 5"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // The compressor and the equaliser apply their saved state on their own
    // threads, after this effect's.
    bool isLoadingState() override
    {
        return InternalPlugin::isLoadingState() || compressor.isLoadingState() || equaliser.isLoadingState();
    }

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override; // defined beside the editor

    // The compressor's and the equaliser's states as children. Message thread
    // (or the load-save thread while the block loop is silent).
    void saveExtraState (juce::ValueTree& state) override;
    void loadExtraState (juce::ValueTree state) override;

    // Asks the next block to start from clean stages and DC filters. Any thread.
    void reset() override;

    // The 5 Hz Butterworth high-pass that takes the DC off the harmonic sum:
    // b0, b1, b2, a1, a2.
    using DcDesign = std::array<double, 5>;
    static DcDesign dcBlockerDesign (double sampleRate) noexcept;

    // One channel of it, in double precision: with its poles this close to 1 a
    // float state sticks at a DC offset of about 0.1 % of the input and misses
    // the response at 1 Hz by half a dB. Audio thread.
    struct DcBlocker
    {
        void setDesign (const DcDesign& d) noexcept { design = d; }
        void process (float* samples, int n) noexcept;
        void reset() noexcept { s1 = s2 = 0.0; }

        DcDesign design {};
        double s1 = 0.0, s2 = 0.0;
    };

    MidiParam& param (int index) { return *getParameterById (index); }
    int getScopePhase() const noexcept { return scopePhase; }

    SampleFifo scopeFifo;
    CompressorProcessor compressor;
    MultiBandEQProcessor equaliser;

private:
    void resizeWorkBuffers (int numSamples);
    void clearHistories() noexcept; // audio thread
    void fatten (float* samples, int n, float exponent) noexcept;

    int scopePhase = 0;
    std::atomic<bool> resetRequested { false };
    std::array<HarmonicGenerator, numStages> stages;
    juce::AudioBuffer<float> stageBuffer, harmonicSum, mainPath;
    std::array<DcBlocker, 2> dcFilters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveProcessor)
};
