// "Vocoder": a phase-vocoder pitch shifter of up to two octaves either way.
// Spectra of channel 0 (two hops, Hann-windowed, zero-padded to N) have their
// bins moved to the shifted frequencies with phase accumulation, and the
// frames are overlap-added back; the result goes to both outputs.
//
// N is the prepared block size raised to a power of two (at least 4, at most
// 16384), the hop H = N / 4. The input is gathered a hop at a time and the output is played
// from the last finished hop, so any block size gives the same stream, N / 2
// samples late (reported as the latency).
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process and reset on the audio thread; parameterValueChanged on any
// thread.
#pragma once

#include "core/InternalPlugin.h"
#include "engine/FFTProcessor.h"

#include <vector>

class Vocoder : public InternalPlugin
{
public:
    static constexpr int vocoderTypeCode = 28;
    // Below this the hop would be 0.
    static constexpr int smallestFFTSize = 4;
    // Above this the framework's transform takes its scratch from the heap on
    // every call; the hops cover a longer block just as well.
    static constexpr int largestFFTSize = 16384;
    // A bin quieter than this has its phases restarted.
    static constexpr float magnitudeFloor = 0.00001f;

    enum ParameterIndex
    {
        mixIndex = 0,
        pitchShiftIndex,
        numParameters
    };

    Vocoder();
    ~Vocoder() override;

    const juce::String getName() const override { return "Vocoder"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new VocoderUI, 400 x 200; defined beside it so this header names no view.
    juce::Component* createUI() override;

    // Tells the editor once the shared sample rate is known. Any thread.
    void parameterValueChanged (int parameterIndex, float newValue) override;

    // Clears the frames, phases, ring and FIFOs: the stream restarts from
    // silence. Audio thread (or under the callback lock).
    void reset() override;

    int getFFTSize() const noexcept { return fftSize; }
    int getHopSize() const noexcept { return hopSize; }

    // The FFT engine: its size, transforms and window table.
    FFTProcessor engine;

private:
    using Complex = FrameEngine::Complex;

    // One hop: the gathered input through analysis, bin mapping, resynthesis
    // and overlap-add; the ring's finished hop becomes the output FIFO.
    void runHop() noexcept;

    int fftSize = 0, hopSize = 0;

    std::vector<float> analysisFrame, windowedFrame, outputFrame;
    std::vector<float> magnitude, phase, lastPhase, trueFrequency;
    std::vector<float> synthMagnitude, synthFrequency, summedPhase;
    std::vector<Complex> spectrum, synthSpectrum;

    // N floats of overlap-add; the current hop starts at ringStart.
    std::vector<float> overlapRing;
    int ringStart = 0;
    // The hop being gathered and the finished hop being played; both hold
    // fifoFill samples of the current hop.
    std::vector<float> inputFifo, outputFifo;
    int fifoFill = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vocoder)
};
