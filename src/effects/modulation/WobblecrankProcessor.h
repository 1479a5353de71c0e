// "Wobblecrank": an envelope follower and an auto filter in series; each block
// the follower's envelope pushes five targets by signed amounts: the slot's
// dry/wet "Mix" (one value with the filter's), the cut-off, the resonance and
// the filter LFO's rate and depth. "Mode" picks tracking (attack to sustain,
// release as the level drops) or triggering (a full cycle per crossing).
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread, running both members' block loops.
// The mode handler writes the envelope's use-decay flag (an atomic).
#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/modulation/EnvFollowerProcessor.h"

class WobblecrankProcessor : public InternalPlugin
{
public:
    static constexpr int wobblecrankTypeCode = 20;

    enum ParameterIndex
    {
        mixIndex = 0,
        modeIndex,
        thresholdIndex,
        attackIndex,
        decayIndex,
        sustainIndex,
        releaseIndex,
        attackSlopeIndex,
        releaseSlopeIndex,
        mixModIndex,
        freqModIndex,
        resModIndex,
        lfoFreqModIndex,
        lfoAmpModIndex,
        baseIndex,
        resIndex,
        lfoFreqIndex,
        lfoAmpIndex,
        lfoSkewIndex,
        lfoPhaseIndex,
        numParameters
    };

    WobblecrankProcessor();
    ~WobblecrankProcessor() override;

    const juce::String getName() const override { return "Wobblecrank"; }
    void releaseResources() override {}
    bool isLoadingState() override
    {
        return InternalPlugin::isLoadingState() || filter.isLoadingState() || follower.isLoadingState();
    }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    // Resets both members and clears the work buffer.
    void reset() override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new WobblecrankUI, 400 x 250; defined beside it so this header names no view.
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree& stateTree) override;
    void loadExtraState (juce::ValueTree stateTree) override;

    void parameterValueChanged (int index, float normalisedValue) override;

    juce::AudioBuffer<float> workBuffer;
    EnvFollowerProcessor follower;
    AutoFilterProcessor filter;

private:
    // Names "Mode" after its value and sets the envelope's decay to match.
    void applyMode (bool trigger);

    const juce::String trackModeName { "Track Mode" }, triggerModeName { "Trigger Mode" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WobblecrankProcessor)
};
