// "Tremolo": the block times a gain that an embedded band-limited oscillator
// moves, the same gain in both channels. The oscillator renders at audio rate
// (square and saw shapes change the gain without clicks) and, tempo-synced,
// is locked to the bar at every block. The gain is 1 - d/2 + g w / 2, with d
// the "Depth", g its ramp and w the wave: unity at Depth 0, 0..1 at Depth 100,
// never negative.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread; the editor's graph reads the generator
// on the message thread.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/modulation/WaveGenProcessor.h"

class TremoloProcessor : public InternalPlugin
{
public:
    static constexpr int tremoloTypeCode = 34;

    enum ParameterIndex
    {
        mixIndex = 0,
        depthIndex,
        freqIndex,
        skewIndex,
        numParameters
    };

    TremoloProcessor();
    ~TremoloProcessor() override;

    const juce::String getName() const override { return "Tremolo"; }
    void releaseResources() override {}
    bool isLoadingState() override { return InternalPlugin::isLoadingState() || lfo.isLoadingState(); }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    // Starts the oscillator's phase again and drops its pending corrections.
    void reset() override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new TremoloUI, 250 x 150; defined beside it so this header names no view.
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree& stateTree) override;
    void loadExtraState (juce::ValueTree stateTree) override;

    WaveGenProcessor lfo;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloProcessor)
};
