// Recognises onsets: six pad fingerprints, their band-windowed features, a
// 256-step hit grid per pad and a 256-step ring of onset flags.
//
// Threads: matching, assignment, the flag ring and the level tracking run on
// the analysis thread ("KF Allocator"); the editor teaches pads (learnPad) and
// reads them on the message thread; prepare runs with the host's prepare. The
// audio thread never touches the correlator.
// Locks: `engineLock` (the work engines and frames) is taken before a pad's
// `padLock`, never after; the pad-list lock is taken around each pad fetch only.
#pragma once

#include "engine/FrameEngine.h"
#include "engine/PadFingerprint.h"

#include <array>

class BeatCorrelator
{
public:
    static constexpr int numPads = 6;
    static constexpr int numSteps = StepGrid::numSteps;

    BeatCorrelator();
    ~BeatCorrelator();

    // The pad at index, or nullptr.
    PadFingerprint* getPad (int index) const;

    // Teaches a pad from a frame (nothing for no frame). Message or analysis thread.
    void learnPad (int index, const AnalysisFrame* frame);

    // Scores an onset frame against every enabled, learned pad and records the hits.
    void matchOnset (const AnalysisFrame& frame);

    // Teaches the onset to the first untaught pad whose range it falls in.
    void autoAssignOnset (const AnalysisFrame& onset);

    // Copies the learned rows into the windowed frame and tapers them to the scan range.
    void rebuildPadFeatures (int index);

    // For a pad whose learned frame holds audio without features (loaded, or
    // refilled after a resize): transforms it with the analysis engine, rebuilds
    // its spectrum, mel, cepstra and windowed features, finds its onset again
    // and marks it learned. Returns false when the pad needed nothing.
    // Analysis thread.
    bool rebuildLoadedPad (int index, FrameEngine& analysisEngine, double sampleRate);

    // A sin(x)/x taper around the range's centre; the width term is lo + hi.
    static void applyScanWindow (std::vector<float>& row, float lo, float hi) noexcept;

    // Chi-square distance of the positive parts of two rows, each scaled to sum 1: 0..1.
    float spectralDistance (const float* a, const float* b, int n) noexcept;

    // The share of the first half of a's entries that b matches.
    static float signatureSimilarity (const CepstrumSignature& a, const CepstrumSignature& b) noexcept;

    float scanRangeSimilarity (const AnalysisFrame& onset, int index) noexcept;

    struct Correlation
    {
        float lag = 0.0f;
        float peak = 0.0f;
    };

    Correlation crossCorrelate (const AnalysisFrame& onset, int index) noexcept;

    // The pads, ascending, whose step at int(position x 256) carries a hit mark.
    juce::Array<int> getPadsHitAt (double position) const;

    // Advances the flag ring to step, carrying the old flag over the steps passed
    // and clearing the pads' hit marks there.
    void setOnsetFlag (int step, bool flag);
    bool getOnsetFlag (int step) const noexcept;
    int getOnsetFlagPosition() const noexcept { return onsetFlagPosition.load(); }

    // Sums the frame's mel bands within the pad's learned centroid +- spread.
    void updatePadLevel (const AnalysisFrame& frame, int index);

    // Sizes the current onset and every pad's learned frame to (n, 128); taught
    // pads get their audio back for a rebuild of their features.
    void resizeFrames (int n);

    void prepare (double sampleRate, int blockSize);

    // The "FP" + i children of a session tree.
    void saveState (juce::ValueTree& tree) const;
    void loadState (const juce::ValueTree& tree);

    // The onset being matched, for views. Analysis thread.
    const PadFingerprint& getCurrentOnset() const noexcept { return currentOnset; }

    juce::CriticalSection& getEngineLock() noexcept { return engineLock; }

private:
    juce::CriticalSection engineLock;
    FrameEngine engine, crossEngine, cepstrumEngine;
    std::vector<float> correlation, distanceA, distanceB;
    std::array<std::atomic<bool>, numSteps> onsetFlags {};
    std::atomic<int> onsetFlagPosition { 0 };
    PadFingerprint currentOnset;
    AnalysisFrame workFrame { 1024 };
    LockedOwnedArray<PadFingerprint> pads;

    // Under padLock of that pad.
    void copyIntoLearnedFrame (PadFingerprint& pad, const AnalysisFrame& frame);
    void rebuildPadFeatures (PadFingerprint& pad);

    JUCE_DECLARE_NON_COPYABLE (BeatCorrelator)
};
