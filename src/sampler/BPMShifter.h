// The voice of one sample player: the play position inside the clip, the
// variable-speed read of each block (one speed per output sample), restarts
// scheduled inside a block, a short fading tail of the old sound behind each
// restart, a 20 ms fade-in of the new one, and the voice's own envelope.
//
// The library base only holds the virtual tempo, pitch and rate and derives the
// effective tempo and rate from them; no audio passes through it.  The position
// moves by "Tempo" times the summed speeds per block, so tempos above 1 skip
// material between blocks and tempos below 1 repeat it.
//
// Threads: process on the audio thread, under `lock`; triggerAt under `lock`
// from the audio thread or the analysis thread; the listener wherever the value
// objects change (it takes `lock`); prepare while no block runs; setClip
// anywhere (a new clip is set under `lock`).  The clip's buffer is read only through the clip's try-lock when
// the clip is given, so a load in progress renders silence.
#pragma once

#include "core/LinearRamp.h"
#include "core/MidiParam.h"
#include "effects/time/BufferResampler.h"
#include "effects/time/GrainRingBuffer.h"
#include "sampler/ADSR_Generator.h"

#include <soundtouch/SoundTouch.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

class AudioClip;
class MySharedData;

class BPMShifter : public soundtouch::SoundTouch,
                   public ParameterValueObject::Listener
{
public:
    struct Trigger
    {
        float position = 0.0f; // clip samples
        float offset = 0.0f;   // sample index inside the coming block
        float velocity = 0.0f; // carried for the player
    };

    // Positions in `parameters`, in the order they are made.
    enum ParameterIndex
    {
        loopingIndex = 0,
        freqIndex,
        syncedLengthIndex,
        tempoIndex,
        pitchIndex,
        keyIndex,
        speedIndex,
        syncLockIndex,
        numParameters
    };

    // The library refuses faster rates; it only does tempo arithmetic, so it gets this.
    static constexpr int maxLibrarySampleRate = 192000;
    // Room for the restarts of one block; more in one block are dropped.
    static constexpr int maxTriggersPerBlock = 64;

    BPMShifter();
    ~BPMShifter() override;

    // Message thread (the player's prepare), while no block runs.
    void prepare (double sampleRate, int blockSize);

    // The clip's buffer; with `owner`, every read goes through its try-lock.
    // The same buffer again changes nothing; another resets the parameters.
    void setClip (juce::AudioBuffer<float>* newClip, AudioClip* owner = nullptr);

    // "Freq" 1, "Tempo" 1, "Pitch" 0, position -1.
    void resetParameters();

    // Schedules a restart inside the coming block. Audio thread only.
    void addTrigger (float position, float offset, float velocity);

    // Restarts the voice at once at `position`; the old sound fades out from the
    // sample `offset` of the coming block, read at `speed`.
    void triggerAt (double position, double offset, float speed);

    // Adds one block into `out`, one speed per output sample, and returns how far
    // the position moved. Audio thread.
    float process (const float* speeds, juce::AudioBuffer<float>& out);

    void parameterValueObjectChanged (ParameterValueObject* changed) override;

    // Any thread: copies of the library's values, which change under `lock`.
    double getEffectiveTempo() const noexcept { return effectiveTempo.load(); }
    double getEffectiveRate() const noexcept { return effectiveRate.load(); }

    MidiParam& getParameter (int index) const { return *parameters.getUnchecked (index); }

    juce::AudioBuffer<float>* clip = nullptr;
    float position = 0.0f;
    float startPosition = 0.0f;
    bool rendered = false;
    float syncTargetPosition = 0.0f;
    juce::Array<Trigger> triggers;

    ADSR_Generator envelope;
    juce::CriticalSection lock;
    juce::OwnedArray<MidiParam> parameters;

private:
    float renderWithTriggers (const float* speeds, int numSpeeds, juce::AudioBuffer<float>& source,
                              juce::AudioBuffer<float>& out, double tempoTimesRate, double length);
    float moveBy (const float* speeds, int numSpeeds, double tempoTimesRate, double length);
    void renderSegment (const float* speeds, int numSpeeds, const juce::AudioBuffer<float>& source,
                        juce::AudioBuffer<float>& out, int outStart);
    void restart (double newPosition, double offset, float speed, const juce::AudioBuffer<float>* source);
    void setLibrarySampleRate (double sampleRate);

    std::shared_ptr<MySharedData> shared;
    AudioClip* clipOwner = nullptr;

    juce::AudioBuffer<float> window;
    LinearRamp gainRamp;
    GrainRingBuffer tailRing;
    BufferResampler resampler;

    void publishEffectiveValues() noexcept;

    std::atomic<double> effectiveTempo { 1.0 }, effectiveRate { 1.0 };

    // Set while a block renders: a restart inside it starts its tail with the next segment.
    bool inBlock = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BPMShifter)
};
