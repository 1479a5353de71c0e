// What the convolution benchmarks share: a stereo four-second decaying noise
// response on 512-sample blocks at 44.1 kHz (11.61 ms), noise blocks, a wait
// for an engine to take the response over, and the framework's bare engine
// with the same response and options, against which an effect's own
// overhead reads.
#pragma once

#include "support/Budget.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>

namespace bench_support
{
constexpr double impulseBenchRate = 44100.0;
constexpr int impulseBenchBlock = 512;
constexpr int impulseBenchLength = 4 * 44100;

// The response as a WAV file, written once per process.
inline juce::File impulseBenchFile()
{
    static const juce::File file = []
    {
        auto f = juce::File::createTempFile (".wav");
        juce::AudioBuffer<float> data (2, impulseBenchLength);
        juce::Random random (3);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < impulseBenchLength; ++i)
                data.setSample (ch, i, (random.nextFloat() - 0.5f) * std::exp (-2.0f * (float) i / impulseBenchLength) + 0.01f);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (f), impulseBenchRate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (data, 0, impulseBenchLength);
        return f;
    }();

    return file;
}

inline void impulseBenchNoise (juce::AudioBuffer<float>& block, juce::Random& random)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
}

// Runs silent blocks (of the size the engine was prepared for) until the
// engine has taken the response over.
template <typename Process, typename Size>
bool impulseBenchWaitForLoad (Process process, Size size, int blockSize = impulseBenchBlock)
{
    juce::AudioBuffer<float> block (2, blockSize);

    for (int i = 0; i < 2000 && size() < impulseBenchLength; ++i)
    {
        block.clear();
        process (block);
        juce::Thread::sleep (5);
    }

    return size() == impulseBenchLength;
}

// Waits for the load, then times process on noise blocks.
template <typename Process, typename Size>
void impulseBenchRun (benchmark::State& state, Process process, Size size)
{
    if (! impulseBenchWaitForLoad (process, size))
    {
        state.SkipWithError ("the response did not load");
        return;
    }

    juce::AudioBuffer<float> block (2, impulseBenchBlock);
    juce::Random random (1);

    for (auto _ : state)
    {
        state.PauseTiming();
        impulseBenchNoise (block, random);
        state.ResumeTiming();
        process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    reportBudgetFraction (state, blockBudgetSeconds (impulseBenchBlock, impulseBenchRate));
}

// The response on the framework's engine alone.
inline void impulseBenchBareConvolution (benchmark::State& state)
{
    juce::dsp::Convolution engine { juce::dsp::Convolution::Latency { 0 } };
    engine.prepare ({ impulseBenchRate, (juce::uint32) impulseBenchBlock, 2 });
    engine.loadImpulseResponse (impulseBenchFile(), juce::dsp::Convolution::Stereo::yes,
                                juce::dsp::Convolution::Trim::yes, (size_t) impulseBenchLength,
                                juce::dsp::Convolution::Normalise::yes);

    impulseBenchRun (
        state,
        [&] (juce::AudioBuffer<float>& b)
        {
            juce::dsp::AudioBlock<float> audio (b);
            engine.process (juce::dsp::ProcessContextReplacing<float> (audio));
        },
        [&] { return engine.getCurrentIRSize(); });
}
} // namespace bench_support
