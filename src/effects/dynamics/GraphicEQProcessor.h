// "Graphic Equalizer": 31 bands between 30 edges at equal mel steps from 20 Hz
// to about 16 kHz, each with a gain from -100 to +20 dB, all sharing one "Q".
//
// The bands are sections in series, y <- y + (h - 1) B(y), each B the
// complement of an all-pass: band-passes between neighbouring edges, a low
// shelf below the first edge and a high shelf above the last. A section at
// h = 1 passes its input unchanged, so every band at 0 dB is the input bit for
// bit. The largest band gain is applied to the whole block and each section
// gets its band's distance below it, corrected for its neighbours' overlap so
// that each band reaches its own gain at its centre. Gains ramp over 10 ms.
//
// Threads: constructed on the message thread; prepare under the callback lock;
// process on the audio thread. A "Q" change is designed on the message thread
// and handed to the audio thread through a lock-free slot, taken between blocks;
// a block that finds its design behind the value of "Q" (a write that told no
// listener, or a block before the message loop ran) designs it itself, without
// allocating, so the sound follows "Q" at the same block whatever the timing.
#pragma once

#include "core/InternalPlugin.h"
#include "core/LinearRamp.h"
#include "engine/FFTProcessor.h"

#include <array>
#include <atomic>
#include <complex>

class GraphicEQProcessor : public InternalPlugin,
                           private juce::AsyncUpdater
{
public:
    static constexpr int graphicEQTypeCode = 39;
    static constexpr int bandCount = 31;
    static constexpr int numCentres = bandCount - 2; // the band-passes, bands 1..29
    static constexpr float silenceDb = -100.0f;      // at or below this a band is silent
    static constexpr float defaultQ = 0.70710677f;

    enum ParameterIndex
    {
        mixIndex = 0,
        qIndex = 1,
        firstBandIndex = 2 // "Freq 20" (test0) .. "Freq 17874" (test30)
    };

    GraphicEQProcessor();
    ~GraphicEQProcessor() override;

    const juce::String getName() const override { return "Graphic Equalizer"; }
    void releaseResources() override {}
    // The analyser runs through its own block loop, which needs the play head.
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override; // defined beside the editor

    // Band moves do not mark the preset changed; "Q" asks the message thread
    // for a new design. Only sets a flag and triggers the updater.
    void parameterValueChanged (int parameterIndex, float newValue) override;

    // Message thread: designs the sections at the current "Q" and rate and
    // hands them to the audio thread's next block (filter states kept).
    void rebuildBands();
    // Silences every section's state and returns it to a pass-through.
    void clearBands() noexcept;

    // Edge k (0..30) in Hz, single precision: f(0) = 20 Hz, f(30) about 17874 Hz.
    static float edgeHz (int k) noexcept;
    // The centre of band-pass band b (1..29): the geometric mean of its edges.
    static double centreHz (int band) noexcept;

    // Any thread: true while a "Q" change waits for the message thread or the audio thread.
    bool isRebuildPending() const noexcept;
    // Any thread: true while a design made on the message thread waits for the next block.
    bool hasDesignWaiting() const noexcept;

    // The spectrum of the equalised output, for the editor.
    FFTProcessor& getAnalyser() noexcept { return analyser; }

    MidiParam* getQParameter() const noexcept { return qParam; }
    MidiParam* getBandParameter (int band) const noexcept;

private:
    struct Coefficients
    {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };

    // Every section's coefficients at one "Q" and rate, and each section's
    // complex response at each band-pass centre (what the gain correction needs).
    struct Design
    {
        double rate = 0;
        float q = 0;
        std::array<Coefficients, bandCount> sections {};
        // [centre][section], real and imaginary parts apart: the correction
        // runs over a centre's row.
        std::array<std::array<double, bandCount>, numCentres> atCentreRe {}, atCentreIm {};
    };

    struct SectionState
    {
        double z1 = 0, z2 = 0;
    };

    static void design (double rate, float q, Design& out) noexcept;
    float readQ() const noexcept;
    float readBandTarget (int band) const noexcept;
    void handleAsyncUpdate() override;
    bool takePendingDesign() noexcept;

    // Audio thread: the whole-block gain and each section's multiplier (h - 1)
    // for the band targets, with the neighbours' overlap corrected.
    void solveSectionGains (const std::array<float, bandCount>& targets, float& master,
                            std::array<float, bandCount>& multipliers) noexcept;
    bool correctCentres (const std::array<double, bandCount>& nominal, std::array<double, bandCount>& h) noexcept;

    FFTProcessor analyser;
    MidiParam* qParam = nullptr;
    std::array<MidiParam*, bandCount> bandParams {};

    Design active;                       // audio thread (and prepare)
    Design pending;                      // written by the message thread while the slot is its own
    std::atomic<int> pendingSlot { 0 };  // PendingSlotState
    std::atomic<bool> qChanged { false };
    std::atomic<double> designRate { 0.0 };

    std::array<std::array<SectionState, bandCount>, 2> states {}; // [channel][band]
    LinearRamp masterGain;
    std::array<LinearRamp, bandCount> sectionRamps;
    std::array<float, bandCount> lastTargets {};
    bool targetsKnown = false;  // false until the first block after the first prepare
    bool designChanged = true;

    // The correction's previous solution (ln h of bands 1..29), its start.
    std::array<double, numCentres> previousLogGains {};
    bool previousSettled = false;
    // The factored Jacobian of the last correction, over the sections it solved for.
    std::array<std::array<double, numCentres>, numCentres> factors {};
    std::array<int, numCentres> factorPivots {};
    std::array<bool, numCentres> factorSet {};
    bool factorsValid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQProcessor)
};
