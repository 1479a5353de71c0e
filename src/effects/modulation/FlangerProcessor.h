// "Flanger": a stereo modulated delay swept by an embedded sine LFO whose right
// channel runs against its left, with a feedback path one sixteenth of a bar
// long, a stereo-width control on the delayed signal and band-limited step
// correction where the LFO jumps. Output: 0.7 × (input + feedback) + 0.7 ×
// delayed. The ring modulator embeds it and proxies its parameters by index.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread (the rings grow there when the tempo
// drops); the editor reads the display FIFOs from its timer.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/modulation/ModulatedDelayLine.h"
#include "effects/modulation/ModulatedDelaySetup.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "engine/SampleFifo.h"

#include <array>

class FlangerProcessor : public InternalPlugin, private ModulatedDelaySetup::SweptLines
{
public:
    static constexpr int flangerTypeCode = 8;
    static constexpr int displayFifoSize = 1000;

    enum ParameterIndex
    {
        mixIndex = 0,
        depthIndex,
        feedbackIndex,
        freqIndex,
        warpIndex,
        spreadIndex
    };

    FlangerProcessor();
    ~FlangerProcessor() override;

    const juce::String getName() const override { return "Flanger"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* playHead) override;

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new FlangerUI, defined beside it so this header names no view.
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree& state) override;
    void loadExtraState (juce::ValueTree state) override;

    // Back to the state of construction: rings silent, positions and
    // remembered values 0, no pending steps, the LFO at phase 0. Parameters
    // stay. Audio thread (process calls it after a block that was not finite).
    void reset() override;

    using SweptLines::getDelayRingLength;
    using SweptLines::getFeedbackRingLength;

    WaveGenProcessor lfo;
    // Every tenth sample of the delayed signal, left and right, for the editor's scope.
    std::array<SampleFifo, 2> displayFifos;

    static constexpr const char* tooltip = "Flanger\nA flanger creates a subtle audio doubling effect.  "
                                           "We use stereo spreading and feedback to heighten the effect.";

private:
    ModulatedDelay::StepCorrection correction;
    float correctionDepth = 8.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerProcessor)
};
