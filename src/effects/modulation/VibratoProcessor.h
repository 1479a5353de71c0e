// "Vibrato": a fully wet modulated delay whose time an embedded sine LFO sweeps
// alike in both channels, so the pitch wobbles; a feedback path one sixteenth
// of a bar long and a stereo-width control, no step correction. The block is
// replaced by the delayed signal: the slot's "Mix" brings the dry input back.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread (the rings follow the tempo there); the
// editor reads the display FIFOs from its timer.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/modulation/ModulatedDelayLine.h"
#include "effects/modulation/ModulatedDelaySetup.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "engine/SampleFifo.h"

#include <array>

class VibratoProcessor : public InternalPlugin, private ModulatedDelaySetup::SweptLines
{
public:
    static constexpr int vibratoTypeCode = 35;

    enum ParameterIndex
    {
        mixIndex = 0,
        depthIndex,
        feedbackIndex,
        freqIndex,
        skewIndex,
        spreadIndex
    };

    VibratoProcessor();
    ~VibratoProcessor() override;

    const juce::String getName() const override { return "Vibrato"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* playHead) override;

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new VibratoUI, defined beside it so this header names no view.
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree& state) override;
    void loadExtraState (juce::ValueTree state) override;

    // Back to the state of construction: rings silent, positions and
    // remembered values 0, the LFO at phase 0. Parameters stay. Audio thread.
    void reset() override;

    using SweptLines::getDelayRingLength;
    using SweptLines::getFeedbackRingLength;

    WaveGenProcessor lfo;
    // Every tenth sample of the output, left and right (512 slots each).
    std::array<SampleFifo, 2> displayFifos;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoProcessor)
};
