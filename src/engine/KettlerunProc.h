// The root processor of a plug-in instance.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KettlerunProc : public juce::AudioProcessor
{
public:
    KettlerunProc();
    ~KettlerunProc() override;

    const juce::String getName() const override { return "Kettlerun"; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    // VST3 hosts list the program; its name must never be empty.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    static constexpr const char* stateType = "Kettlerun";

private:
    juce::ValueTree state { stateType };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KettlerunProc)
};
