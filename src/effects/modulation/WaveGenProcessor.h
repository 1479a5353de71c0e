// "LFO": one WaveGenerator with its settings as seven parameters. As an effect
// of its own it replaces each block with the generator's stereo output; as a
// member it is the modulation source of its owner, read per block
// (getLfoValue) or per sample (renderBlock). Its rate is in Hz, in measures
// ("meas", following the shared play head's tempo) or a pitch ("semis").
// The factory makes nothing for its code: it is a member or made directly.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process, renderBlock, getLfoValue and syncToHost on the owner's audio
// thread, which also takes up parameter moves at each block;
// parameterValueChanged on the message thread only tells the listeners.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/host/TransportRun.h"
#include "effects/modulation/WaveGenerator.h"

#include <array>
#include <atomic>

class WaveGeneratorGraph;

// Hz of one cycle per given measures: bpm / (numerator x 60) / measures, bpm 0
// counting as 120 and numerator 0 as 4.
double tempoSyncedFrequency (double measures, double bpm, double numerator);

class WaveGenProcessor : public InternalPlugin
{
public:
    static constexpr int lfoTypeCode = 9;
    static constexpr int transportJumpLimit = 15000; // samples a transport start may skip ahead

    enum ParameterIndex
    {
        freqIndex = 0,
        ampIndex,
        warpIndex,
        phaseIndex,
        toneIndex,
        toneDepthIndex,
        pitchOffsetIndex,
        numParameters
    };

    WaveGenProcessor();
    ~WaveGenProcessor() override;

    const juce::String getName() const override { return "LFO"; }
    void releaseResources() override {}

    // Both return a new LFOUI, defined beside it so this header names no view.
    juce::AudioProcessorEditor* createEditor() override;
    juce::Component* createUI() override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    // Replaces the block with the generator's output at the "Amp" gain.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void saveExtraState (juce::ValueTree& stateTree) override;
    void loadExtraState (juce::ValueTree stateTree) override;

    void parameterValueChanged (int index, float normalisedValue) override;

    //==============================================================================
    // Recomputes the generator's increments from "Freq". Any thread.
    void updateFrequency();
    // The value -1..1 after moving on by numSamples at control rate. Audio thread.
    float getLfoValue (int numSamples);
    // Moves a tempo-synced phase forward to the bar position. Audio thread.
    void syncToHost (const juce::AudioPlayHead::PositionInfo& position);
    // Renders numSamples into the work buffer with the "Amp" gain ramp. Audio thread.
    void renderBlock (int numSamples);
    // Whether the last block (renderBlock or getLfoValue) began a run of the
    // host's transport: the wave started over there, and an owner with time
    // state of its own (swept lines) starts it over too. Audio thread.
    bool startedRun() const noexcept { return runStarted; }
    // The block renderBlock last wrote: two channels.
    const juce::AudioBuffer<float>& getWorkBuffer() const noexcept { return workBuffer; }

    // Turns the rate into a pitch and "Amp" into dB: an audio-rate carrier.
    // Once, right after construction. Message thread.
    void setUpAsOscillator();

    // A new graph of the generator bound to "Freq" and "Amp"; the caller owns it.
    WaveGeneratorGraph* createWaveGraph();

    WaveGenerator generator;

private:
    MidiParam* param (int index) noexcept { return getParameterById (index); }
    double sharedTempo() const noexcept;
    // Takes up the parameters moved since the last block; with no play head
    // yet a move is passed over. Audio thread, so the generator's settings
    // have one writer and every block hears the values its parameters hold.
    void followParameters();
    void applyParameter (int index, float value);
    // The values followParameters last took up, and the rate's value mode.
    std::array<float, numParameters> seenValues {};
    int seenRateMode = 0;
    // Set by a load once it has written the generator's stored settings: the
    // next block takes every parameter up again, moved or not. The load's
    // parameter values may have been taken before those settings were written,
    // and a block that ran in between would otherwise decide which one stays.
    std::atomic<bool> followAllRequested { false };

    // Each block first follows the host's run: a transport start begins the
    // wave over (synced to the bar in tempo mode) and samples of the run that
    // no block brought are caught up, so the phase follows the position in
    // the run, not how many blocks came before. Audio thread.
    void followTransport (const juce::AudioPlayHead::PositionInfo& position, int numSamples);

    // The audio thread's own.
    double lastBpm = 0.0;
    float lastAmp = 0.0f;
    TransportRun run;
    bool runStarted = false;
    juce::AudioBuffer<float> workBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenProcessor)
};
