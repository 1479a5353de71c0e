// "Stutter": keeps the last bar of its input in a history aligned to the bar,
// captures a grain from it and plays the grain over and over at a chosen
// speed, optionally stepping the grain start at every grain end. A replaced
// grain's remainder fades out in a tail ring, so a change never clicks.
// "Gate" replaces the input by the grain while it plays; "Dynamics" matches
// the output level to the input's. "Enabled" is the stutter switch: while it
// is 0 the input passes (times the dry level) and only the tail sounds.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread. Grain starts, rebuilds, read-position
// resets, the dry target and the two switches may be asked for from any
// thread: the requests are atomics that the next block carries out before
// its own work, so only the audio thread ever touches the grain buffer. The
// editor draws from the level overview and the relaxed atomic positions,
// never from the history, which the audio thread resizes on a bar change.
#pragma once

#include "core/SamplePages.h"
#include "core/InternalPlugin.h"
#include "effects/host/TransportRun.h"
#include "effects/time/BufferResampler.h"
#include "effects/time/GrainRingBuffer.h"
#include "effects/time/LevelOverview.h"

#include <atomic>
#include <climits>
#include <vector>

class StutterProcessor : public InternalPlugin
{
public:
    static constexpr int stutterTypeCode = 49;

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        grainLengthIndex,
        grainWindowIndex,
        grainFreqIndex,
        grainMoveIndex,
        grainPositionIndex,
        fadeLengthIndex,
        numParameters
    };

    StutterProcessor();
    ~StutterProcessor() override;

    const juce::String getName() const override { return "Stutter"; }
    void releaseResources() override {}
    // Clears the history, the grain and the tail, starts the grain from its
    // beginning and lets every smoother reach its target. Audio thread (or
    // while no block runs).
    void reset() override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new StutterUI, 700 x 250; defined beside it so this header names no view.
    juce::Component* createUI() override;

    // Nothing is saved beyond the parameters; a load widens "Grain Move" to
    // its mode's full range.
    void loadExtraState (juce::ValueTree stateTree) override;
    void saveExtraState (juce::ValueTree&) override {}

    // Any thread: with "Live" on, turns a change of "Enabled" into a request
    // for the next block. The block takes moves of "Grain Position" and
    // "Fade Length" itself.
    void parameterValueChanged (int index, float normalisedValue) override;

    // Lengths in samples from the parameters' current units ("meas" = bars of
    // the history, "ms", else the value itself). Any thread.
    float getGrainLengthSamples() const noexcept;
    float getWindowLengthSamples() const noexcept;

    // The speed "Grain Freq" asks for: 2^(s/12) in "semis", value / 100 in "%".
    float getRequestedSpeed() const noexcept;

    // Requests carried out by the next block. Any thread.
    // A new grain start; -1 means the write position.
    void setGrainStart (int position) noexcept;
    // Captures and fades the grain again at the same start; with flushTail the
    // old grain's remainder first goes on in the tail ring.
    void rebuildGrain (bool flushTail) noexcept;
    void setDryTarget (float target) noexcept;
    void setGate (bool on) noexcept { gate.store (on); }
    void setDynamics (bool on) noexcept { dynamics.store (on); }
    bool isGateOn() const noexcept { return gate.load(); }
    bool isDynamicsOn() const noexcept { return dynamics.load(); }

    // What views and tests read. Any thread.
    int getHistoryLength() const noexcept { return historyLength.load (std::memory_order_relaxed); }
    int getWritePosition() const noexcept { return writePosition.load (std::memory_order_relaxed); }
    int getGrainStart() const noexcept { return grainStart.load (std::memory_order_relaxed); }
    float getReadPosition() const noexcept { return readPositionShown.load (std::memory_order_relaxed); }
    float getSpeedTarget() const noexcept { return speedTarget.load (std::memory_order_relaxed); }
    int getGrainBufferLength() const noexcept { return grainLengthShown.load (std::memory_order_relaxed); }
    // The levels of one history channel (0 or 1).
    const LevelOverview& getLevelOverview (int channel) const noexcept { return overviews[channel & 1]; }

    // The captured grain and the history; only while no block runs (tests).
    const juce::AudioBuffer<float>& getGrainBuffer() const noexcept { return grainBuffer; }
    const juce::AudioBuffer<float>& getHistory() const noexcept { return historyRing; }

private:
    static constexpr int noStartRequest = INT_MIN;

    enum RebuildRequest
    {
        noRebuild = 0,
        rebuildKeepingTail,
        rebuildFlushingTail
    };

    // Audio thread.
    void takeRequests() noexcept;
    // A moved "Grain Position" starts the grain there; a moved "Fade Length" rebuilds it.
    void takeControlMoves() noexcept;
    void applyGrainStart (int position) noexcept;
    // Where a grain asked to start at position starts: on the window's grid.
    int snappedStart (int position) const noexcept;
    // Starts the grain at a snapped position and shows it on "Grain Position".
    void placeGrain (int position) noexcept;
    // A run of the host's transport begins: the grain starts over at the
    // position chosen for it, whatever the grain moved through before.
    void restartGrain() noexcept;
    void applyRebuild (bool flushTail) noexcept;
    void resizeBarBuffers (int samplesPerBar);
    // The shared clock's bar, at most a minute long.
    int barLength() const noexcept;
    // The longest bar barLength may give at either rate, in samples.
    int longestBar (double preparedRate) const noexcept;
    void setReadPosition (double position) noexcept;
    int grainSizeFor (float speed) const noexcept;
    // The length parameter at index in samples, from its current units.
    float lengthInSamples (int index) const noexcept;
    bool isEnabled() const noexcept;
    // The list is fixed after construction, so reading it from any thread is safe.
    MidiParam* parameterAt (int index) const noexcept { return const_cast<StutterProcessor*> (this)->getParameterById (index); }

    BufferResampler resampler;
    std::vector<float> speeds;
    juce::LinearSmoothedValue<float> speedSmoother { 1.0f };
    juce::AudioBuffer<float> grainBuffer, historyRing, sourceBuffer, outputBuffer;
    int reservedHistory = 0, reservedGrain = 0; // samples per channel their storage holds
    SamplePages historyPages, grainPages;       // that storage: megabytes, given back when freed
    double readPosition = 0.0;
    juce::LinearSmoothedValue<float> dryLevel { 1.0f };
    juce::LinearSmoothedValue<float> dynamicsGain { 1.0f };
    GrainRingBuffer tailRing;
    LevelOverview overviews[2];

    std::atomic<double> rate { 44100.0 };
    std::atomic<int> historyLength { 0 };
    std::atomic<int> writePosition { 0 };
    std::atomic<int> grainStart { 0 };
    // "Grain Position" and "Fade Length" (plain values) as the block last took
    // them; a change since is a move of the control. Audio thread.
    float positionTaken = 0.0f, fadeTaken = 0.0f;
    // "Grain Position" (normalised) as last set from outside: by a user, a
    // host or a load, not by the grain's own moves. Audio thread.
    float chosenPosition = 0.0f;
    TransportRun run;
    std::atomic<float> readPositionShown { 0.0f };
    std::atomic<float> speedTarget { 1.0f };
    std::atomic<int> grainLengthShown { 0 };
    std::atomic<bool> gate { false }, dynamics { false };

    std::atomic<int> requestedStart { noStartRequest };
    std::atomic<int> requestedRebuild { noRebuild };
    std::atomic<bool> requestedReadReset { false };
    std::atomic<float> requestedDryTarget { -1.0f }; // below 0: none

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterProcessor)
};
