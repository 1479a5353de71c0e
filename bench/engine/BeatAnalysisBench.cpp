#include "engine/BeatCorrelator.h"
#include "support/Budget.h"

namespace
{
// Frame size N and the frame period (one bar / 128) of the tempo, meter and rate that give it.
struct FrameCase
{
    int fftSize;
    double sampleRate;
    double framePeriodSeconds;
};

const FrameCase frameCases[] = {
    { 1024, 44100.0, 60.0 / 240.0 * 4.0 / 128.0 },  // 240 bpm, 4/4, 44.1 kHz: 7.81 ms
    { 2048, 44100.0, 60.0 / 120.0 * 4.0 / 128.0 },  // 120 bpm, 4/4, 44.1 kHz: 15.63 ms
    { 4096, 96000.0, 60.0 / 120.0 * 4.0 / 128.0 },  // 120 bpm, 4/4, 96 kHz
    { 8192, 96000.0, 60.0 / 60.0 * 4.0 / 128.0 },   // 60 bpm, 4/4, 96 kHz: 31.25 ms
    { 16384, 192000.0, 60.0 / 60.0 * 4.0 / 128.0 }, // 60 bpm, 4/4, 192 kHz
};

void fillRingWithNoise (FrameEngine& engine, int ringLength)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::Random random (7);

    for (int written = 0; written < ringLength; written += 512)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, (random.nextFloat() - 0.5f) * (float) (1 + (written / 4096) % 5));

        engine.writeInput (block, ringLength);
    }
}

// The features of one frame, in the order the analysis pass computes them.
void computeFeatures (FrameEngine& engine, FrameEngine& cepstrumEngine, AnalysisFrame& frame,
                      const AnalysisFrame& previous, int start, double sampleRate)
{
    frame.clear();
    engine.fillFrame (start, engine.getFFTSize(), frame);
    frame.computeSpectrumStats();
    frame.computeMel (sampleRate);
    cepstrumEngine.setFFTSize (FrameEngine::cepstrumSize);
    FrameEngine::computeCepstrum (frame, cepstrumEngine, frame.mel, 0);
    frame.computeFlux (previous);
    frame.computeMelChange (previous);
    cepstrumEngine.setFFTSize (FrameEngine::cepstrumSize);
    FrameEngine::computeCepstrum (frame, cepstrumEngine, frame.melChange, 1);
}

// One onset frame's features plus its match against six taught pads (the
// onset test and the flag ring are not included); budget = the frame period.
void BM_FrameFeaturesAndMatch (benchmark::State& state)
{
    const auto& c = frameCases[state.range (0)];
    const int n = c.fftSize;
    const int ringLength = n * 16;

    FrameEngine engine, cepstrumEngine;
    engine.setFFTSize (n);
    fillRingWithNoise (engine, ringLength);

    BeatCorrelator correlator;
    correlator.resizeFrames (n);

    AnalysisFrame previous (n), frame (n);
    computeFeatures (engine, cepstrumEngine, previous, frame, 0, c.sampleRate);

    for (int pad = 0; pad < BeatCorrelator::numPads; ++pad)
    {
        computeFeatures (engine, cepstrumEngine, frame, previous, (pad + 1) * n, c.sampleRate);
        correlator.learnPad (pad, &frame);
        correlator.getPad (pad)->magnitudeThreshold = -100.0f;
        correlator.getPad (pad)->varianceThreshold = -100.0f;
    }

    computeFeatures (engine, cepstrumEngine, previous, frame, 8 * n, c.sampleRate);

    for (auto _ : state)
    {
        computeFeatures (engine, cepstrumEngine, frame, previous, 9 * n, c.sampleRate);
        frame.findOnsetPosition();
        correlator.matchOnset (frame);

        for (int pad = 0; pad < BeatCorrelator::numPads; ++pad)
            correlator.getPad (pad)->sounding = false;

        benchmark::DoNotOptimize (frame.melChangeStats.norm);
    }

    state.SetLabel ("N=" + std::to_string (n));
    bench_support::reportBudgetFraction (state, c.framePeriodSeconds);
}

// Reference: a bare real-only forward transform of N.
void BM_BareForwardTransform (benchmark::State& state)
{
    const auto& c = frameCases[state.range (0)];
    int order = 0;

    while ((1 << order) < c.fftSize)
        ++order;

    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) (2 * c.fftSize));
    juce::Random random (3);

    for (int i = 0; i < c.fftSize; ++i)
        data[(size_t) i] = random.nextFloat();

    for (auto _ : state)
    {
        fft.performRealOnlyForwardTransform (data.data(), true);
        benchmark::DoNotOptimize (data.data());
    }

    state.SetLabel ("N=" + std::to_string (c.fftSize));
    bench_support::reportBudgetFraction (state, c.framePeriodSeconds);
}
} // namespace

BENCHMARK (BM_FrameFeaturesAndMatch)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BareForwardTransform)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
