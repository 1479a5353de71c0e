// The system's one oscillator: six wave shapes with skew warp, hard sync to a
// master, a gliding phase offset, and band-limited step correction for audio.
// Used at audio rate (renderAudio) or at control rate (advance, then
// getWaveValue (applySkew (getPhase()))). Every generator feeds a display FIFO
// with one value per 20 samples.
//
// Threads: rendering, advancing and the phase belong to the owner's audio
// thread. Settings (volume, pan, skew, ratios, depth, type, mode, the phase
// offset target) may be written from any thread and are picked up at the next
// sample or block. prepare runs while the owner is not rendering.
#pragma once

#include "effects/modulation/BlepCorrector.h"
#include "engine/SampleFifo.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

// Triangle at a phase in radians: 0 at 0, +1 at pi/2, -1 at 3 pi/2.
float triangleWave (float phase) noexcept;

class WaveGenerator : public BlepCorrector
{
public:
    enum WaveType
    {
        sine = 0,
        sawDown = 1,
        sawUp = 2,
        triangle = 3,
        square = 4,
        smoothedRandom = 5
    };

    enum Mode
    {
        bandLimitedAudio = 0, // events applied to the output, high-pass after the master
        lfoEvents = 1,        // events recorded for an owner to take, not applied
        plain = 2             // no events: the naive wave
    };

    WaveGenerator();

    // Takes the rate and starts the wave over (phase, sync, ramps, seed). Not while rendering.
    void prepare (float newSampleRate);
    // Starts the wave over as prepare does, at the same rate. Audio thread (the owner's).
    void restart() noexcept;
    float getSampleRate() const noexcept { return sampleRate; }

    // Stores the shape and drops the corrections pending for the old one. Any thread.
    void setWaveType (int type) noexcept;
    int getWaveType() const noexcept { return waveType.load (std::memory_order_relaxed); }

    void setMode (int newMode) noexcept { mode.store (newMode, std::memory_order_relaxed); }
    int getMode() const noexcept { return mode.load (std::memory_order_relaxed); }

    // Base increment in radians per sample; the master runs at it times the
    // master pitch, the wave at it times the tone ratio. Returns the master increment.
    float setFrequency (float increment) noexcept;
    float getFrequencyHz() const noexcept;
    float getWaveIncrement() const noexcept { return waveIncrement.load (std::memory_order_relaxed); }
    float getMasterIncrement() const noexcept { return masterIncrement.load (std::memory_order_relaxed); }

    // The interval between wave and master in semitones; returns the new tone ratio.
    float setToneOffset (float semitones) noexcept;
    float getToneOffset() const noexcept;

    void setMasterPitchOffset (float ratio) noexcept { masterPitchOffset.store (ratio, std::memory_order_relaxed); }
    float getMasterPitchOffset() const noexcept { return masterPitchOffset.load (std::memory_order_relaxed); }
    void setToneRatio (float ratio) noexcept { toneRatio.store (ratio, std::memory_order_relaxed); }
    float getToneRatio() const noexcept { return toneRatio.load (std::memory_order_relaxed); }

    void setVolume (float v) noexcept { volume.store (v, std::memory_order_relaxed); }
    float getVolume() const noexcept { return volume.load (std::memory_order_relaxed); }
    // 0 left .. 1 right; used clamped to 0.01 .. 0.99.
    void setPan (float p) noexcept { pan.store (p, std::memory_order_relaxed); }
    float getPan() const noexcept { return pan.load (std::memory_order_relaxed); }
    // Phase warp, -1 .. +1.
    void setSkew (float s) noexcept { skew.store (s, std::memory_order_relaxed); }
    float getSkew() const noexcept { return skew.load (std::memory_order_relaxed); }
    // Right channel with inverted polarity.
    void setStereo (bool s) noexcept { stereo.store (s, std::memory_order_relaxed); }
    bool isStereo() const noexcept { return stereo.load (std::memory_order_relaxed); }
    // How many times the fundamental the correction reaches (band-limited mode).
    void setOvertoneDepth (float d) noexcept { overtoneDepth.store (d, std::memory_order_relaxed); }
    float getOvertoneDepth() const noexcept { return overtoneDepth.load (std::memory_order_relaxed); }
    bool isHardSync() const noexcept { return hardSync.load (std::memory_order_relaxed); }

    // Audio thread (the owner's).
    void setPhase (float radians) noexcept { phase = radians; }
    float getPhase() const noexcept { return phase; }

    // The phase offset glides to its target over 0.05 s. Any thread.
    void setPhaseOffsetTarget (float radians) noexcept { phaseOffsetTarget.store (radians, std::memory_order_relaxed); }
    float getPhaseOffsetTarget() const noexcept { return phaseOffsetTarget.load (std::memory_order_relaxed); }
    // Where the glide stands now; audio thread.
    float getPhaseOffset() const noexcept { return phaseOffset.getCurrentValue(); }

    // One writer (the audio thread) and one reader (the waveform view).
    SampleFifo& getDisplayFifo() noexcept { return displayFifo; }
    int getDisplayCounter() const noexcept { return displayCounter; }

    // The current shape at a phase in 0 .. 2 pi. The random shape takes a step per call.
    float getWaveValue (float phase) noexcept;
    float applySkew (float phase) const noexcept;

    // Control rate: moves the phase by a whole block and feeds the display.
    void advance (int numSamples) noexcept;

    // Renders the naive wave into destination and records its discontinuities
    // (unless the mode is plain), positioned relative to destination[0].
    void renderWave (float* destination, int numSamples) noexcept;

    // Adds a block into channels 0 and 1 of out (cleared by the caller).
    void renderAudio (juce::AudioBuffer<float>& out, int numSamples) noexcept;

    void writeState (juce::ValueTree& tree) const;
    // Keys that are not finite keep their current values. Any thread.
    void readState (const juce::ValueTree& tree);

private:
    struct HighPass
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1 = 0.0f, z2 = 0.0f;

        void setCutoff (double cutoff, double sampleRate) noexcept;
        void process (float* samples, int numSamples) noexcept;
    };

    static constexpr int chunkSize = 256;
    static constexpr int displayDecimation = 20;

    float waveValue (int type, float phase, float& walk) noexcept;
    void renderSamples (float* destination, int numSamples, int indexBase) noexcept;
    void recordShapeEvent (int type, float phaseStep, float increment, int index) noexcept;
    void pushDisplayValues (const float* samples, int numSamples) noexcept;
    void addToChannel (float* channel, const float* samples, int offset, int length,
                       float startGain, float endGain, int totalLength) const noexcept;

    std::atomic<float> overtoneDepth { 128.0f };
    std::atomic<float> masterIncrement { 0.0f };
    std::atomic<float> masterPitchOffset { 1.0f };
    float masterPhase = 0.0f;
    std::atomic<float> waveIncrement { 0.0f };
    std::atomic<float> toneRatio { 1.0f };
    static constexpr float startPhase = 0.01f; // where a new or prepared generator starts
    float phase = startPhase;
    float skewedPhase = 0.0f;
    float previousSkewedPhase = 0.0f;
    std::atomic<float> lastWaveValue { 0.0f }; // also the random walk's state
    std::atomic<float> currentIncrement { 0.1f };
    std::atomic<float> volume { 1.0f };
    std::atomic<float> pan { 0.5f };
    float lastGainLeft = 0.0f, lastGainRight = 0.0f;
    std::atomic<float> skew { 0.0f };
    float sampleRate = 44100.0f;
    std::array<float, chunkSize> renderBuffer {};
    SampleFifo displayFifo;
    int displayCounter = 0;
    std::atomic<bool> stereo { false };
    juce::LinearSmoothedValue<float> phaseOffset;
    std::atomic<float> phaseOffsetTarget { 0.0f };
    std::atomic<bool> hardSync { true }; // nothing switches it off
    HighPass highPass;
    std::atomic<int> waveType { square };
    std::atomic<int> mode { plain };
    // A fixed seed, set again by prepare: the random shape walks the same way in every bounce.
    static constexpr juce::int64 randomSeed = 48271;
    juce::Random random { randomSeed };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenerator)
};
