// What the audio thread waits for while the analysis runs, and the first
// seconds after a host inserts the processor. Both play in real time, paced
// like an audio device, so the "KF Allocator" thread keeps its own pace.
#include "engine/AnalysisBenchSupport.h"
#include "engine/KettlerunProc.h"
#include "plugin/MySharedData.h"
#include "support/Budget.h"
#include "support/DrumLoop.h"
#include "support/LockTrace.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using bench_support::drumLoop;

constexpr double rate = bench_support::drumLoopRate;
using Transport = bench_support::DrumLoopTransport;

struct Player
{
    Player (KettlerunProc& p, int block) : proc (p), blockSize (block), buffer (2, block)
    {
        midi.ensureSize (4096);
        proc.setPlayHead (&transport);
        proc.sharedData->playHead.copyFrom (&transport);
    }

    // Plays numSamples in real time; returns the longest block in seconds of
    // the clock (longestCpu: of this thread's processor time, which a machine
    // shared with other work does not stretch).
    double play (juce::int64 numSamples, std::vector<int>* blockLengths = nullptr)
    {
        double longest = 0.0;
        auto due = std::chrono::steady_clock::now();
        size_t next = 0;

        for (juce::int64 done = 0; done < numSamples;)
        {
            const int n = blockLengths != nullptr ? (*blockLengths)[next++ % blockLengths->size()] : blockSize;
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);

            for (int i = 0; i < n; ++i)
            {
                const float x = drumLoop (transport.samples + i, noise);
                block.setSample (0, i, x);
                block.setSample (1, i, x);
            }

            std::this_thread::sleep_until (due);
            midi.clear();
            const auto start = std::chrono::steady_clock::now();
            const auto cpuStart = bench_support::threadCpuSeconds();
            proc.sharedData->playHead.copyFrom (&transport);
            proc.processBlock (block, midi);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            const auto cpu = bench_support::threadCpuSeconds() - cpuStart;

            if (cpu > 1.0e-3)
                ++blocksOverAMillisecond;

            if (cpu > longestCpu)
            {
                longestCpu = cpu;
                longestCpuBlock = blocksPlayed;
            }

            ++blocksPlayed;
            longest = std::max (longest, took.count());
            transport.samples += n;
            done += n;
            due += std::chrono::nanoseconds ((juce::int64) (1.0e9 * n / rate));
        }

        return longest;
    }

    KettlerunProc& proc;
    int blockSize;
    double longestCpu = 0.0;
    int longestCpuBlock = 0, blocksPlayed = 0, blocksOverAMillisecond = 0;
    Transport transport;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::Random noise { 5 };
};

// Teaches pad 0 the kick and pad 1 the hat from the onset frames of one bar
// played in, as a user teaches pads; the rest are switched off.
void teachPads (KettlerunProc& proc, Player& player)
{
    proc.parameters[KettlerunProc::magThresholdIndex]->setPlainValue (-36.0f);
    proc.parameters[KettlerunProc::varThresholdIndex]->setPlainValue (-48.0f);
    proc.beatClip.recording = false;
    player.play ((juce::int64) (2.1 * rate));
    juce::Thread::sleep (50);

    const int count = proc.getNumFrames();
    const juce::ScopedLock fl (proc.frames.getLock());

    auto firstOnsetFrom = [&] (int from)
    {
        for (int i = from; i < from + count / 16; ++i)
            if (auto* frame = proc.frames[i % count]; frame != nullptr && frame->isOnset.load())
                return i % count;

        return from % count;
    };

    proc.correlator.learnPad (0, proc.frames[firstOnsetFrom (count / 2 - count / 32)]);
    proc.correlator.learnPad (1, proc.frames[firstOnsetFrom (count / 4 - count / 32)]);

    for (int pad = 2; pad < BeatCorrelator::numPads; ++pad)
        proc.correlator.getPad (pad)->enabled = false;

    proc.beatClip.recording = true;
}

// Which of the processor's locks a traced mutex is, for the label.
std::string lockName (KettlerunProc& proc, const void* mutex)
{
    if (mutex == nullptr)
        return "none";

    const std::pair<const void*, const char*> known[] = {
        { &proc.getCallbackLock(), "callback" },
        { &proc.frames.getLock(), "frame-ring" },
        { &proc.correlator, "correlator" },
    };

    for (const auto& [address, name] : known)
        if (address == mutex)
            return name;

    // The correlator's and the clip's locks sit inside their objects.
    const auto* p = static_cast<const char*> (mutex);

    if (p >= (const char*) &proc.correlator && p < (const char*) &proc.correlator + sizeof (proc.correlator))
        return "correlator+" + std::to_string (p - (const char*) &proc.correlator);

    if (p >= (const char*) &proc && p < (const char*) &proc + sizeof (proc))
        return "processor+" + std::to_string (p - (const char*) &proc);

    return "other";
}

void report (benchmark::State& state, const bench_support::LockTraceResult& trace, double longestBlock, int blockSize,
             double longestCpu)
{
    state.counters["block_cpu_max_us"] = longestCpu * 1.0e6;
    state.counters["block_cpu_max_of_budget"] = longestCpu / bench_support::blockBudgetSeconds (blockSize, rate);
    state.counters["audio_wait_max_us"] = trace.longestAudioWaitUs;
    state.counters["analysis_hold_max_us"] = trace.longestAnalysisHoldUs;
    state.counters["audio_waits_over_100us"] = (double) trace.audioWaitsOver100Us;
    state.counters["block_max_us"] = longestBlock * 1.0e6;
    state.counters["block_max_of_budget"] = longestBlock / bench_support::blockBudgetSeconds (blockSize, rate);
}

// 30 s of a drum loop at 64-sample blocks with two taught pads, recording:
// the audio thread's longest wait for any lock, and the analysis thread's
// longest hold of a lock the audio thread takes.
void BM_AudioThreadLockWaitsWhileAnalysing (benchmark::State& state)
{
    constexpr int blockSize = 64;

    for (auto _ : state)
    {
        KettlerunProc proc;
        Player player (proc, blockSize);
        proc.setRateAndBufferSizeDetails (rate, blockSize);
        proc.prepareToPlay (rate, blockSize);
        waitForRebuild (proc);
        teachPads (proc, player);

        bench_support::startLockTrace();
        bench_support::markAudioThread();
        player.longestCpu = 0.0;
        player.blocksOverAMillisecond = 0;
        const double longest = player.play ((juce::int64) (30.0 * rate));
        const auto trace = bench_support::stopLockTrace();
        report (state, trace, longest, blockSize, player.longestCpu);
        state.counters["blocks_cpu_over_1ms"] = player.blocksOverAMillisecond;
        state.SetLabel ("wait on " + lockName (proc, trace.longestWaitLock) + ", hold of " + lockName (proc, trace.longestHoldLock)
                        + ", longest block on the processor: " + std::to_string (player.longestCpuBlock) + " of "
                        + std::to_string (player.blocksPlayed));
        proc.releaseResources();
    }
}

// A host inserting the processor: prepare at 1024 samples, then 4 s of a drum
// loop from the first block, the first frame rebuild happening meanwhile. The
// longest block and the audio thread's longest lock wait, over five inserts.
void BM_StartUpWorstBlock (benchmark::State& state)
{
    constexpr int blockSize = 1024;

    for (auto _ : state)
    {
        bench_support::LockTraceResult worst;
        double longest = 0.0, longestPrepare = 0.0, longestCpu = 0.0;
        int longestCpuBlock = 0;
        std::string holdName = "none";

        for (int insert = 0; insert < 5; ++insert)
        {
            KettlerunProc proc;
            Player player (proc, blockSize);
            // The host's thread prepares; the audio thread is marked from the first block.
            bench_support::startLockTrace();
            const auto start = std::chrono::steady_clock::now();
            proc.setRateAndBufferSizeDetails (rate, blockSize);
            proc.prepareToPlay (rate, blockSize);
            const std::chrono::duration<double> prepared = std::chrono::steady_clock::now() - start;
            longestPrepare = std::max (longestPrepare, prepared.count());
            bench_support::markAudioThread();
            longest = std::max (longest, player.play ((juce::int64) (4.0 * rate)));

            if (player.longestCpu > longestCpu)
            {
                longestCpu = player.longestCpu;
                longestCpuBlock = player.longestCpuBlock;
            }

            const auto trace = bench_support::stopLockTrace();
            worst.longestAudioWaitUs = std::max (worst.longestAudioWaitUs, trace.longestAudioWaitUs);
            if (trace.longestAnalysisHoldUs > worst.longestAnalysisHoldUs)
            {
                worst.longestAnalysisHoldUs = trace.longestAnalysisHoldUs;
                holdName = lockName (proc, trace.longestHoldLock);
            }

            worst.audioWaitsOver100Us += trace.audioWaitsOver100Us;
            proc.releaseResources();
        }

        report (state, worst, longest, blockSize, longestCpu);
        state.counters["prepare_max_us"] = longestPrepare * 1.0e6;
        state.SetLabel ("longest block on the processor: block " + std::to_string (longestCpuBlock) + ", hold of " + holdName);
    }
}
} // namespace

BENCHMARK (BM_AudioThreadLockWaitsWhileAnalysing)->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StartUpWorstBlock)->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
