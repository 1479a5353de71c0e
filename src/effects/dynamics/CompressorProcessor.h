// "Compressor": a stereo feed-forward dynamics processor with four static
// curves (downward and upward compression, downward and upward expansion), RMS
// or peak detection, lookahead, stereo link or mid/side detection, an external
// sidechain on channels 2 and 3, a filter on the detector signal, automatic
// release, automatic make-up, a post gain, and a soft clipper and two
// saturators at its output. The limiter, the multi-band compressor and several
// character effects embed it.
//
// Threads: constructed on the message thread; prepare under the callback lock;
// process on the audio thread; parameterValueChanged on whichever thread moves
// a value. Levels, settings and flags that cross threads are relaxed atomics;
// nothing here takes a lock. transferCurve belongs to the message thread.
#pragma once

#include "core/InternalPlugin.h"
#include "core/LinearRamp.h"
#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/host/TransportRun.h"
#include "engine/SampleFifo.h"

#include <array>
#include <atomic>
#include <vector>

class CompressorProcessor : public InternalPlugin
{
public:
    static constexpr int compressorTypeCode = 37;

    enum ParameterIndex
    {
        preGainIndex = 0,
        thresholdIndex,
        ratioIndex,
        attackIndex,
        releaseIndex,
        kneeIndex,
        lookaheadIndex,
        windowIndex,
        postGainIndex,
        autoMakeupIndex,
        sidechainIndex,
        midSideModeIndex,
        stereoLinkIndex,
        autoReleaseIndex,
        feedbackModeIndex,
        usePeakIndex,
        softClipIndex,
        saturationIndex,
        tanhSaturationIndex,
        filterEnabledIndex,
        filterFreqIndex,
        filterResIndex,
        mixIndex,
        numParameters
    };

    enum Mode
    {
        downwardCompression = 0,
        upwardCompression = 1,
        downwardExpansion = 2,
        upwardExpansion = 3
    };

    // midCompBy and sideCompBy: which detector channel's gain a mid/side signal takes.
    enum Routing
    {
        byMid = 0,
        bySide = 1,
        byNone = 2
    };

    static constexpr int historySize = 1000;
    static constexpr int historyPrefill = 500;
    static constexpr int maxWindow = 1000; // samples of the RMS window
    static constexpr float defaultHistoryRate = 200.0f;

    CompressorProcessor();
    ~CompressorProcessor() override;

    const juce::String getName() const override { return "Compressor"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // Main input and output of 2, 3 or 4 channels, whatever the sidechain's layout.
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new CompressorUI; defined beside it so this header names no view.
    juce::Component* createUI() override;

    // Message thread (or the load-save thread while the block loop is silent).
    void loadExtraState (juce::ValueTree state) override;
    void saveExtraState (juce::ValueTree& state) override;

    // Refreshes the cached values; replaces the base's handler, so a change
    // does not mark the preset changed. Any thread.
    void parameterValueChanged (int index, float value) override;

    // The editor and owners change the mode only here. Any thread.
    void setCompressorMode (int mode);

    // The detector: fills gains for both detector channels and feeds the histories. Audio thread.
    void computeGains (juce::AudioBuffer<float>& detector);
    // The static reduction in dB for a linear level; positive lowers the gain. Any thread.
    float gainReduction (float level) const noexcept;
    // Rebuilds transferCurve when the curve is dirty. Message thread.
    void updateCurve();

    // What the static curve is made of: threshold in dB, ratio and knee 0..1, mode.
    struct Curve
    {
        float threshold, ratio, knee;
        int mode;
    };

    // The reduction in dB at a level in dB, knee included, and without it.
    static float reductionFor (float levelDb, const Curve& curve) noexcept;
    static float plainReduction (float levelDb, const Curve& curve) noexcept;

    static double measuresToMs (double measures, double bpm, double numerator) noexcept;

    MidiParam& param (int index) { return *getParameterById (index); }
    // The plain "Threshold", 0 without a value object. Any thread.
    float readThreshold() noexcept { return readPlain (thresholdIndex); }
    float getLatencyForLookahead() const noexcept;

    //==============================================================================
    AutoFilterProcessor detectorFilter;

    // Histories per detector channel, in dB: written by the audio thread only
    // while the shared play head plays, read by one view.
    std::array<SampleFifo, 2> levelHistory, reducedLevelHistory, gainHistory;

    std::atomic<bool> audition { false };
    std::atomic<float> historyRate { defaultHistoryRate };
    std::atomic<bool> curveDirty { true };
    std::atomic<float> saturationAmount { 0.0f };
    juce::Path transferCurve; // message thread only

    std::atomic<int> compressorMode { downwardCompression };
    std::atomic<bool> useMidSideMode { false };
    std::atomic<int> midCompBy { byMid };
    std::atomic<int> sideCompBy { byNone };
    std::atomic<int> feedbackMode { 0 };

    // Block levels, linear.
    std::atomic<float> inputLevel { 0.0f }, outputLevel { 0.0f }, finalLevel { 0.0f };
    std::array<std::atomic<float>, 2> detectorInputLevels {};
    std::array<std::atomic<float>, 2> envelope {};

    // Cached from the parameters.
    std::atomic<float> threshold { -15.0f }, ratio { 0.5f }, attackMs { 1.0f }, releaseMs { 10.0f };
    std::atomic<float> lookaheadMs { 0.0f }, window { 16.0f }, kneeAmount { 0.0f };

private:
    struct DetectorChannel
    {
        float rmsSum = 0.0f;
        float peak = 0.0f;
        std::array<float, maxWindow> rmsWindow {};
        int rmsLength = 0; // 0 until the first block builds the window
        int rmsIndex = 0;
        int historyCounter = 0;
        std::vector<float> gains;
    };

    void refreshCachedValues();
    void refreshTimes();
    void reportLatency();
    float readPlain (int index, float whenMissing = 0.0f) noexcept;
    float readNormalised (int index) noexcept;
    bool shaperRuns (int index) noexcept;
    void applyLookahead (juce::AudioBuffer<float>& block, int n) noexcept;
    void applyShaper (juce::AudioBuffer<float>& block, int index, int kind) noexcept;
    void resetAfterNaN() noexcept;
    int clampedWindow() const noexcept;
    float timeFromParameter (int index);
    static float toHistoryDb (float v) noexcept;

    juce::AudioBuffer<float> lookaheadRing { 2, 441 };
    int ringWritePosition = 0;
    int preparedBlockSize = 0;

    std::array<DetectorChannel, 2> detectors;
    std::array<LinearRamp, 2> gainSmoothers;
    TransportRun run;
    float lastPreGain = 0.0f;
    Curve lastCurve {};
    bool curveStarted = false;

    juce::AudioBuffer<float> detectorBuffer, midSideBuffer, shaperBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorProcessor)
};
