// "Delay": two independent taps, each an auto filter with its own 10 s line.
// A tap reads its echo from the line, feeds part of it back, filters it and
// mixes it mono-summed and panned into the output. "Time" (the echo spacing)
// and "Offset" (an extra delay of the first echo only) count in bars at the
// shared tempo; "Wet" and "Dry" are levels in dB.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread. Only the audio thread converts the tap
// times: a change of "Time" or "Offset", a state load or a new prepare only
// raise a flag that the next block takes up.
#pragma once

#include "core/SamplePages.h"
#include "core/InternalPlugin.h"
#include "effects/dynamics/AutoFilterProcessor.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class DelayTap : public AutoFilterProcessor
{
public:
    static constexpr int tapFilterType = 4; // band-pass, constant peak gain
    static constexpr double lineSeconds = 10.0;

    DelayTap();

    float lastFeedbackGain = 0.0f;
    double delay = 1000.0;        // samples: the echo spacing
    double offset = 0.0;          // samples: the first echo's extra delay
    double previousDelay = 1000.0;
    juce::AudioBuffer<float> line { 2, 10240 };
    SamplePages linePages; // what a prepared line refers to: seconds of audio, given back when freed
    juce::AudioBuffer<float> work { 2, 512 };
    double writePosition = 0.0;
    std::array<double, 2> lastOutputGains {};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayTap)
};

class DelayProcessor : public InternalPlugin
{
public:
    static constexpr int delayTypeCode = 4;
    static constexpr int numTaps = 2;
    static constexpr float runawayRms = 50.0f;
    static constexpr float skippedTapGain = 0.00001f;

    enum ParameterIndex
    {
        enabledIndex = 0,
        wetIndex,
        dryIndex,
        firstTapIndex // then per tap, in this order:
    };

    enum TapParameter
    {
        tapGain = 0,
        tapFeedback,
        tapTime,
        tapOffset,
        tapPan,
        tapFreq,
        tapRes,
        tapLfoFreq,
        tapLfoAmount,
        numTapParameters
    };

    static constexpr int numParameters = firstTapIndex + numTaps * numTapParameters;

    // The list index of a tap's parameter (tap 0 or 1).
    static constexpr int tapIndex (int tap, TapParameter p) noexcept { return firstTapIndex + tap * numTapParameters + p; }

    DelayProcessor();
    ~DelayProcessor() override;

    const juce::String getName() const override { return "Delay"; }
    double getTailLengthSeconds() const override { return 10.0; }
    void releaseResources() override {}
    bool isLoadingState() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new DelayUI, 550 x 250; defined beside it so this header names no view.
    juce::Component* createUI() override;

    // Each tap's state as the child "filter0" / "filter1".
    void saveExtraState (juce::ValueTree& stateTree) override;
    void loadExtraState (juce::ValueTree stateTree) override;

    void parameterValueChanged (int index, float normalisedValue) override;

    // Clears the lines, the work buffers and the last gains, and resets the
    // taps' filters. Audio thread (or where no block runs).
    void reset() override;

    DelayTap& getTap (int tap) noexcept { return *taps[(size_t) tap]; }

    // dB to gain: 0 at -100 dB and below.
    static float decibelsToGain (float db) noexcept;

private:
    // Converts "Time" and "Offset" of both taps into samples. Audio thread.
    void updateTapTimes (double rate, double tempo, int numerator) noexcept;
    double toMilliseconds (MidiParam& p, double tempo, int numerator) const noexcept;
    static int timeInputIndex (int i) noexcept; // Time 1, Offset 1, Time 2, Offset 2
    bool timeInputsMoved() noexcept;
    void ensureWorkBuffers (int numSamples);
    void processTap (int tapNumber, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, float wet) noexcept;
    bool isRunaway (const juce::AudioBuffer<float>& buffer) const noexcept;

    bool transportWasPlaying = false; // as the last block saw the shared transport
    float lastDryGain = 0.0f;
    double lastTempo = 120.0;
    int lastNumerator = 4;
    double lastRate = 0.0;
    std::array<std::unique_ptr<DelayTap>, numTaps> taps;

    // What the last conversion read of "Time" and "Offset": value and units text.
    struct TimeInput
    {
        float value = 0.0f;
        const juce::String* units = nullptr;
    };

    std::array<TimeInput, 2 * numTaps> timeInputs {};
    std::atomic<bool> timesChanged { true };
    std::atomic<bool> gainsResetRequested { false }; // a load asks the audio thread
    juce::MidiBuffer tapMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayProcessor)
};
