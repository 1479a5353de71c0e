// The root processor of a plug-in instance.
#pragma once

#include "core/InternalPlugin.h"

class KettlerunProc : public InternalPlugin
{
public:
    static constexpr int kettlerunTypeCode = 44;

    KettlerunProc();
    ~KettlerunProc() override;

    const juce::String getName() const override { return "Kettlerun"; }

    // The pads' notes leave on the host's MIDI output.
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KettlerunProc)
};
