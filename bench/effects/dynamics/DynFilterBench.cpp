// The dynamic filter and the parametric equaliser on 512-sample stereo blocks
// at 44.1 kHz (11.61 ms) with their designs kept in transition, the audio
// thread's worst block while designs are switched, restored and moved, and their views' paints with the curve rebuilt (against 16.7 ms).
#include "core/BenchProcessor.h"
#include "effects/dynamics/DynAutoFilterUI.h"
#include "effects/dynamics/ParaEQControls.h"
#include "effects/dynamics/filterdesign/FilterCatalogue.h"
#include "support/Budget.h"
#include "ui/PaintBench.h"
#include "ui/look/StyleSheet.h"

#include <atomic>
#include <memory>
#include <thread>

namespace
{
constexpr double dynBenchRate = 44100.0;
constexpr int dynBenchBlock = 512;

void dynBenchNoise (juce::AudioBuffer<float>& block, juce::Random& random)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
}

// Argument: the family; its first listed type after the pass filters where it
// has one (RBJ band pass 2, the ordered families' band pass, Custom two-pole).
// "Fc" moves before every block, so the design glides through all of it.
void BM_DynFilterFcMovingEveryBlock (benchmark::State& state)
{
    const int family = (int) state.range (0);
    const int type = family == 8 ? 1 : 4;
    bench_support::HostPlayHead head;
    DynFilterProcessor filter;
    filter.installDesign (family, type);
    filter.setPlayHead (&head);
    filter.prepareToPlay (dynBenchRate, dynBenchBlock);

    juce::AudioBuffer<float> block (2, dynBenchBlock);
    juce::Random random (1);
    juce::MidiBuffer midi;
    bool up = false;

    for (auto _ : state)
    {
        state.PauseTiming();
        dynBenchNoise (block, random);
        state.ResumeTiming();

        up = ! up;
        filter.getOwnParameter (DynFilterProcessor::freqIndex)->setNormalisedValue (up ? 0.4f : 0.6f, false, 0.0);
        filter.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (dynBenchBlock, dynBenchRate));
}

// Argument: 0 static, 1 with every band's "Fc" moving before every block.
void BM_ParametricEQBands (benchmark::State& state)
{
    const bool moving = state.range (0) != 0;
    bench_support::HostPlayHead head;
    ParametricEQProcessor eq;
    eq.setPlayHead (&head);
    eq.prepareToPlay (dynBenchRate, dynBenchBlock);

    juce::AudioBuffer<float> block (2, dynBenchBlock);
    juce::Random random (1);
    juce::MidiBuffer midi;
    bool up = false;

    for (auto _ : state)
    {
        state.PauseTiming();
        dynBenchNoise (block, random);
        state.ResumeTiming();

        if (moving)
        {
            up = ! up;

            for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
                eq.getBand (b).getOwnParameter (DynFilterProcessor::freqIndex)->setNormalisedValue (up ? 0.3f : 0.5f, false, 0.0);
        }

        eq.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (dynBenchBlock, dynBenchRate));
}

// A static band against a plain biquad over the same 512-sample stereo block,
// nothing moving. Argument: 0 the reference, a juce::dsp::IIR::Filter per
// channel (a 1 kHz band pass); 1 the Dynamic Filter (its default RBJ band
// pass, one section); 2 the Parametric EQ, whose four bands' total is reported
// per band as "per_band" (seconds); 3 the same band pass as a hand biquad in
// float (transposed direct form II), the plainest band there is.
void BM_StaticBand (benchmark::State& state)
{
    const int which = (int) state.range (0);
    bench_support::HostPlayHead head;
    DynFilterProcessor filter;
    ParametricEQProcessor eq;
    juce::dsp::IIR::Filter<float> reference[2];
    float handState[2][2] {};

    for (auto& r : reference)
        r.coefficients = juce::dsp::IIR::Coefficients<float>::makeBandPass (dynBenchRate, 1000.0);

    for (InternalPlugin* p : { (InternalPlugin*) &filter, (InternalPlugin*) &eq })
    {
        p->setPlayHead (&head);
        p->prepareToPlay (dynBenchRate, dynBenchBlock);
    }

    // Fresh noise each block, copied in rather than made with the timer paused:
    // pausing costs more than the reference's whole block.
    constexpr int noiseBlocks = 64;
    juce::AudioBuffer<float> noise (2, dynBenchBlock * noiseBlocks), block (2, dynBenchBlock);
    juce::Random random (1);
    dynBenchNoise (noise, random);
    juce::MidiBuffer midi;
    int k = 0;

    for (auto _ : state)
    {
        const int from = dynBenchBlock * (k++ % noiseBlocks);

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise, ch, from, dynBenchBlock);

        if (which == 0)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                auto* x = block.getWritePointer (ch);

                for (int i = 0; i < dynBenchBlock; ++i)
                    x[i] = reference[ch].processSample (x[i]);
            }
        }
        else if (which == 1)
        {
            filter.processBlock (block, midi);
        }
        else if (which == 3)
        {
            const auto* c = reference[0].coefficients->getRawCoefficients(); // b0 b1 b2 a1 a2, a0 = 1

            for (int ch = 0; ch < 2; ++ch)
            {
                auto* x = block.getWritePointer (ch);
                float s1 = handState[ch][0], s2 = handState[ch][1];

                for (int i = 0; i < dynBenchBlock; ++i)
                {
                    const float in = x[i];
                    const float out = c[0] * in + s1;
                    s1 = c[1] * in - c[3] * out + s2;
                    s2 = c[2] * in - c[4] * out;
                    x[i] = out;
                }

                handState[ch][0] = s1;
                handState[ch][1] = s2;
            }
        }
        else
        {
            eq.processBlock (block, midi);
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    if (which == 2)
        state.counters["per_band"] = benchmark::Counter ((double) ParametricEQProcessor::numBands,
                                                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The audio thread's longest block while this (message) thread switches
// designs and restores a saved one in turn and another thread moves "Fc" as a
// host does, a switch or restore every millisecond; argument 0 measures the
// same blocks with nothing else going on. Against a 128-sample block at 48 kHz.
void BM_DynFilterWorstBlockWhileSwitching (benchmark::State& state)
{
    constexpr int blockSize = 128;
    constexpr double rate = 48000.0;
    const bool busy = state.range (0) != 0;
    bench_support::HostPlayHead head;
    DynFilterProcessor filter;
    filter.setPlayHead (&head);
    filter.prepareToPlay (rate, blockSize);

    filter.installDesign (3, 5);
    juce::ValueTree saved ("Saved");
    filter.saveExtraState (saved);

    std::atomic<bool> running { true };
    std::atomic<double> worstSeconds { 0.0 };

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> block (2, blockSize);
                           juce::Random random (2);
                           juce::MidiBuffer midi;

                           while (running)
                           {
                               dynBenchNoise (block, random);
                               const auto start = juce::Time::getHighResolutionTicks();
                               filter.processBlock (block, midi);
                               const double seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);

                               if (seconds > worstSeconds)
                                   worstSeconds = seconds;
                           }
                       });

    std::thread mover ([&]
                       {
                           juce::Random random (3);

                           while (running && busy)
                           {
                               filter.getOwnParameter (DynFilterProcessor::freqIndex)->setNormalisedValue (random.nextFloat(), false, 0.0);
                               filter.applyParameter (DynFilterProcessor::freqIndex);
                               std::this_thread::yield();
                           }
                       });

    int k = 0;

    for (auto _ : state)
    {
        // Both cases run as long, so the machine's noise has as many chances.
        juce::Thread::sleep (1);

        if (! busy)
            continue;

        if (++k % 2 == 0)
        {
            filter.loadExtraState (saved);
        }
        else
        {
            const int family = 1 + k % 8;
            const auto types = Dsp::Catalogue::typeItems (family);
            filter.installDesign (family, types.begin()[k % types.size()].id);
        }
    }

    running = false;
    audio.join();
    mover.join();

    state.counters["worst_ms"] = worstSeconds * 1000.0;
    state.counters["of_128_block"] = worstSeconds / bench_support::blockBudgetSeconds (blockSize, rate);
}

// The display at 290 x 200 on a Chebyshev I band stop, curve rebuilt each paint.
void BM_DynFilterDisplayPaint (benchmark::State& state)
{
    auto sheet = std::make_unique<StyleSheet>();
    DynFilterProcessor filter;
    filter.installDesign (3, 5);
    DynFilterDisplay display (&filter);
    display.setLookAndFeel (sheet.get());
    display.stopTimer();
    display.setBounds (0, 0, 290, 200);
    display.xParameter = filter.getParameterById (1);
    display.yParameter = filter.getParameterById (3);

    bench_support::paintRepeatedly (state, display.getWidth(), display.getHeight(), [&] (juce::Graphics& g)
                                    {
                                        display.rebuildCurve();
                                        display.paintEntireComponent (g, true);
                                    });
    display.setLookAndFeel (nullptr);
}

// The graph at 200 x 185 with all four bands enabled, curve rebuilt each paint.
void BM_ParaFreqGraphPaint (benchmark::State& state)
{
    auto sheet = std::make_unique<StyleSheet>();
    ParametricEQProcessor eq;
    ParaFreqGraph graph (&eq);
    graph.setLookAndFeel (sheet.get());
    graph.stopTimer();
    graph.setBounds (0, 0, 200, 185);

    bench_support::paintRepeatedly (state, graph.getWidth(), graph.getHeight(), [&] (juce::Graphics& g)
                                    {
                                        graph.rebuildCurve();
                                        graph.paintEntireComponent (g, true);
                                    });
    graph.setLookAndFeel (nullptr);
}
} // namespace

BENCHMARK (BM_DynFilterFcMovingEveryBlock)
    ->ArgName ("family")
    ->DenseRange (1, 8)
    ->MinTime (0.05)
    ->Repetitions (20)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
BENCHMARK (BM_ParametricEQBands)
    ->ArgName ("moving")
    ->Arg (0)
    ->Arg (1)
    ->MinTime (0.05)
    ->Repetitions (20)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
BENCHMARK (BM_StaticBand)
    ->ArgName ("case")
    ->Arg (0)
    ->Arg (1)
    ->Arg (2)
    ->Arg (3)
    ->Unit (benchmark::kMicrosecond)
    ->MinTime (0.05)
    ->Repetitions (9)
    ->ReportAggregatesOnly (true);
BENCHMARK (BM_DynFilterWorstBlockWhileSwitching)->ArgName ("busy")->Arg (1)->Arg (0)->Iterations (1000);
BENCHMARK (BM_DynFilterDisplayPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ParaFreqGraphPaint)->Unit (benchmark::kMillisecond);
