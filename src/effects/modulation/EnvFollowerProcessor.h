// "Envelope Follower": each block's RMS level against "Threshold" gates an
// envelope, as a gate would: a level above it starts the attack (from 0,
// also during a release), one below it releases. One envelope value per
// block for the owner (the wobble modulator) to read; the audio passes
// unchanged. Each block also writes its level in dB and its envelope value
// to the two FIFOs the envelope graph drains.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread. Views read the levels and envelope
// values (relaxed atomics) and drain the FIFOs on the message thread.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/modulation/EnvelopeParameterFollower.h"
#include "engine/SampleFifo.h"
#include "sampler/ADSR_Generator.h"

#include <atomic>

class EnvFollowerProcessor : public InternalPlugin
{
public:
    static constexpr int envFollowerFactoryCode = 1;
    static constexpr float silenceDb = -100.0f;

    enum ParameterIndex
    {
        modeIndex = 0,
        thresholdIndex,
        attackIndex,
        decayIndex,
        sustainIndex,
        releaseIndex,
        attackSlopeIndex,
        releaseSlopeIndex,
        numParameters
    };

    EnvFollowerProcessor();
    ~EnvFollowerProcessor() override;

    const juce::String getName() const override { return "Envelope Follower"; }
    void releaseResources() override {}
    // Stops the envelope at once and forgets the levels (after a non-finite block).
    void reset() override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new EnvFollowerUI; defined beside it so this header names no view.
    juce::Component* createUI() override;

    void parameterValueChanged (int index, float normalisedValue) override;

    float getEnvelope() const noexcept { return envelopeLeft.load (std::memory_order_relaxed); }

    ADSR_Generator generator;
    SampleFifo levelFifo, envelopeFifo;

    std::atomic<float> envelopeLeft { 0.0f }, envelopeRight { 0.0f };
    std::atomic<float> levelLeft { 0.0f }, levelRight { 0.0f }; // linear RMS

private:
    EnvelopeParameterFollower envelopeParameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerProcessor)
};
