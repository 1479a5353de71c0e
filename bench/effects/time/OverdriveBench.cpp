// The overdrive against the block budget (512 samples at 44.1 kHz = 11.61 ms):
// one harmonic stage of order 5 beside juce::dsp::Oversampling (8 times,
// polyphase IIR) with the same polynomial as a waveshaper, and the whole
// effect with all four "Dist" at 100 %. Then the scope's paint against a
// 60 fps frame. Run the view under xvfb-run.
#include "core/BenchProcessor.h"
#include "support/Budget.h"
#include "ui/PaintBench.h"

#include "effects/time/HarmonicGenerator.h"
#include "effects/time/OverdriveProcessor.h"
#include "effects/time/OverdriveUI.h"
#include "ui/look/StyleSheet.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr double overdriveBenchRate = 44100.0;
constexpr int overdriveBenchBlock = 512;

// Noise between about -0.6 and 0.6 on each channel the block has. The three audio benchmarks below
// each start their generator from seed 1, so they are fed the same sequence of samples.
void overdriveBenchNoise (juce::AudioBuffer<float>& block, juce::Random& random)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, random.nextFloat() * 1.2f - 0.6f);
}

// One stage on its own, with no processor, play head or parameters around it, which makes it
// directly comparable with the oversampled reference that follows.
void BM_HarmonicStageOrder5 (benchmark::State& state)
{
    HarmonicGenerator stage;
    stage.setOrder (5);
    juce::AudioBuffer<float> block (2, overdriveBenchBlock);
    juce::Random random (1);

    for (auto _ : state)
    {
        state.PauseTiming();
        // The stage shapes the block in place; without new noise it would go on shaping its own
        // output, and the signal would differ from one iteration to the next.
        overdriveBenchNoise (block, random);
        state.ResumeTiming();

        stage.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (overdriveBenchBlock, overdriveBenchRate));
}
BENCHMARK (BM_HarmonicStageOrder5)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);

// The framework's way to the same shaping: 8 times oversampled, T5 without its linear term.
void BM_JuceOversampledWaveshaper (benchmark::State& state)
{
    // The second argument is the number of doubling stages, not the factor: 3 stages give 2^3 = 8
    // times, so 512 samples become 4096 per channel.
    juce::dsp::Oversampling<float> oversampling (2, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR);
    // Allocates the internal buffers for the largest block, which must happen before the first
    // processSamplesUp.
    oversampling.initProcessing (overdriveBenchBlock);
    juce::AudioBuffer<float> block (2, overdriveBenchBlock);
    juce::Random random (1);

    for (auto _ : state)
    {
        state.PauseTiming();
        overdriveBenchNoise (block, random);
        state.ResumeTiming();

        // A view onto the block's own samples, not a copy, so processSamplesDown writes its result
        // straight back into the buffer.
        juce::dsp::AudioBlock<float> audio (block);
        // The returned block refers to the oversampler's internal buffer. It has to be shaped in
        // place, because processSamplesDown reads from that same buffer.
        auto up = oversampling.processSamplesUp (audio);

        for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
        {
            auto* d = up.getChannelPointer (ch);

            for (size_t i = 0; i < up.getNumSamples(); ++i)
            {
                const float x = d[i], x3 = x * x * x;
                // T5 is 16x^5 - 20x^3 + 5x, and the 5x is left out here. For x = 0.5, x3 is 0.125
                // and the result is 0.5 - 2.5 = -2.
                d[i] = 16.0f * x3 * x * x - 20.0f * x3;
            }
        }

        oversampling.processSamplesDown (audio);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (overdriveBenchBlock, overdriveBenchRate));
}
BENCHMARK (BM_JuceOversampledWaveshaper)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);

void BM_OverdriveAllDistAt100 (benchmark::State& state)
{
    bench_support::HostPlayHead head;
    OverdriveProcessor od;
    od.setPlayHead (&head);
    od.prepareToPlay (overdriveBenchRate, overdriveBenchBlock);
    od.param (OverdriveProcessor::enabledIndex).setPlainValue (1.0f);

    // Relies on the four "Dist" indices being consecutive from B to E.
    for (int i = OverdriveProcessor::distBIndex; i <= OverdriveProcessor::distEIndex; ++i)
        od.param (i).setPlainValue (100.0f);

    juce::AudioBuffer<float> block (2, overdriveBenchBlock);
    juce::Random random (1);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        state.PauseTiming();
        overdriveBenchNoise (block, random);
        // The editor would drain the scope; nobody does here.
        std::array<float, 64> drained;
        // Reads up to 64 values at a time until the ring is empty, within the pause so that
        // draining costs the effect nothing.
        while (od.scopeFifo.read (drained.data(), (int) drained.size()) > 0) {}
        state.ResumeTiming();

        od.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (overdriveBenchBlock, overdriveBenchRate));
}
BENCHMARK (BM_OverdriveAllDistAt100)
    ->MinTime (0.05)
    ->Repetitions (30)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", bench_support::p99);

//==============================================================================
struct OverdriveBenchLook
{
    OverdriveBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    ~OverdriveBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    // Has to be read before the constructor's body installs the sheet; as a member initialiser it
    // is.
    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
};

// One frame of the scope with a full ring of fresh values: read, trail fade and move, stroke, blit.
void BM_AmpOscScopePaint (benchmark::State& state)
{
    // Declared first so that the sheet outlives the scope and its parent.
    OverdriveBenchLook look;
    // This processor is never prepared and runs no audio; the loop writes the scope's values into
    // its ring directly.
    OverdriveProcessor od;
    juce::Component parent;
    AmpOscScope scope (&od);
    parent.setSize (400, 200);
    parent.addAndMakeVisible (scope);
    scope.setSize (280, 120);

    // A software image keeps the drawing on JUCE's own CPU renderer. It has the scope's size and
    // is cleared only once, so later frames are drawn over earlier ones.
    juce::Image image (juce::Image::ARGB, scope.getWidth(), scope.getHeight(), true, juce::SoftwareImageType());
    juce::Random random (1);
    std::array<float, 30> values; // 50 ms of scope values at 44.1 kHz, one in ten

    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& v : values)
            v = random.nextFloat() - 0.5f;
        // Written before the timing resumes, so each timed paint finds new values while the cost
        // of producing them stays out.
        od.scopeFifo.write (values.data(), (int) values.size());
        state.ResumeTiming();

        juce::Graphics g (image);
        // Paints the scope and its children directly into the image, without going through the
        // parent or a window.
        scope.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }

    // Measured against a display frame, unlike the audio benchmarks above, which use the block's
    // duration.
    bench_support::reportFrameFraction (state);
}
BENCHMARK (BM_AmpOscScopePaint)->Unit (benchmark::kMillisecond);
} // namespace
