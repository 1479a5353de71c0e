// "Chorus": a stereo modulated delay around a base delay of 10 to 40 ms, swept
// by an LFO whose channels can run against each other ("Stereo"), without
// feedback, with band-limited step correction where the LFO jumps. Output:
// 0.7 × input + 0.7 × delayed. The ring modulator embeds it and proxies its
// parameters by index.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread; parameterValueChanged on whichever
// thread changes "Stereo"; the editor paints from the relaxed atomics.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/modulation/ModulatedDelayLine.h"
#include "effects/modulation/WaveGenProcessor.h"

#include <array>
#include <atomic>
#include <memory>

class ChorusProcessor : public InternalPlugin
{
public:
    static constexpr int chorusTypeCode = 15;

    enum ParameterIndex
    {
        mixIndex = 0,
        freqIndex,
        delayIndex,
        depthIndex,
        stereoIndex
    };

    ChorusProcessor();
    ~ChorusProcessor() override;

    const juce::String getName() const override { return "Chorus"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* playHead) override;

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new ChorusUI, defined beside it so this header names no view.
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree& state) override;
    void loadExtraState (juce::ValueTree state) override;

    // "Stereo" sets the LFO's stereo flag; no other change does anything here.
    void parameterValueChanged (int index, float normalisedValue) override;

    // Back to the state of construction (rings silent, positions and
    // remembered values 0, no pending steps, the LFO at phase 0); parameters
    // and the stereo flag stay. Audio thread.
    void reset() override;

    WaveGenProcessor& getLfo() noexcept { return *lfo; }
    int getDelayRingLength() const noexcept { return ringLength.load (std::memory_order_relaxed); }

    // What the editor paints from, without a lock.
    std::atomic<int> writePosition { 0 };
    std::atomic<float> previousDelay { 0.0f };
    std::array<std::atomic<double>, 2> previousLfo {};

private:
    void clearBlockState() noexcept;
    // An empty line and no memory of the blocks before it.
    void startLineOver();

    std::unique_ptr<WaveGenProcessor> lfo;
    ModulatedDelay::Ring delayRing { 2048 };
    std::atomic<int> ringLength { 2048 };
    juce::AudioBuffer<float> workBuffer { 2, 512 };
    juce::AudioBuffer<float> speedBuffer { 2, 512 };
    ModulatedDelay::StepCorrection correction;
    // The correctors' bandwidth factor is correctionDepth × 256; the flanger's
    // value of the same field.
    float correctionDepth = 8.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusProcessor)
};
