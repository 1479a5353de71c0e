// The tremolo (square wave at full depth), the chance gate (every step firing),
// the envelope follower (crossing its threshold) and the wobble modulator
// (its filter sweeping) and the ring modulator (all three effects on) on stereo 512-sample
// blocks of noise at 44.1 kHz (11.61 ms), the shared position moving on by
// each block at 120 BPM. Then the paints of the step view and the envelope
// graph against a 60 fps frame (run under xvfb-run).
#include "core/BenchProcessor.h"
#include "support/Budget.h"
#include "ui/PaintBench.h"

#include "effects/modulation/EnvFollowerProcessor.h"
#include "effects/modulation/EnvGraph.h"
#include "effects/modulation/GaterProcessor.h"
#include "effects/modulation/RingModProcessor.h"
#include "effects/modulation/TremoloProcessor.h"
#include "effects/modulation/WobblecrankProcessor.h"
#include "effects/time/ChanceSequence.h"
#include "effects/time/ChanceSequenceUI.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include <memory>

namespace
{
constexpr double modulationBenchRate = 44100.0;
constexpr int modulationBenchBlock = 512;

struct ModulationBenchRun
{
    explicit ModulationBenchRun (InternalPlugin& e) : effect (e)
    {
        shared->sampleRate = modulationBenchRate;
        effect.setPlayHead (&head);
        effect.prepareToPlay (modulationBenchRate, modulationBenchBlock);
    }

    void moveOn (float gain)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (120.0);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        p.setPpqPosition (ppq);
        p.setIsPlaying (true);
        shared->playHead.setPosition (p);
        ppq += modulationBenchBlock * 2.0 / modulationBenchRate;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < modulationBenchBlock; ++i)
                block.setSample (ch, i, gain * (random.nextFloat() * 0.5f - 0.25f));
    }

    void run (benchmark::State& state, bool alternateLevels)
    {
        for (int i = 0; i < 50; ++i)
        {
            moveOn (1.0f);
            effect.processBlock (block, midi);
        }

        int n = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            moveOn (alternateLevels && (++n / 8) % 2 == 0 ? 0.001f : 1.0f);
            state.ResumeTiming();

            effect.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (modulationBenchBlock, modulationBenchRate));
    }

    InternalPlugin& effect;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    bench_support::HostPlayHead head;
    juce::AudioBuffer<float> block { 2, modulationBenchBlock };
    juce::MidiBuffer midi;
    juce::Random random { 1 };
    double ppq = 0.0;
};

void BM_TremoloSquare (benchmark::State& state)
{
    TremoloProcessor tremolo;
    tremolo.lfo.generator.setWaveType (WaveGenerator::square);
    tremolo.getParameterById (TremoloProcessor::depthIndex)->setPlainValue (100.0f);
    ModulationBenchRun (tremolo).run (state, false);
}

void BM_ChanceGate (benchmark::State& state)
{
    GaterProcessor gate;

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        gate.chance.setProbability (i, 1.0f);

    ModulationBenchRun (gate).run (state, false);
}

void BM_EnvelopeFollower (benchmark::State& state)
{
    EnvFollowerProcessor follower;
    ModulationBenchRun (follower).run (state, true);
}

// The follower crossing its threshold every eight blocks, the envelope moving
// the cut-off (and the filter's LFO sweeping at full depth).
void BM_Wobblecrank (benchmark::State& state)
{
    WobblecrankProcessor wobble;
    wobble.getParameterById (WobblecrankProcessor::lfoAmpIndex)->setPlainValue (100.0f);
    wobble.getParameterById (WobblecrankProcessor::attackIndex)->setPlainValue (20.0f);
    wobble.getParameterById (WobblecrankProcessor::releaseIndex)->setPlainValue (50.0f);
    ModulationBenchRun (wobble).run (state, true);
}

// The carrier at 1/128 measure with the flanger, the chorus and the filter all on.
void BM_RingModAllOn (benchmark::State& state)
{
    RingModProcessor ring;
    ring.getParameterById (RingModProcessor::freqIndex)->setPlainValue (1.0f / 128.0f);

    for (int i : { (int) RingModProcessor::flangerEnableIndex, (int) RingModProcessor::chorusEnableIndex,
                   (int) RingModProcessor::filterEnableIndex })
        ring.getParameterById (i)->setPlainValue (1.0f);

    ModulationBenchRun (ring).run (state, false);
}

void BM_ChanceSequenceUIPaint (benchmark::State& state)
{
    MySharedData::ensureStyleSheet();
    ChanceSequence sequence (1);

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        sequence.setProbability (i, (float) i / 15.0f);

    ChanceSequenceUI view (&sequence);
    view.setSize (250, 100);
    bench_support::paintComponent (state, view);
}

void BM_EnvGraphPaint (benchmark::State& state)
{
    MySharedData::ensureStyleSheet();
    EnvFollowerProcessor follower;
    EnvGraph graph (follower, follower.getParameterById (EnvFollowerProcessor::thresholdIndex));
    graph.setSize (400, 100);
    juce::Random random (2);

    bench_support::paintRepeatedly (state, 400, 100, [&] (juce::Graphics& g)
                                    {
                                        // A repaint's worth of new blocks (40 ms of 512-sample blocks).
                                        for (int i = 0; i < 4; ++i)
                                        {
                                            const float level = -80.0f * random.nextFloat(), envelope = random.nextFloat();
                                            follower.levelFifo.write (&level, 1);
                                            follower.envelopeFifo.write (&envelope, 1);
                                        }

                                        graph.paintEntireComponent (g, true);
                                    });
}
} // namespace

BENCHMARK (BM_TremoloSquare);
BENCHMARK (BM_ChanceGate);
BENCHMARK (BM_EnvelopeFollower);
BENCHMARK (BM_Wobblecrank);
BENCHMARK (BM_RingModAllOn);
BENCHMARK (BM_ChanceSequenceUIPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EnvGraphPaint)->Unit (benchmark::kMillisecond);
