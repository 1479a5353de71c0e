// The auto filter and the LFO on stereo 512-sample blocks at 44.1 kHz (11.61 ms)
// through the block loop, with two references for the sweep: JUCE's
// state-variable TPT filter following the cut-off every sample, and a JUCE
// IIR biquad given new coefficients once per block. Then the paints of the
// chart, the auto filter's editor and the LFO's editor against a 60 fps frame
// (run under xvfb-run).
#include "core/BenchProcessor.h"
#include "support/Budget.h"
#include "ui/PaintBench.h"

#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/dynamics/AutoFilterUI.h"
#include "effects/dynamics/BrickWallChart.h"
#include "effects/modulation/LFOUI.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "ui/look/StyleSheet.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace
{
constexpr double autoFilterBenchRate = 44100.0;
constexpr int autoFilterBenchBlock = 512;

void autoFilterBenchNoise (juce::AudioBuffer<float>& block, juce::Random& random)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
}

// The sweep's cut-off at sample i: 1 Hz, 0.3 of the mel range either side of its middle.
float autoFilterBenchCutoff (double i)
{
    const auto lfo = std::sin (juce::MathConstants<double>::twoPi * i / autoFilterBenchRate);
    return AutoFilterProcessor::proportionToFrequency ((float) (0.5 + 0.3 * lfo));
}

// Argument: "LFO %" (0: static; 100: the cut-off moves every block and the
// design glides, redesigning every sample).
void BM_AutoFilter (benchmark::State& state)
{
    bench_support::HostPlayHead head;
    AutoFilterProcessor filter;
    filter.setPlayHead (&head);
    filter.prepareToPlay (autoFilterBenchRate, autoFilterBenchBlock);
    filter.getParameterById (AutoFilterProcessor::lfoAmpIndex)->setPlainValue ((float) state.range (0));
    filter.freqParam->setPlainValue (AutoFilterProcessor::proportionToFrequency (0.5f));

    juce::AudioBuffer<float> block (2, autoFilterBenchBlock);
    juce::Random random (1);
    juce::MidiBuffer midi;

    for (int i = 0; i < 200; ++i) // past the first glides
        filter.processBlock (block, midi);

    for (auto _ : state)
    {
        state.PauseTiming();
        autoFilterBenchNoise (block, random);
        state.ResumeTiming();

        filter.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (autoFilterBenchBlock, autoFilterBenchRate));
}

// The same sweep through JUCE's TPT state-variable low-pass, its cut-off set every sample.
void BM_AutoFilterSweepReferenceTPT (benchmark::State& state)
{
    juce::dsp::StateVariableTPTFilter<float> svf;
    svf.prepare ({ autoFilterBenchRate, (juce::uint32) autoFilterBenchBlock, 2 });
    svf.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    svf.setResonance (0.8642f);

    juce::AudioBuffer<float> block (2, autoFilterBenchBlock);
    juce::Random random (1);
    double t = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        autoFilterBenchNoise (block, random);
        state.ResumeTiming();

        for (int i = 0; i < autoFilterBenchBlock; ++i)
        {
            svf.setCutoffFrequency (autoFilterBenchCutoff (t + i));

            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, svf.processSample (ch, block.getSample (ch, i)));
        }

        t += autoFilterBenchBlock;
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (autoFilterBenchBlock, autoFilterBenchRate));
}

// The same sweep through a JUCE IIR low-pass given new coefficients once per block.
void BM_AutoFilterSweepReferenceIIR (benchmark::State& state)
{
    juce::dsp::IIR::Filter<float> left, right;
    const juce::dsp::ProcessSpec spec { autoFilterBenchRate, (juce::uint32) autoFilterBenchBlock, 1 };
    left.prepare (spec);
    right.prepare (spec);

    juce::AudioBuffer<float> block (2, autoFilterBenchBlock);
    juce::Random random (1);
    double t = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        autoFilterBenchNoise (block, random);
        state.ResumeTiming();

        const auto coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (autoFilterBenchRate, autoFilterBenchCutoff (t), 0.8642f);
        *left.coefficients = juce::dsp::IIR::Coefficients<float> (coefficients);
        *right.coefficients = juce::dsp::IIR::Coefficients<float> (coefficients);

        juce::dsp::AudioBlock<float> audio (block);
        auto l = audio.getSingleChannelBlock (0);
        auto r = audio.getSingleChannelBlock (1);
        left.process (juce::dsp::ProcessContextReplacing<float> (l));
        right.process (juce::dsp::ProcessContextReplacing<float> (r));

        t += autoFilterBenchBlock;
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (autoFilterBenchBlock, autoFilterBenchRate));
}

// The LFO as an effect: its block replaced by the generator's output.
void BM_LfoProcess (benchmark::State& state)
{
    bench_support::HostPlayHead head;
    WaveGenProcessor lfo;
    lfo.setPlayHead (&head);
    lfo.prepareToPlay (autoFilterBenchRate, autoFilterBenchBlock);
    lfo.generator.setWaveType ((int) state.range (0));

    juce::AudioBuffer<float> block (2, autoFilterBenchBlock);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        lfo.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (autoFilterBenchBlock, autoFilterBenchRate));
}

// A member's control-rate read, once per 64-sample block (1.451 ms).
void BM_LfoValuePer64 (benchmark::State& state)
{
    bench_support::HostPlayHead head;
    WaveGenProcessor lfo;
    lfo.setPlayHead (&head);
    lfo.prepareToPlay (autoFilterBenchRate, 64);
    float sum = 0.0f;

    for (auto _ : state)
        sum += lfo.getLfoValue (64);

    benchmark::DoNotOptimize (sum);
    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (64, autoFilterBenchRate));
}

BENCHMARK (BM_AutoFilter)->ArgName ("lfo_percent")->Arg (0)->Arg (100)->MinTime (0.05)->Repetitions (30)
    ->ReportAggregatesOnly (true)->ComputeStatistics ("p99", bench_support::p99);
BENCHMARK (BM_AutoFilterSweepReferenceTPT)->MinTime (0.05)->Repetitions (30)->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
BENCHMARK (BM_AutoFilterSweepReferenceIIR)->MinTime (0.05)->Repetitions (30)->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
BENCHMARK (BM_LfoProcess)->ArgName ("wave")->Arg (0)->Arg (4)->MinTime (0.05)->Repetitions (30)
    ->ReportAggregatesOnly (true)->ComputeStatistics ("p99", bench_support::p99);
BENCHMARK (BM_LfoValuePer64)->MinTime (0.05)->Repetitions (30)->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);

//==============================================================================
struct AutoFilterBenchLook
{
    AutoFilterBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    ~AutoFilterBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
};

// A filter that has run a while, so the curve, the spectrum and the trace have something to show.
struct AutoFilterBenchStage
{
    AutoFilterBenchStage()
    {
        filter.setPlayHead (&head);
        filter.prepareToPlay (autoFilterBenchRate, autoFilterBenchBlock);
        juce::AudioBuffer<float> block (2, autoFilterBenchBlock);
        juce::Random random (3);
        juce::MidiBuffer midi;

        for (int i = 0; i < 40; ++i)
        {
            autoFilterBenchNoise (block, random);
            filter.processBlock (block, midi);
        }
    }

    bench_support::HostPlayHead head;
    AutoFilterProcessor filter;
};

// The response chart at its editor size: 307 response points.
void BM_BrickWallChartPaint (benchmark::State& state)
{
    AutoFilterBenchLook look;
    AutoFilterBenchStage stage;
    BrickWallChart chart (&stage.filter);
    chart.setSize (313, 297);
    chart.stopTimer();
    bench_support::paintRepeatedly (state, 313, 297, [&] (juce::Graphics& g) { chart.paint (g); });
}
BENCHMARK (BM_BrickWallChartPaint)->Unit (benchmark::kMillisecond);

void BM_AutoFilterUIPaint (benchmark::State& state)
{
    AutoFilterBenchLook look;
    AutoFilterBenchStage stage;
    std::unique_ptr<juce::Component> ui (stage.filter.createUI());
    bench_support::paintComponent (state, *ui);
}
BENCHMARK (BM_AutoFilterUIPaint)->Unit (benchmark::kMillisecond);

void BM_LFOUIPaint (benchmark::State& state)
{
    AutoFilterBenchLook look;
    bench_support::HostPlayHead head;
    WaveGenProcessor lfo;
    lfo.setPlayHead (&head);
    lfo.prepareToPlay (autoFilterBenchRate, autoFilterBenchBlock);
    LFOUI ui (lfo);
    juce::AudioBuffer<float> block (2, autoFilterBenchBlock);
    juce::MidiBuffer midi;

    // Each paint finds about a timer tick's worth of new trace.
    bench_support::paintRepeatedly (state, ui.getWidth(), ui.getHeight(), [&] (juce::Graphics& g)
                                    {
                                        for (int i = 0; i < 4; ++i)
                                            lfo.processBlock (block, midi);

                                        ui.paintEntireComponent (g, true);
                                    });
}
BENCHMARK (BM_LFOUIPaint)->Unit (benchmark::kMillisecond);
} // namespace
