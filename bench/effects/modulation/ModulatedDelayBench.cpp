// The modulated delays on one stereo block of noise at 44.1 kHz through the
// block loop as an effect slot runs them, each at full depth with its LFO a
// sine (and the flanger also a square, whose steps the correctors smooth),
// beside juce::dsp::Chorus on the same block; the ring read alone; and the
// goniometer's tick with 1000 samples waiting (message thread, ms per tick).
#include "core/BenchProcessor.h"
#include "effects/modulation/FlangerProcessor.h"
#include "effects/modulation/Goniometer.h"
#include "effects/modulation/ModulatedDelayLine.h"
#include "engine/SampleFifo.h"
#include "plugin/MySharedData.h"
#include "support/Budget.h"
#include "ui/PaintBench.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace
{
constexpr double modBenchRate = 44100.0;
constexpr int modBenchBlock = 512;

void modBenchNoise (juce::AudioBuffer<float>& block, juce::Random& random)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
}

// Arguments: type code, LFO wave type.
void BM_ModulatedDelay (benchmark::State& state)
{
    bench_support::HostPlayHead head;
    std::unique_ptr<InternalPlugin> effect (InternalPlugin::createInternalEffect ((int) state.range (0)));

    if (effect == nullptr)
    {
        state.SkipWithError ("the factory makes nothing for this code");
        return;
    }

    effect->setPlayHead (&head);
    effect->prepareToPlay (modBenchRate, modBenchBlock);

    // Full depth: every "Depth" at the top of its range.
    for (int i = 0; i < effect->getParameterCount(); ++i)
        if (effect->getParameterById (i)->getName (100) == "Depth")
            effect->getParameterById (i)->setNormalisedValue (1.0f, false, 0.0);

    if (auto* flanger = dynamic_cast<FlangerProcessor*> (effect.get()))
    {
        flanger->lfo.generator.setWaveType ((int) state.range (1));
        // A fast square steps every few blocks.
        flanger->getParameterById (FlangerProcessor::freqIndex)->setNormalisedValue (0.0f, false, 0.0);
    }

    juce::AudioBuffer<float> block (2, modBenchBlock);
    juce::Random random (1);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        state.PauseTiming();
        modBenchNoise (block, random);
        state.ResumeTiming();

        effect->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (modBenchBlock, modBenchRate));
}

BENCHMARK (BM_ModulatedDelay)
    ->ArgNames ({ "code", "wave" })
    ->Args ({ 8, 0 })  // flanger, sine
    ->Args ({ 8, 4 })  // flanger, square
    ->Args ({ 15, 0 }) // chorus, sine
    ->Args ({ 35, 0 }) // vibrato, sine
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);

// The framework's chorus on the same block, for comparison: full depth, 25 ms centre delay.
void BM_JuceDspChorus (benchmark::State& state)
{
    juce::dsp::Chorus<float> chorus;
    chorus.prepare ({ modBenchRate, (juce::uint32) modBenchBlock, 2 });
    chorus.setRate (2.0f);
    chorus.setDepth (1.0f);
    chorus.setCentreDelay (25.0f);
    chorus.setFeedback (0.0f);
    chorus.setMix (0.5f);

    juce::AudioBuffer<float> block (2, modBenchBlock);
    juce::Random random (1);

    for (auto _ : state)
    {
        state.PauseTiming();
        modBenchNoise (block, random);
        state.ResumeTiming();

        juce::dsp::AudioBlock<float> audio (block);
        chorus.process (juce::dsp::ProcessContextReplacing<float> (audio));
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (modBenchBlock, modBenchRate));
}

BENCHMARK (BM_JuceDspChorus)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);

// The fractional read alone: two channels of 512 samples at gliding speeds from a one-second ring.
void BM_ReadRingAtSpeeds (benchmark::State& state)
{
    juce::AudioBuffer<float> ring (2, 44100), out (2, modBenchBlock), speeds (2, modBenchBlock);
    juce::Random random (2);
    modBenchNoise (ring, random);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < modBenchBlock; ++i)
            speeds.setSample (ch, i, 1.0f + 0.01f * (float) std::sin (0.01 * i + ch));

    const float starts[] = { 1000.25f, 2000.75f };

    for (auto _ : state)
    {
        readRingAtSpeeds (ring, out, speeds, starts, modBenchBlock);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (modBenchBlock, modBenchRate));
}

BENCHMARK (BM_ReadRingAtSpeeds)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);

// One scope update with 1000 samples waiting in each FIFO, on a 175 x 205
// scope (the flanger editor's), beat 1 so the drift walks too.
void BM_GoniometerTick (benchmark::State& state)
{
    MySharedData::ensureStyleSheet();
    SampleFifo left, right;
    left.setSize (1024);
    right.setSize (1024);
    Goniometer scope (&left, &right);
    scope.setSize (175, 205);
    scope.stopTimer();

    std::vector<float> l (1000), r (1000);

    for (int i = 0; i < 1000; ++i)
    {
        l[(size_t) i] = 0.7f * (float) std::sin (0.05 * i);
        r[(size_t) i] = 0.7f * (float) std::cos (0.043 * i);
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        left.write (l.data(), 1000);
        right.write (r.data(), 1000);
        state.ResumeTiming();

        scope.timerCallback();
    }

    bench_support::reportFrameFraction (state);
}

BENCHMARK (BM_GoniometerTick)
    ->Unit (benchmark::kMillisecond)
    ->MinTime (0.2)
    ->Repetitions (10)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
} // namespace
