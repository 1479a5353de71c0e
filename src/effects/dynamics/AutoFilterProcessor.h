// "AutoFilter": a stereo RBJ biquad of one of nine kinds whose cut-off an
// embedded LFO sweeps by up to 0.3 of the mel range either side of "Freq".
// "Res" reaches the design through the design's own control mapping (Q or
// bandwidth 2^(8v - 4), shelf gain -24 + 48v dB), whichever route sets it.
// An embedded analyser reads the filtered block for the response chart.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread. Only the audio thread touches the
// running design: it reads "Freq" and "Res" at each block, and setFilterType (message or load-save thread) builds a new
// design and hands it over through a lock-free slot; replaced designs are
// freed on the message thread once the block that replaced them has ended.
// Views draw from the published kind and parameter set, never the running design.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics/filterdesign/Filter.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "engine/FFTProcessor.h"

#include <array>
#include <atomic>
#include <memory>

class AutoFilterProcessor : public InternalPlugin
{
public:
    static constexpr int autoFilterTypeCode = 2;
    static constexpr int designTransitionSamples = 1024;
    static constexpr int numFilterTypes = 9;
    static constexpr float sweepDepth = 0.3f;       // of the normalised range, at full "LFO %"
    static constexpr float modulationWeight = 0.5f; // of freqModulation, in normalised units

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        freqIndex,
        resIndex,
        lfoFreqIndex,
        lfoAmpIndex,
        lfoWarpIndex,
        lfoPhaseIndex,
        numParameters
    };

    AutoFilterProcessor();
    ~AutoFilterProcessor() override;

    const juce::String getName() const override { return "AutoFilter"; }
    void releaseResources() override {}
    // Also while the oscillator's state is being applied on its own thread.
    bool isLoadingState() override { return InternalPlugin::isLoadingState() || lfo.isLoadingState(); }
    // The filter state is cleared at the start of the next block.
    void reset() override;
    // The oscillator and the analyser run through their own block loops, which need it.
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new AutoFilterUI, 500 x 312; defined beside it so this header names no view.
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree& stateTree) override;
    void loadExtraState (juce::ValueTree stateTree) override;

    void parameterValueChanged (int index, float normalisedValue) override;

    //==============================================================================
    // Builds the design of a type 1..9 and hands it to the audio thread with
    // "Freq" and "Res" applied; another type keeps the design. Message or
    // load-save thread.
    void setFilterType (int type);
    int getFilterType() const noexcept { return filterType.load(); }

    // The kind and parameter set of the running design, as the last block or
    // the last setFilterType left them. Any thread.
    struct PublishedDesign
    {
        int kind = 0;
        Dsp::Params params;
    };

    PublishedDesign getPublishedDesign() const noexcept;

    // Gives a design of the filter's kind "Freq" and "Res" as the controls hold
    // them now, as the next block gives the running design. Any thread.
    void applyControls (Dsp::Filter& design) const;
    // The blocks filtered so far: while it stands still the published design
    // no longer follows the controls. Any thread.
    juce::uint32 getBlockCount() const noexcept { return blockCount.load (std::memory_order_relaxed); }

    // "Freq" between Hz and its position 0..1 on the mel map of its range.
    static float frequencyToProportion (float hz) noexcept;
    static float proportionToFrequency (float proportion) noexcept;

    // Added, times 0.5, to the normalised cut-off while sweeping. The owner's audio thread.
    float freqModulation = 0.0f;

    FFTProcessor analyser;
    WaveGenProcessor lfo;

    MidiParam* freqParam = nullptr;
    MidiParam* resParam = nullptr;

private:
    struct PostedDesign
    {
        std::unique_ptr<Dsp::Filter> filter;
        int kind = 0;
    };

    struct DesignCollector : juce::Timer
    {
        explicit DesignCollector (AutoFilterProcessor& o) : owner (o) {}
        void timerCallback() override;
        AutoFilterProcessor& owner;
    };

    static constexpr int numRetiredSlots = 4;

    // Audio thread (and prepare).
    void takePostedDesign() noexcept;
    // Gives the design "Freq" and "Res" where they moved since the last block.
    void applyParameterMoves() noexcept;
    void sweep (int numSamples) noexcept;
    void publish (const PostedDesign& d) noexcept;
    void publish (int kind, const Dsp::Params& params) noexcept;
    // Message thread: frees what the audio thread has retired.
    void collectRetiredDesigns();
    // Where no block runs (construction, prepare): frees the design just replaced.
    void freeReplacedDesign() noexcept;
    double designSampleRate() const noexcept;
    float resNormalised() const noexcept;

    std::atomic<int> filterType { 1 };
    juce::AudioBuffer<float> workBuffer;
    float lastSweptFrequency = 0.0f;

    std::unique_ptr<PostedDesign> running;   // the audio thread's
    PostedDesign* replaced = nullptr;          // taken out at a block's start, retired at its end
    std::atomic<PostedDesign*> posted { nullptr };
    std::array<std::atomic<PostedDesign*>, numRetiredSlots> retired {};
    std::atomic<int> designsInFlight { 0 }; // posted and not yet freed, or replacing one not yet freed

    // What the running design was last given, by the audio thread; negative forces a new take.
    float appliedFrequency = -1.0f, appliedRes = -1.0f;
    std::atomic<bool> reapplyRequested { false };
    std::atomic<bool> resetRequested { false };

    std::atomic<int> publishedKind { 0 };
    std::atomic<juce::uint32> blockCount { 0 };
    std::array<std::atomic<double>, Dsp::maxParameters> publishedParams {};

    DesignCollector collector { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterProcessor)
};
