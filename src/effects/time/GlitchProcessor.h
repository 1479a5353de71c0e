// "Shardmill": records the last two bars of input and, on each sixteenth that
// its chance sequence fires, replays a span of them a number of times, each
// repeat quieter by "Decay", reversed or pitched by chance, through a swept
// band-pass filter, an envelope and a mixer node of its own. The glitches are
// added to the input scaled by "Dry"; a jump away from a span fades out
// through the grain ring.
//
// Threads: constructed on the message thread; prepare under the callback lock;
// process on the audio thread. The editor reads the positions, the span, the
// input levels and the level overview from the message thread: they are
// relaxed atomics, and views never touch the history itself, which the audio
// thread reallocates when the bar length changes.
#pragma once

#include "core/InternalPlugin.h"
#include "core/SamplePages.h"
#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/time/ChanceSequence.h"
#include "effects/time/GrainRingBuffer.h"
#include "effects/time/LevelOverview.h"
#include "engine/AudioNode.h"
#include "sampler/ADSR_Generator.h"

#include <array>
#include <atomic>

class GlitchProcessor : public InternalPlugin
{
public:
    static constexpr int glitchTypeCode = 11;
    static constexpr int glitchFilterType = 4; // band-pass, constant peak gain
    static constexpr int lengthBeatQuantisation = 3; // snaps to the nearest power of two
    static constexpr int everySemitone = 4095;

    enum ParameterIndex
    {
        enabledIndex = 0,
        dryIndex,
        wetIndex,
        lengthIndex,
        repeatsIndex,
        decayIndex,
        panIndex,
        reverseChanceIndex,
        pitchChanceIndex,
        pitchShiftIndex,
        pitchRampIndex,
        filterEnabledIndex,
        filterMixIndex,
        filterFreqIndex,
        filterResIndex,
        filterLfoFreqIndex,
        filterLfoAmpIndex,
        filterWarpIndex,
        filterPhaseIndex,
        adsrAttackIndex,
        adsrDecayIndex,
        adsrSustainIndex,
        adsrReleaseIndex,
        numParameters
    };

    GlitchProcessor();
    ~GlitchProcessor() override;

    const juce::String getName() const override { return "Shardmill"; }
    // 0 while the shared rate is 0; else "Length" times the span in seconds.
    double getTailLengthSeconds() const override;
    void releaseResources() override {}
    bool isLoadingState() override { return InternalPlugin::isLoadingState() || filter.isLoadingState(); }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new ShardmillUI, 720 x 300; defined beside it so this header names no view.
    juce::Component* createUI() override;

    // The filter's state as its own child, and "prob0".."prob15" on the tree.
    void saveExtraState (juce::ValueTree& stateTree) override;
    void loadExtraState (juce::ValueTree stateTree) override;

    // Clears the history, the glitch and its tails, stops the envelope and
    // resets the filter. Audio thread (after a block that was not finite) or
    // where no block runs.
    void reset() override;

    // The history's length in samples (two bars), as the overview covers it. Any thread.
    int getHistoryLength() const noexcept { return overview.getHistoryLength(); }
    // The bar the glitch works in, in samples: the shared bar, at least 64
    // and at most a minute. Any thread.
    float samplesPerBar() const noexcept;
    const LevelOverview& getOverview() const noexcept { return overview; }

    // Written by the audio thread, read by the views. Any thread.
    float getPlayPosition() const noexcept { return playPosition.load (std::memory_order_relaxed); }
    int getGrainStart() const noexcept { return grainStart.load (std::memory_order_relaxed); }
    int getGrainEnd() const noexcept { return grainEnd.load (std::memory_order_relaxed); }
    float getInputLevel (int channel) const noexcept { return AudioNode::loadMeter (inputLevels[(size_t) channel]); }

    // The audio thread's own state, for tests. Audio thread, or where no block runs.
    int getHistoryWritePosition() const noexcept { return historyWritePosition; }
    int getRepeatCount() const noexcept { return repeatCount; }
    float getSpeed() const noexcept { return speed; }
    float getEnvelopeLevel() const noexcept { return envelope.getLevel(); }
    const juce::AudioBuffer<float>& getHistory() const noexcept { return history; }

    AutoFilterProcessor filter;
    ADSR_Generator envelope;
    ChanceSequence chance;
    // The glitches' own volume and pan (the frame's node meters the whole effect).
    AudioNode node;

    // Smoothed RMS of the dry input, left and right: plain floats that both
    // sides access atomically (AudioNode::loadMeter and storeMeter), so a
    // level meter can take their addresses.
    std::array<float, 2> inputLevels {};
    // Read position in the history, and the span of the current glitch.
    std::atomic<float> playPosition { 0.0f };
    std::atomic<int> grainStart { 0 }, grainEnd { 0 };

private:
    // Ranges, units and modes of "Repeats", "Pitch Shift" and "Length", which a
    // loaded state may have changed.
    void applyParameterSettings();
    // Tests the step under the write position; a new one rolls the dice. Audio thread.
    void checkStep (float bar);
    void startGlitch (int step, float bar, bool wasPlaying);
    // "Length" in samples of a bar of that many samples.
    int grainSamples (float bar) const noexcept;
    // Sizes the history (and the overview) to two bars, clearing it when it
    // changes; positions are reduced into the new length.
    void fitHistory (int length);
    void publishPositions() noexcept;

    // A fixed seed, set again by prepare and reset: a bounce rolls the same dice every time.
    static constexpr juce::int64 rollsSeed = 1871;
    juce::Random rolls { rollsSeed };
    juce::AudioBuffer<float> wetBuffer { 2, 512 };
    juce::AudioBuffer<float> unfiltered { 2, 512 };
    juce::AudioBuffer<float> history { 2, 1024 };
    int reservedHistory = 0; // samples per channel its storage holds
    SamplePages historyPages; // that storage: a minute of audio, given back when freed
    LevelOverview overview;
    GrainRingBuffer grainRing;

    // The audio thread's; the views read the published copies above.
    float readPosition = 0.0f;
    int spanStart = 0, spanEnd = 0;
    int historyWritePosition = 0;
    int lastStep = 0;
    float speed = 1.0f;
    float targetSpeed = 1.0f;
    float grainGain = 1.0f;
    int repeatCount = 0;
    float lastDryGain = 0.0f, lastWetGain = 0.0f, lastFilterMix = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchProcessor)
};
