// The root processor of a plug-in instance.
#pragma once

#include "core/InternalPlugin.h"
#include "engine/AudioNode.h"
#include "engine/BeatCorrelator.h"
#include "engine/FFTProcessor.h"
#include "engine/MidiClip.h"
#include "engine/PadPlayer.h"

#include <functional>

class KettlerunProc : public InternalPlugin
{
public:
    static constexpr int kettlerunTypeCode = 44;

    KettlerunProc();
    ~KettlerunProc() override;

    const juce::String getName() const override { return "Kettlerun"; }

    // The pads' notes leave on the host's MIDI output.
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    static constexpr const char* stateType = "Kettlerun";

    //==============================================================================
    // Beat analysis: the analysis members, the analysis geometry and the
    // "KF Allocator" thread (the analysis pass lives in KettlerunProcAnalysis.cpp).
    class KF_Allocator : public juce::Thread
    {
    public:
        explicit KF_Allocator (KettlerunProc& ownerToUse);
        ~KF_Allocator() override;

        // Loop until asked to exit: rebuild the ring when asked, one analysis pass, 2 ms sleep.
        void run() override;

        // Sizes the ring to 1/frameFraction frames of frameSize under the
        // owner's callback lock; the audio thread waits meanwhile.
        void rebuildFrames();

        // Asks the thread to exit and waits for it; a pass in progress ends at
        // its next frame, so the thread is never killed while holding a lock.
        void stop();

        KettlerunProc& owner;
        std::atomic<float> frameFraction { 1.0f / 128.0f };
        std::atomic<int> frameSize { 1024 };
        std::atomic<bool> rebuildRequested { false };

    private:
        JUCE_DECLARE_NON_COPYABLE (KF_Allocator)
    };

    static constexpr int firstPadNote = 64;
    static constexpr int magThresholdIndex = 4;
    static constexpr int varThresholdIndex = 5;

    // Audio thread, under the callback lock: while playing, writes the block
    // into the analysis input and marks the frames the bar phase has passed;
    // while stopped, resets the analysis positions (the input ring once, at the
    // transition). Takes no lock but the frame-ring lock per frame fetch.
    void processAnalysisInput (const juce::AudioBuffer<float>& buffer,
                               const juce::AudioPlayHead::PositionInfo& position);

    // The analysis part of prepare, under the callback lock: analysis engine,
    // FFT size L/64, frame step 1/128, collector, cepstrum engine, correlator.
    void prepareAnalysis (double sampleRate, int samplesPerBlock);

    // Message thread or, for the frame step on a bar change, the audio thread
    // (the callback lock is re-entrant). Both request a ring rebuild and start
    // the analysis thread.
    void setFFTSize (int samples);
    void setBeatSize (float fractionOfBar);

    // The pad's player, or nullptr while it has none. Message thread.
    void setPadPlayer (int pad, PadPlayer* player) noexcept;

    int getAnalysisBarLength() const noexcept { return barLength.load(); }
    int getNumFrames() const { return frames.size(); }

    // Analysis thread ("KF Allocator").
    void analyseFrames();
    bool computeFrame (int index);
    void handleOnset (int index, bool onset);

    FFTProcessor analysisEngine;
    FFTProcessor cepstrumEngine;
    BeatCorrelator correlator;
    std::atomic<PadFingerprint*> selectedPad { nullptr };
    FrameRing frames;
    std::atomic<int> nextFrame { 0 };
    std::atomic<int> markedFrame { 0 };
    int onsetRun = 0;
    float lastStepPosition = 0.0f;
    MidiClip beatClip;
    juce::MidiMessageCollector midiCollector;
    AudioNode thruNode;
    AudioNode beatsNode;
    KF_Allocator analysisThread { *this };

private:
    std::atomic<int> barLength { 0 };
    std::atomic<double> analysisSampleRate { 44100.0 };
    // Guards the analysis engine's transform and work arrays against a size
    // change while the analysis thread uses them; the audio thread never takes it.
    juce::CriticalSection analysisEngineLock;
    std::atomic<bool> inputResetPending { false };
    std::array<std::atomic<PadPlayer*>, BeatCorrelator::numPads> padPlayers {};
    bool analysisWasPlaying = false;

    void buildAnalysisParameters();
    // Under the callback lock: applies a size or step change to the analysis
    // engine (returning the new frame fraction), requests a rebuild and
    // restarts the analysis from frame 0 with an empty input.
    void changeAnalysisGeometry (const std::function<float (FFTProcessor&, int samplesPerBar)>& change);
    // Re-makes the analysis input at barSamples when its length differs and
    // clears it, unless the analysis thread holds the frame ring: then the
    // reset stays pending for the next block. Never waits.
    bool tryResetAnalysisInput (int barSamples);
    float getParameterPlainValue (int index) const noexcept;
    void recordHits (float position, int barSamples);
    void endSoundingPads (double endPosition, bool recording);
    void queueNote (bool on, int note, float velocity);
    // End of the beat analysis.
    //==============================================================================

private:
    juce::ValueTree savedState { stateType };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KettlerunProc)
};
