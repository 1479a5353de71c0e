#include "effects/time/BufferResampler.h"
#include "support/Budget.h"

#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

// One 512-sample stereo block of variable-speed reading, continued block after block
// through a 60 s source.  Arguments: start and end speed of the ramp within each
// block, in thousandths (negative reads backwards).
void BM_ResampleWithSpeeds (benchmark::State& state)
{
    const float fromSpeed = (float) state.range (0) / 1000.0f;
    const float toSpeed = (float) state.range (1) / 1000.0f;

    const int sourceLength = (int) sampleRate * 60;
    juce::AudioBuffer<float> source (2, sourceLength);
    juce::Random random (1);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sourceLength; ++i)
            source.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    std::vector<float> speeds (blockSize);

    for (int i = 0; i < blockSize; ++i)
        speeds[(size_t) i] = fromSpeed + (toSpeed - fromSpeed) * (float) i / (float) blockSize;

    juce::AudioBuffer<float> block (2, blockSize);
    BufferResampler resampler;
    resampler.prepare ((int) sampleRate);

    const float startPosition = fromSpeed >= 0.0f ? 8.0f : (float) sourceLength - 8.0f;
    float position = startPosition;

    for (auto _ : state)
    {
        // Wrap well before either end of the source.
        if (position > (float) sourceLength - 4.0f * blockSize || position < 4.0f * blockSize)
            position = startPosition;

        block.clear();
        position = resampler.resampleWithSpeeds (source, block, speeds.data(), blockSize, position);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, sampleRate));
}
} // namespace

BENCHMARK (BM_ResampleWithSpeeds)
    ->Args ({ 1000, 1000 })   // unit speed, filter after
    ->Args ({ 750, 750 })     // slower, filter after
    ->Args ({ 1000, 1500 })   // ramp with retunes, filter before
    ->Args ({ 2000, 2000 })   // fast, filter before
    ->Args ({ -1500, -1000 }) // backwards ramp
    ->Repetitions (9)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("p99", [] (const std::vector<double>& v)
                         {
                             auto sorted = v;
                             std::sort (sorted.begin(), sorted.end());
                             return sorted[(size_t) ((double) (sorted.size() - 1) * 0.99)];
                         });
