// The delay on one 512-sample stereo block of noise at 44.1 kHz (11.61 ms)
// through its block loop, with both taps' filters swept by their LFOs and
// feeding back; and its editor's paint.
#include "core/BenchProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "support/Budget.h"
#include "ui/PaintBench.h"
#include "ui/look/StyleSheet.h"

#include <memory>

namespace
{
constexpr double delayBenchRate = 44100.0;
constexpr int delayBenchBlock = 512;

void delayBenchFill (juce::AudioBuffer<float>& block, juce::Random& random)
{
    // Two channels are written whatever the block holds, so callers must pass at least a stereo
    // buffer. Samples lie between -0.25 and 0.25.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
}

// Both taps audible, 50 % feedback, their LFOs sweeping the filters at full depth.
void delayBenchSetUp (DelayProcessor& delay)
{
    using P = DelayProcessor;

    for (int t = 0; t < P::numTaps; ++t)
    {
        // Gain, feedback and LFO rate are given in the parameters' own units; the LFO amount is
        // given as a normalised 1.0, the top of its range.
        delay.getParameterById (P::tapIndex (t, P::tapGain))->setPlainValue (-6.0f);
        delay.getParameterById (P::tapIndex (t, P::tapFeedback))->setPlainValue (50.0f);
        delay.getParameterById (P::tapIndex (t, P::tapLfoFreq))->setPlainValue (0.25f);
        delay.getParameterById (P::tapIndex (t, P::tapLfoAmount))->setNormalisedValue (1.0f, false, 0.0);
    }
}

void BM_DelaySweepingWithFeedback (benchmark::State& state)
{
    // The processor keeps only a pointer to the play head, so the head is declared first and
    // outlives it.
    bench_support::HostPlayHead head;
    DelayProcessor delay;
    delayBenchSetUp (delay);
    delay.setPlayHead (&head);
    delay.prepareToPlay (delayBenchRate, delayBenchBlock);

    juce::AudioBuffer<float> block (2, delayBenchBlock);
    juce::Random random (1);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        state.PauseTiming();
        // processBlock works in place, so without fresh noise each iteration the delay would be
        // fed its own last output. The refill is paused out of the timing.
        delayBenchFill (block, random);
        state.ResumeTiming();

        delay.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (delayBenchBlock, delayBenchRate));
}

// The whole editor, after the delay has run for a while.
void BM_DelayUIPaint (benchmark::State& state)
{
    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    // The current default look is remembered before the switch, because the sheet is a local
    // object and must not stay the default after this function returns.
    StyleSheet sheet;
    juce::LookAndFeel::setDefaultLookAndFeel (&sheet);

    {
        // The inner scope destroys the editor and then the processor while the sheet is still
        // alive and still the default look.
        bench_support::HostPlayHead head;
        DelayProcessor delay;
        delayBenchSetUp (delay);
        delay.setPlayHead (&head);
        delay.prepareToPlay (delayBenchRate, delayBenchBlock);
        juce::AudioBuffer<float> block (2, delayBenchBlock);
        juce::Random random (3);
        juce::MidiBuffer midi;

        // 40 blocks of 512 samples are 20480 samples, about 0.46 s of audio, processed before the
        // editor exists and outside the measurement.
        for (int i = 0; i < 40; ++i)
        {
            delayBenchFill (block, random);
            delay.processBlock (block, midi);
        }

        // The caller of createUI owns the editor. Being declared last, it is destroyed before the
        // processor that made it.
        std::unique_ptr<juce::Component> ui (delay.createUI());
        bench_support::paintComponent (state, *ui);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (previous);
}
BENCHMARK (BM_DelayUIPaint)->Unit (benchmark::kMillisecond);

// The p99 is taken over the 30 repetitions, one value from each, so it shows the spread between
// runs and not the slowest single blocks.
BENCHMARK (BM_DelaySweepingWithFeedback)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);
} // namespace
