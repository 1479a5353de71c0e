// The attack-decay-sustain-release envelope with curved stages.  Each curved
// stage is a quadratic Bezier curve bent by a slope parameter and sampled at
// 1 ms steps into a lazily filled cache.  Driven either sample by sample over a
// buffer (applyTo: voices, glitch) or block by block (advance: follower, gate).
//
// Threads: applyTo and advance on the audio thread; startAttack and release on
// the audio thread or under the owner's lock from another thread; the change
// listener on the message thread.  Stage lengths and the sustain level are
// atomics read without a lock; each cache locks around every single entry.
#pragma once

#include "core/MidiParam.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

class MySharedData;

// A curve sampled at whole milliseconds, each entry computed on first use after
// the last clear.  Entry i holds the curve at i ms, for i = 0 .. ceil (length).
class WaveformCacher
{
public:
    // Stage lengths are clamped to 10000 ms: entries 0 .. 10000 fit without reallocation.
    static constexpr int reservedEntries = 10001;

    WaveformCacher();
    virtual ~WaveformCacher();

    // Clears every entry and grows the array to ceil (ms) + 1 entries; it never shrinks.
    void setLength (float ms);
    void clearCache();

    // The curve at t ms, interpolated between whole milliseconds; 1 from the last
    // cached millisecond on.
    float getValue (float ms);

    float getLength() const noexcept { return length.load (std::memory_order_relaxed); }

    virtual float computeValue (float ms) = 0;

private:
    static constexpr float notComputed = -1.0f;

    // Entry `index`, computed and stored when missing; false past the array's end.
    bool readEntry (size_t index, float& value);

    std::shared_ptr<MySharedData> shared;
    std::atomic<float> length { 0.0f };
    std::vector<float> entries;
    juce::SpinLock lock;

    JUCE_DECLARE_NON_COPYABLE (WaveformCacher)
};

// 2 u (1 - u) b + u^2 over u = t / length, with b the slope parameter's
// normalised value (1 - b when inverted): 0 % slope is a straight line.
class BezierCacher : public WaveformCacher
{
public:
    BezierCacher (MidiParam& slopeToFollow, bool shouldInvert);

    float computeValue (float ms) override;

private:
    MidiParam& slope;
    const bool inverted;
};

class ADSR_Generator : public juce::ChangeListener,
                       public juce::ChangeBroadcaster
{
public:
    enum State
    {
        idleState = 0,
        attackState = 1,
        decayState = 2,
        sustainState = 3,
        releaseState = 4
    };

    // Positions in `parameters`, in the order they are made.
    enum ParameterIndex
    {
        attackIndex = 0,
        decayIndex,
        sustainIndex,
        releaseIndex,
        attackSlopeIndex,
        decaySlopeIndex,
        releaseSlopeIndex,
        numParameters
    };

    static constexpr float minStageMs = 0.1f;
    static constexpr float maxStageMs = 10000.0f;

    ADSR_Generator();
    ~ADSR_Generator() override;

    // Ignored for a rate of 0 or below.
    void prepare (int newSampleRate);

    // Multiplies both channels, sample by sample, by the running envelope.
    // Audio thread.
    void applyTo (juce::AudioBuffer<float>& buffer);

    // Moves the envelope on by a block and returns its level. Audio thread.
    float advance (int numSamples);

    // Starts the attack, from 0 or resuming at the point of the attack curve that
    // matches the present level; returns the stage time it starts from.
    float startAttack (bool fromZero);

    // Smooth: a release from the present level. Otherwise an immediate stop.
    void release (bool smooth);

    // Immediate stop with a change message.
    void reset();

    bool isActive();
    bool isReleasing() const noexcept { return state.load() == releaseState; }
    float getLevel() const noexcept { return level.load(); }
    int getState() const noexcept { return state.load(); }
    float getStageTime() const noexcept { return stageTime.load (std::memory_order_relaxed); }

    void setSustainLevel (float newLevel);
    float getSustainLevel() const noexcept { return sustainLevel.load (std::memory_order_relaxed); }
    void setUseDecay (bool shouldUseDecay);
    bool getUseDecay() const noexcept { return useDecay.load(); }

    // Stage lengths in ms, clamped to 0.1 .. 10000; each resizes and clears its cache.
    void setAttackTime (float ms);
    void setDecayTime (float ms);
    void setReleaseTime (float ms);
    float getAttackTime() const noexcept { return attackMs.load (std::memory_order_relaxed); }
    float getDecayTime() const noexcept { return decayMs.load (std::memory_order_relaxed); }
    float getReleaseTime() const noexcept { return releaseMs.load (std::memory_order_relaxed); }

    // Where a restarted attack or a release starts so it continues the present level.
    float getRetriggerTime();

    // The current stage's curve at t ms.
    float getStageValue (float ms);

    // Stage lengths and sustain level from the parameters (ms or tempo-synced measures).
    void updateFromParameters();

    void saveState (juce::ValueTree& tree);
    void loadState (juce::ValueTree tree);
    // The stage ranges every load ends with (they are wider than the first ones).
    void useLoadedStageRanges();

    // Turns "Sustain" into a 0..100 % parameter (the envelope follower's).
    void setSustainPercent();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    MidiParam& getParameter (int index) const { return *parameters.getUnchecked (index); }

    float getOutputLevel() const noexcept { return outputLevel.load (std::memory_order_relaxed); }

    juce::OwnedArray<MidiParam> parameters;

private:
    float stageLengthFromParameter (const MidiParam& param, float currentMs) const;
    float sustainFromParameter() const;
    float searchRetriggerTime (float span, bool rising);

    std::shared_ptr<MySharedData> shared;

    std::unique_ptr<BezierCacher> attackCache, decayCache, releaseCache;

    std::atomic<float> attackMs { 1000.0f }, decayMs { 1000.0f }, releaseMs { 1000.0f };
    std::atomic<int> state { idleState };
    std::atomic<float> level { 0.0f };
    std::atomic<float> sustainLevel { 1.0f };
    std::atomic<float> stageTime { 0.0f };
    float sampleRate = 44100.0f;
    std::atomic<bool> sounding { false };
    std::atomic<bool> useDecay { true };
    std::atomic<float> outputLevel { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_Generator)
};
