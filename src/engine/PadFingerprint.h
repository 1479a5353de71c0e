// One sample pad's learned fingerprint: the taught onset frame, its
// band-windowed features, the pad's match settings and its 256-step hit grid.
//
// Threads: the analysis thread matches against it; the message thread teaches
// it, changes its settings and saves or loads it. `padLock` guards the learned
// and windowed frames, the taught audio, the step grid and the label; the
// settings and flags are single atomic words read without it. The audio thread
// never touches a pad.
#pragma once

#include "engine/AnalysisFrame.h"

#include <juce_data_structures/juce_data_structures.h>

class PadFingerprint
{
public:
    // A taught frame of this many samples is kept without reallocating.
    static constexpr int reservedAudioSamples = 15008;
    // An "onsetAudio" list longer than this is not loaded.
    static constexpr int maxStoredValues = 1 << 20;

    PadFingerprint();

    juce::CriticalSection padLock;

    // The taught audio: the learned frame's N samples as they were taught or
    // loaded, kept across frame resizes so that the pad can be refilled and saved.
    std::vector<float> audioBuffer;

    AnalysisFrame learnedFrame { 1024 };
    float scanRangeUsed[2] { 0.0f, 0.0f }; // the range the windowed features were built with
    AnalysisFrame windowedFrame { 1024 };

    std::atomic<juce::uint32> colour { 0 };
    std::atomic<float> matchSensitivity { 0.8f };
    std::atomic<float> scan_lo { 0.0f }; // fractions of the mel band count
    std::atomic<float> scan_hi { 1.0f };
    StepGrid steps;
    std::atomic<float> magnitudeThreshold { -36.0f };  // dB
    std::atomic<float> varianceThreshold { -12.0f };   // dB
    std::atomic<float> correlationThreshold { 70.0f }; // stored, not used by the matching
    std::atomic<bool> enabled { true };
    std::atomic<bool> learned { false };
    std::atomic<bool> sounding { false };
    std::atomic<float> level { 0.0f };
    std::atomic<float> peakLevel { 0.0f };
    std::atomic<bool> newHit { false }; // cleared by the editor once shown

    // Sets the range one bound at a time, keeping lo <= hi after each step.
    void setScanRange (float lo, float hi) noexcept;

    juce::String getLabel() const;
    void setLabel (const juce::String& newLabel);

    // A copy of one step, for views.
    StepHit getStep (int step) const;

    // Unlearns the pad and forgets its taught frame and audio.
    void clear();

    // Under padLock: keeps the learned frame's N samples as the taught audio.
    void keepTaughtAudio();

    // Under padLock: sizes the learned frame to (n, 128). A pad that is learned,
    // or holds loaded audio not yet rebuilt, gets its taught audio back, ending
    // where the frame ends (zero-padded in front, or its oldest samples
    // dropped), with its features marked for a rebuild.
    void resizeLearnedFrame (int n);

    // True while the learned frame holds audio whose features are not built.
    bool needsFeatureRebuild() const noexcept;

    // The "FP" + i child of the session tree. Message or load-save thread.
    void saveState (juce::ValueTree& child);
    void loadState (const juce::ValueTree& child);

private:
    juce::String label;

    JUCE_DECLARE_NON_COPYABLE (PadFingerprint)
};
