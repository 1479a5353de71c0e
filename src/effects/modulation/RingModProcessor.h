// "RingMod": the input times a band-limited carrier (the LFO run as an audio
// oscillator, its right channel the inverted left), then a flanger, a chorus
// and an auto filter, each with its own switch and dry/wet mix. One sample in
// sixteen of the output plus the carrier goes to the circle scope's FIFO.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread, running the members' block loops. The
// scope FIFO has this audio thread as its writer and the editor's paint on
// the message thread as its reader.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/modulation/ChorusProcessor.h"
#include "effects/modulation/FlangerProcessor.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "engine/SampleFifo.h"

#include <atomic>

class RingModProcessor : public InternalPlugin
{
public:
    static constexpr int ringModTypeCode = 32;
    static constexpr int scopeDecimation = 16;
    static constexpr int scopeFifoSize = 512;

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        freqIndex,
        warpIndex,
        phaseIndex,
        toneIndex,
        toneDepthIndex,
        flangerEnableIndex,
        flangerMixIndex,
        flangerFreqIndex,
        flangerFeedbackIndex,
        chorusEnableIndex,
        chorusMixIndex,
        chorusFreqIndex,
        chorusDepthIndex,
        filterEnableIndex,
        filterMixIndex,
        filterFreqIndex,
        filterResIndex,
        numParameters
    };

    RingModProcessor();
    ~RingModProcessor() override;

    const juce::String getName() const override { return "RingMod"; }
    void releaseResources() override {}
    bool isLoadingState() override
    {
        return InternalPlugin::isLoadingState() || carrier.isLoadingState() || flanger.isLoadingState()
               || chorus.isLoadingState() || filter.isLoadingState();
    }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    // Resets the members, clears both buffers and starts the scope's phase again.
    void reset() override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new RingModUI, 620 x 400; defined beside it so this header names no view.
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree& stateTree) override;
    void loadExtraState (juce::ValueTree stateTree) override;

    // Tells the editor, which shows the switches, of every move.
    void parameterValueChanged (int index, float normalisedValue) override;

    int getScopePhase() const noexcept { return scopePhase; }

    WaveGenProcessor carrier;
    AutoFilterProcessor filter;
    FlangerProcessor flanger;
    ChorusProcessor chorus;
    juce::AudioBuffer<float> carrierBuffer, wetBuffer;
    SampleFifo scopeFifo;

private:
    // Runs a switched-on member on the product and mixes it by its own "Mix".
    static void runMember (InternalPlugin& member, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);

    // Widens "Flanger F" and "Chorus F" to their full ranges once a load has reached both members.
    void widenRangesWhenLoaded();

    int scopePhase = 0; // audio thread only
    std::atomic<bool> widenRangesPending { false };

    struct WidenTimer : juce::Timer
    {
        explicit WidenTimer (RingModProcessor& o) : owner (o) {}
        void timerCallback() override { owner.widenRangesWhenLoaded(); }
        RingModProcessor& owner;
    };

    WidenTimer widenTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModProcessor)
};
