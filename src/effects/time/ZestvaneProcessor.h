// "Zestvane": colours a stereo signal with the 31-band graphic equaliser, an
// optional tanh saturation into the soft clipper ("Limit") and an optional
// fixed 8 kHz Butterworth low-pass ("Filter"). It carries a compressor that is
// set up, saved and restored with it but never runs. It starts switched off.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread. The low-passes' own spin locks (taken
// for coefficient changes, processing and reset) and the members' own locks
// are the only ones the audio thread takes.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"

#include <array>

class ZestvaneProcessor : public InternalPlugin
{
public:
    static constexpr int zestvaneTypeCode = 38;
    static constexpr double filterCutoffHz = 8000.0;

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        limitIndex,
        qIndex,
        filterIndex,
        firstBandIndex, // the equaliser's 31 bands, lowest first
        numParameters = firstBandIndex + GraphicEQProcessor::bandCount
    };

    ZestvaneProcessor();
    ~ZestvaneProcessor() override;

    const juce::String getName() const override { return "Zestvane"; }
    void releaseResources() override {}
    bool isLoadingState() override
    {
        return InternalPlugin::isLoadingState() || compressor.isLoadingState() || equaliser.isLoadingState();
    }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepare (double sampleRate, int samplesPerBlock) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new ZestvaneProcessorUI, 670 x 280; defined beside it so this header names no view.
    juce::Component* createUI() override;

    // The compressor's and then the equaliser's states, as children. Message
    // thread (or the load-save thread while the block loop is silent).
    void saveExtraState (juce::ValueTree& stateTree) override;
    void loadExtraState (juce::ValueTree stateTree) override;

    // Clears the low-passes' histories. Any thread: the filters lock themselves.
    void reset() override;

    // The 8 kHz second-order Butterworth low-pass at a rate, designed in double.
    static juce::IIRCoefficients lowPassDesign (double sampleRate) noexcept;

    MidiParam& param (int index) { return *getParameterById (index); }

    GraphicEQProcessor equaliser;
    CompressorProcessor compressor; // saved and restored, never run

private:
    juce::AudioBuffer<float> workBuffer;
    std::array<juce::IIRFilter, 2> filters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZestvaneProcessor)
};
