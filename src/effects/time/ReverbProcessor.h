// "Reverb": a copy of the input runs through an embedded auto filter into a
// stereo room, whose output a pre-delay of up to 200 ms holds back; the result
// is 0.66 × input + 0.33 × delayed room. Starts switched off.
//
// Threads: constructed on the message thread; prepare under the callback lock;
// process on the audio thread. The room's settings are handed over only by the
// audio thread, at the start of a block, whenever the four knobs moved since
// the last hand-over: the room is never reconfigured while it renders.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics/AutoFilterProcessor.h"

#include <array>
#include <memory>

class ReverbProcessor : public InternalPlugin
{
public:
    static constexpr int reverbTypeCode = 10;
    static constexpr float dryGain = 0.66f, wetGain = 0.33f;
    static constexpr double ringSeconds = 0.5; // more than the longest pre-delay

    enum ParameterIndex
    {
        mixIndex = 0,
        preDelayIndex,
        sizeIndex,
        dampingIndex,
        widthIndex,
        freezeIndex,
        numParameters
    };

    ReverbProcessor();
    ~ReverbProcessor() override;

    const juce::String getName() const override { return "Reverb"; }
    void releaseResources() override {}
    bool isLoadingState() override { return InternalPlugin::isLoadingState() || filter.isLoadingState(); }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new Reverb_Editor, 400 x 200; defined beside it so this header names no view.
    juce::Component* createUI() override;

    // The filter's state, as the child "filter".
    void saveExtraState (juce::ValueTree& stateTree) override;
    void loadExtraState (juce::ValueTree stateTree) override;

    // Clean room, silent pre-delay, filter cleared. Audio thread (after a
    // block that was not finite) or where no block runs.
    void reset() override;

    // The settings last handed to the room. Audio thread, or where no block runs.
    const juce::Reverb::Parameters& getRoomSettings() const noexcept { return roomSettings; }
    int getPreDelayRingLength() const noexcept { return preDelayRing.getNumSamples(); }

    AutoFilterProcessor filter;

private:
    // Hands "Size", "Damping", "Width" and "Freeze" to the room where they differ
    // from what it was last given (always after prepare). Audio thread.
    void handOverRoomSettings() noexcept;
    void runPreDelay (juce::AudioBuffer<float>& work, int n) noexcept;

    std::unique_ptr<juce::Reverb> room;
    juce::Reverb::Parameters roomSettings;
    std::array<float, 4> handedOver { -1.0f, -1.0f, -1.0f, -1.0f };

    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> preDelayRing;
    int preDelayWrite = 0;
    double preparedRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbProcessor)
};
