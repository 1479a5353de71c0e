#include "engine/AnalysisBenchSupport.h"
#include "engine/KettlerunProc.h"
#include "plugin/MySharedData.h"
#include "support/Budget.h"

#include <juce_events/juce_events.h>

namespace
{
// Tempo, meter and rate, the N they give (bar/64 rounded up) and the frame period (bar/128).
struct GeometryCase
{
    double bpm;
    int numerator;
    double sampleRate;
};

const GeometryCase geometryCases[] = {
    { 240.0, 4, 44100.0 }, // N 1024, 7.81 ms
    { 120.0, 4, 44100.0 }, // N 2048, 15.63 ms
    { 120.0, 4, 96000.0 }, // N 4096, 15.63 ms
    { 60.0, 4, 96000.0 },  // N 8192, 31.25 ms
    { 60.0, 4, 192000.0 }, // N 16384, 31.25 ms
};

double framePeriodSeconds (const GeometryCase& c)
{
    return 60.0 / c.bpm * c.numerator / 128.0;
}

// A prepared processor whose analysis thread is stopped, so the benchmark
// drives the frames itself; its input ring holds a bar of noise of rising level.
std::unique_ptr<KettlerunProc> makeAnalysis (const GeometryCase& c)
{
    auto proc = std::make_unique<KettlerunProc>();
    juce::AudioPlayHead::PositionInfo p;
    p.setBpm (c.bpm);
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, 4 });
    p.setPpqPosition (0.0);
    p.setIsPlaying (false);
    proc->sharedData->playHead.setPosition (p);
    proc->prepareToPlay (c.sampleRate, 512);
    waitForRebuild (*proc);
    proc->analysisThread.stop();

    const int bar = proc->getAnalysisBarLength();
    juce::AudioBuffer<float> block (2, 512);
    juce::Random random (7);

    for (int written = 0; written < bar; written += 512)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, (random.nextFloat() - 0.5f) * (float) (1 + (written / 4096) % 5));

        proc->analysisEngine.writeInput (block, bar);
    }

    return proc;
}

// computeFrame and handleOnset of an onset frame matched against six taught
// pads; budget = the frame period.
void BM_AnalyseFrame (benchmark::State& state)
{
    const auto& c = geometryCases[state.range (0)];
    auto proc = makeAnalysis (c);
    const int frameCount = proc->getNumFrames();

    for (int i = 0; i < frameCount - 1; ++i)
        proc->computeFrame (i);

    for (int pad = 0; pad < BeatCorrelator::numPads; ++pad)
    {
        auto* taught = proc->frames[10 + 7 * pad];
        proc->correlator.learnPad (pad, taught);
        proc->correlator.getPad (pad)->magnitudeThreshold = -100.0f;
        proc->correlator.getPad (pad)->varianceThreshold = -100.0f;
    }

    const int index = frameCount / 2;

    for (auto _ : state)
    {
        proc->onsetRun = 0;
        benchmark::DoNotOptimize (proc->computeFrame (index));
        proc->handleOnset (index, true);

        for (int pad = 0; pad < BeatCorrelator::numPads; ++pad)
            proc->correlator.getPad (pad)->sounding = false;
    }

    state.SetLabel ("N=" + std::to_string (proc->analysisEngine.getFFTSize()));
    bench_support::reportBudgetFraction (state, framePeriodSeconds (c));
}

// How long computeFrame holds the frame-ring lock: the audio thread's worst
// wait when it marks a frame. Budget 0.5 ms.
void BM_FrameRingLockHold (benchmark::State& state)
{
    const auto& c = geometryCases[state.range (0)];
    auto proc = makeAnalysis (c);
    const int index = proc->getNumFrames() / 2;
    proc->computeFrame (index - 1);

    for (auto _ : state)
        benchmark::DoNotOptimize (proc->computeFrame (index));

    state.SetLabel ("N=" + std::to_string (proc->analysisEngine.getFFTSize()));
    bench_support::reportBudgetFraction (state, 0.5e-3);
}

// Rebuilds of the ring into 128 new frames. swapOnly times just the part
// that holds the callback lock: the swap, the reset of the positions and the
// clearing of the bar's input.
void timeRebuilds (benchmark::State& state, bool swapOnly, double budgetSeconds)
{
    const auto& c = geometryCases[state.range (0)];
    auto proc = makeAnalysis (c);

    for (auto _ : state)
    {
        state.PauseTiming();
        proc->frames.clear();

        if (swapOnly)
        {
            auto rebuild = proc->analysisThread.buildFrames();
            state.ResumeTiming();
            proc->analysisThread.swapInFrames (rebuild);
            state.PauseTiming();
            rebuild = {};
            state.ResumeTiming();
        }
        else
        {
            state.ResumeTiming();
            proc->analysisThread.rebuildFrames();
        }
    }

    state.SetLabel ("N=" + std::to_string (proc->analysisEngine.getFFTSize()) + " frames="
                    + std::to_string (proc->getNumFrames()));
    bench_support::reportBudgetFraction (state, budgetSeconds);
}

// The whole rebuild on the analysis thread; budget = a 512-sample block at 44.1 kHz.
void BM_RebuildFrames (benchmark::State& state)
{
    timeRebuilds (state, false, bench_support::blockBudgetSeconds (512, 44100.0));
}

// The audio thread's worst wait across a rebuild; budget = a 128-sample block at 48 kHz (2.67 ms).
void BM_RebuildWaitOfTheAudioThread (benchmark::State& state)
{
    timeRebuilds (state, true, bench_support::blockBudgetSeconds (128, 48000.0));
}

// The audio thread's analysis feed of one 512-sample block at 120 bpm, 44.1 kHz.
void BM_AnalysisFeed (benchmark::State& state)
{
    const auto& c = geometryCases[1];
    auto proc = makeAnalysis (c);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::int64 samples = 0;
    juce::AudioPlayHead::PositionInfo p;
    p.setBpm (c.bpm);
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, 4 });
    p.setIsPlaying (true);

    for (auto _ : state)
    {
        p.setPpqPosition ((double) samples / c.sampleRate * c.bpm / 60.0);
        proc->processAnalysisInput (block, p);
        samples += 512;
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (512, c.sampleRate));
}
} // namespace

BENCHMARK (BM_AnalyseFrame)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FrameRingLockHold)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RebuildFrames)->Arg (1)->Arg (3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RebuildWaitOfTheAudioThread)->Arg (1)->Arg (3)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_AnalysisFeed)->Unit (benchmark::kMicrosecond);
