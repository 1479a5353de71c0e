// The bit crusher with free noise, the reverb and the pitch shifter, each on
// one 512-sample stereo block of noise at 44.1 kHz (11.61 ms) through its
// block loop, and the bare framework room for comparison with the reverb.
#include "core/BenchProcessor.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "effects/time/Vocoder.h"
#include "support/Budget.h"
#include "ui/PaintBench.h"
#include "ui/look/StyleSheet.h"

#include <memory>

namespace
{
constexpr double timeBenchRate = 44100.0;
constexpr int timeBenchBlock = 512;

// Fills the first two channels with noise between -0.25 and 0.25, so the buffer must be at least
// stereo.
void timeBenchFill (juce::AudioBuffer<float>& block, juce::Random& random)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
}

// The common loop for the effects under test. Callers set the parameters first, since the effect
// is prepared in here. The effect keeps only a pointer to the local play head, so it must not
// process further blocks after this returns unless it is given another one.
void timeBenchRun (benchmark::State& state, InternalPlugin& effect)
{
    bench_support::HostPlayHead head;
    effect.setPlayHead (&head);
    effect.prepareToPlay (timeBenchRate, timeBenchBlock);

    juce::AudioBuffer<float> block (2, timeBenchBlock);
    juce::Random random (1);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        state.PauseTiming();
        // The effects work in place, so each iteration needs new input; the pause keeps the noise
        // generator out of the result.
        timeBenchFill (block, random);
        state.ResumeTiming();

        effect.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (timeBenchBlock, timeBenchRate));
}

// "Noise Mode" 0 at -30 dB: a Gaussian table and the noise filter every block.
void BM_BitCrusherFreeNoise (benchmark::State& state)
{
    BitCrusherProcessor crusher;
    crusher.getParameterById (BitCrusherProcessor::noiseModeIndex)->setPlainValue (0.0f);
    crusher.getParameterById (BitCrusherProcessor::noiseIndex)->setPlainValue (-30.0f);
    timeBenchRun (state, crusher);
}

// Read this beside BM_FrameworkReverbAlone, which gets the same seeded noise at the same rate and
// block size.
void BM_Reverb (benchmark::State& state)
{
    ReverbProcessor reverb;
    reverb.getParameterById (ReverbProcessor::sizeIndex)->setPlainValue (50.0f);
    reverb.getParameterById (ReverbProcessor::preDelayIndex)->setPlainValue (100.0f);
    timeBenchRun (state, reverb);
}

// N = 512: four hops a block, each two transforms and the bins' trigonometry.
void BM_VocoderShifting (benchmark::State& state)
{
    Vocoder vocoder;
    vocoder.getParameterById (Vocoder::pitchShiftIndex)->setPlainValue (7.0f);
    timeBenchRun (state, vocoder);
}

// Calls juce::Reverb directly, with no play head, MIDI buffer or plugin wrapper, so it cannot go
// through timeBenchRun and repeats the loop. The room keeps its default parameters; the size and
// pre-delay set in BM_Reverb are not mirrored here.
void BM_FrameworkReverbAlone (benchmark::State& state)
{
    juce::Reverb room;
    // Sizes the reverb's comb and all-pass delay lines for this rate, so it belongs before the
    // first processStereo.
    room.setSampleRate (timeBenchRate);
    juce::AudioBuffer<float> block (2, timeBenchBlock);
    juce::Random random (1);

    for (auto _ : state)
    {
        state.PauseTiming();
        timeBenchFill (block, random);
        state.ResumeTiming();

        // Processes both channels in place, like the effects' processBlock, so the two reverb
        // figures cover the same kind of work.
        room.processStereo (block.getWritePointer (0), block.getWritePointer (1), timeBenchBlock);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (timeBenchBlock, timeBenchRate));
}

// The whole editor, after the crusher has fed its scope for a while.
void BM_BitCrusherUIPaint (benchmark::State& state)
{
    // Taken before the sheet is installed, so that the last line can put the earlier look back
    // before the sheet is destroyed.
    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
    juce::LookAndFeel::setDefaultLookAndFeel (&sheet);

    {
        // The inner scope makes the editor and the crusher go away while the sheet is still the
        // default look.
        bench_support::HostPlayHead head;
        BitCrusherProcessor crusher;
        crusher.setPlayHead (&head);
        crusher.prepareToPlay (timeBenchRate, timeBenchBlock);
        juce::AudioBuffer<float> block (2, timeBenchBlock);
        juce::Random random (3);
        juce::MidiBuffer midi;

        // 40 blocks are 20480 samples, about 0.46 s of audio, all processed before the timing
        // starts.
        for (int i = 0; i < 40; ++i)
        {
            timeBenchFill (block, random);
            crusher.processBlock (block, midi);
        }

        // The editor is owned here and declared last, so it is destroyed before the crusher it was
        // created from.
        std::unique_ptr<juce::Component> ui (crusher.createUI());
        bench_support::paintComponent (state, *ui);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (previous);
}
BENCHMARK (BM_BitCrusherUIPaint)->Unit (benchmark::kMillisecond);

// Gives the audio benchmarks identical statistics, so their figures can be compared: 30
// repetitions of at least 0.05 s each, about 1.5 s of timed work per benchmark. BENCHMARK expands
// to a static declaration, so use the macro at namespace scope; the semicolon comes from the place
// of use.
#define TIME_EFFECT_BENCH(fn) \
    BENCHMARK (fn)->MinTime (0.05)->Repetitions (30)->ReportAggregatesOnly (true)->ComputeStatistics ("p99", bench_support::p99)

TIME_EFFECT_BENCH (BM_BitCrusherFreeNoise);
TIME_EFFECT_BENCH (BM_Reverb);
TIME_EFFECT_BENCH (BM_VocoderShifting);
TIME_EFFECT_BENCH (BM_FrameworkReverbAlone);
} // namespace
