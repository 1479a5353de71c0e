#include "sampler/BPMShifter.h"
#include "support/Budget.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

using bench_support::p99;

void measured (benchmark::internal::Benchmark* b)
{
    b->Repetitions (15)->ReportAggregatesOnly (true)->ComputeStatistics ("p99", p99);
}

// One voice at "Tempo" 1.5 reading a 60 s clip with a speed ramp 1 -> 1.5 in
// every block and one restart per block: segments, tail grains, fade-ins, the
// anti-alias retunes and the envelope's per-sample run.
void BM_VoiceBlock (benchmark::State& state)
{
    const int clipLength = (int) sampleRate * 60;
    juce::AudioBuffer<float> clip (2, clipLength);
    juce::Random random (7);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < clipLength; ++i)
            clip.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    BPMShifter voice;
    voice.prepare (sampleRate, blockSize);
    voice.setClip (&clip);
    voice.getParameter (BPMShifter::tempoIndex).setPlainValue (1.5f);
    voice.getParameter (BPMShifter::loopingIndex).setPlainValue (1.0f);
    voice.triggerAt (0.0, 0.0, 1.0f);

    std::vector<float> speeds (blockSize);
    juce::AudioBuffer<float> out (2, blockSize);
    int blockIndex = 0;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            speeds[(size_t) i] = 1.0f + 0.5f * (float) i / (float) blockSize;

        out.clear();
        voice.addTrigger ((float) ((++blockIndex * 7919) % (clipLength - 4 * blockSize)), 256.0f, 1.0f);
        voice.process (speeds.data(), out);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, sampleRate));
}

// The envelope's per-sample run alone over a block in its attack and decay
// (every sample reads two cache entries, each under the cache's own lock).
void BM_EnvelopeApplyTo (benchmark::State& state)
{
    ADSR_Generator envelope;
    envelope.prepare ((int) sampleRate);
    envelope.getParameter (ADSR_Generator::attackIndex).setPlainValue (2000.0f);
    envelope.getParameter (ADSR_Generator::decayIndex).setPlainValue (2000.0f);
    envelope.getParameter (ADSR_Generator::attackSlopeIndex).setPlainValue (30.0f);

    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    int blocks = 0;

    for (auto _ : state)
    {
        if (blocks++ % 300 == 0)
            envelope.startAttack (true);

        envelope.applyTo (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, sampleRate));
}

// The same per-sample work against a cache without locks: the curve filled
// lazily into a plain array and interpolated the same way.  The difference to
// the run above is the cost of the per-entry locks.
void BM_CurveLookupWithoutLocks (benchmark::State& state)
{
    constexpr float lengthMs = 2000.0f;
    constexpr float b = 0.35f;
    std::vector<float> entries ((size_t) lengthMs + 1, -1.0f);

    const auto value = [&] (float t)
    {
        const auto i = (size_t) t;
        const auto j = (size_t) std::ceil (t);

        if (j + 1 >= entries.size())
            return 1.0f;

        for (auto k : { i, j })
        {
            if (entries[k] < 0.0f)
            {
                const auto u = (float) k / lengthMs;
                entries[k] = 2.0f * u * (1.0f - u) * b + u * u;
            }
        }

        return entries[i] + (entries[j] - entries[i]) * (t - (float) i);
    };

    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    float t = 0.0f;
    const auto msPerSample = 1000.0f / (float) sampleRate;

    for (auto _ : state)
    {
        std::fill (entries.begin(), entries.end(), -1.0f);

        for (int i = 0; i < blockSize; ++i)
        {
            t += msPerSample;

            if (t > lengthMs)
                t = 0.0f;

            const auto g = value (t);
            block.getWritePointer (0)[i] *= g;
            block.getWritePointer (1)[i] *= g;
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, sampleRate));
}
} // namespace

BENCHMARK (BM_VoiceBlock)->Apply (measured);
BENCHMARK (BM_EnvelopeApplyTo)->Apply (measured);
BENCHMARK (BM_CurveLookupWithoutLocks)->Apply (measured);
