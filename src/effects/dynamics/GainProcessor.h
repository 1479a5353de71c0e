// "Gain": a stereo volume control from -100 to +24 dB. Every change of the
// gain, and the first block after construction, is a linear ramp over one
// block, so moves never click.
//
// Threads: constructed on the message thread; process on the audio thread.
#pragma once

#include "core/InternalPlugin.h"

class GainProcessor : public InternalPlugin
{
public:
    static constexpr int gainTypeCode = 40;
    static constexpr float silenceDb = -100.0f; // at or below this the output is exactly silent

    GainProcessor();
    ~GainProcessor() override;

    const juce::String getName() const override { return "Gain"; }
    void releaseResources() override {}

    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override; // defined beside the editor

    MidiParam* gain = nullptr; // owned by the parameter list

private:
    float lastGain = 0.0f; // linear; reached at the end of the previous block

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainProcessor)
};
