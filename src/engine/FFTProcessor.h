// The spectrum analyser and the FFT engine of the beat analysis in one: as an
// internal processor (type 12) its process hook feeds the newest input into a
// FIFO that views read on their own timers; as a FrameEngine it turns stretches
// of its input ring into analysis frames for the main processor.
//
// Threads: process runs on the audio thread and only writes the first FIFO;
// getMagnitudes and getMelSpectrum run on one view thread (message); setFFTSize
// holds this processor's callback lock, so the FIFOs are never resized under
// a process call.
#pragma once

#include "core/InternalPlugin.h"
#include "engine/FrameEngine.h"
#include "engine/SampleFifo.h"

#include <array>

class FFTProcessor : public InternalPlugin,
                     public FrameEngine
{
public:
    static constexpr int fftProcessorTypeCode = 12;
    static constexpr int numResults = 4;
    static constexpr int numFifos = 2;
    // Views treat the analyser as live while its last block is younger than this.
    static constexpr juce::uint32 liveTimeoutMs = 101;

    FFTProcessor();
    ~FFTProcessor() override;

    const juce::String getName() const override { return "FFT Processor"; }

    // Two seconds of ring and N = a tenth of a second.
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new spectrum view on this analyser, owned by the caller; the base's
    // editor frame shows it. Defined beside the view, so this header names no view.
    juce::Component* createUI() override;

    // The size rule of the engine under the callback lock; on a change the
    // FIFOs take 2N + 1 slots, so a view's readLatest (N) never resizes them
    // while the audio thread writes. Returns true when N changed.
    bool setFFTSize (int size, bool flag = false);

    // View thread: N magnitudes of the newest N input samples, windowed; only
    // the first N/2 + 1 are meaningful.
    const std::vector<float>& getMagnitudes();

    // View thread: count mel bands from 20 Hz to 20 kHz, log10 (sum + 1) each.
    // With nothing new in the FIFO the previous bands come back unchanged.
    const std::vector<float>& getMelSpectrum (int count);

    bool isLive() const noexcept;
    // The clock process stamps its blocks with and isLive reads (tests switch to
    // a counter of their own, also while blocks run).
    std::atomic<juce::uint32 (*)()> millisecondCounter { &juce::Time::getMillisecondCounter };
    bool hasSignal() const noexcept { return signalPresent.load(); }

    const SampleFifo& getInputFifo (int index) const noexcept { return inputFifos[(size_t) juce::jlimit (0, numFifos - 1, index)]; }
    const std::vector<float>& getResult (int index) const noexcept { return results[(size_t) juce::jlimit (0, numResults - 1, index)]; }

    // Carried for views; no computation here uses them.
    static const char* const noteNames[13];
    float referenceA = 440.0f;
    static const float ratios[12];
    std::array<bool, 12> pitchClassOn { { true, true, true, true, true, true, true, true, true, true, true, true } };

private:
    std::array<std::vector<float>, numResults> results;
    std::vector<float> melResult;
    juce::AudioBuffer<float> readBuffer;
    std::array<SampleFifo, numFifos> inputFifos;
    std::atomic<bool> signalPresent { false };
    std::atomic<juce::uint32> lastProcessMs { 0 };

    void sizeForFFT();
    // Reads the newest N samples into readBuffer and transforms them, windowed.
    void transformNewest (bool readFifo);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
