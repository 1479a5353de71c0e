// "Chance Gate": on each sixteenth note of the bar the gate rolls the dice for
// that step of its chance sequence; a hit restarts its envelope's attack from
// silence, a miss sends it into its release. The envelope level, taken once
// per block, drives the "Volume" of the gate's own mixer node, which glides
// the block's gain to it. The frame's "Mix" is held at 100 %.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread. The step view writes the probabilities
// and reads the fired step on the message thread (relaxed atomics).
#pragma once

#include "core/InternalPlugin.h"
#include "effects/modulation/EnvelopeParameterFollower.h"
#include "effects/time/ChanceSequence.h"
#include "engine/AudioNode.h"
#include "sampler/ADSR_Generator.h"

#include <atomic>

class GaterProcessor : public InternalPlugin
{
public:
    static constexpr int gaterTypeCode = 29;

    enum ParameterIndex
    {
        attackIndex = 0,
        releaseIndex,
        numParameters
    };

    GaterProcessor();
    ~GaterProcessor() override;

    const juce::String getName() const override { return "Chance Gate"; }
    void releaseResources() override {}
    // Stops the envelope at once, forgets the last position and lands the
    // node's gain on its target, at the start of the next block.
    void reset() override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new ChopmillUI, 250 x 200; defined beside it so this header names no view.
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree& stateTree) override;
    void loadExtraState (juce::ValueTree stateTree) override;

    // The sixteenth of the bar at a position in quarter notes: 0..15, or -1..-16
    // before the start (which never fires).
    static int stepOf (double ppq) noexcept;

    AudioNode node;
    ChanceSequence chance;
    ADSR_Generator envelope;

private:
    // The audio thread's.
    float previousPpq = 0.0f;
    EnvelopeParameterFollower envelopeParameters;
    std::atomic<bool> resetRequested { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterProcessor)
};
