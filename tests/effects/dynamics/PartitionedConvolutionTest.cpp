#include "effects/dynamics/PartitionedConvolution.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
juce::AudioBuffer<float> randomSignal (int channels, int length, int seed, float decay = 0.0f)
{
    juce::AudioBuffer<float> data (channels, length);
    juce::Random random (seed);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            data.setSample (ch, i, (random.nextFloat() - 0.5f) * std::exp (-decay * (float) i / (float) length));

    return data;
}

// Runs the engine over the input in blocks whose sizes repeat the pattern.
juce::AudioBuffer<float> convolveInBlocks (PartitionedConvolution& engine, const juce::AudioBuffer<float>& input,
                                           const std::vector<int>& pattern)
{
    juce::AudioBuffer<float> out (input);
    engine.reset();

    for (int start = 0, k = 0; start < out.getNumSamples(); ++k)
    {
        const int n = juce::jmin (pattern[(size_t) k % pattern.size()], out.getNumSamples() - start);
        float* channels[] = { out.getWritePointer (0, start), out.getWritePointer (1, start) };
        engine.process (channels, channels, n);
        start += n;
    }

    return out;
}

// y[t] = sum h[i] x[t - i], in double.
double directSample (const juce::AudioBuffer<float>& response, int responseChannel,
                     const juce::AudioBuffer<float>& input, int channel, int t)
{
    double sum = 0.0;
    const float* h = response.getReadPointer (responseChannel);
    const float* x = input.getReadPointer (channel);

    for (int i = 0; i <= t && i < response.getNumSamples(); ++i)
        sum += (double) h[i] * (double) x[t - i];

    return sum;
}
} // namespace

// Lengths on both sides of each place where the partitions change size, and a
// one-channel response heard on both channels, against a plain convolution.
TEST (PartitionedConvolution, EqualsAPlainConvolutionAcrossItsPartitionBoundaries)
{
    struct Case
    {
        int length, channels;
    };

    const Case cases[] = { { 1, 2 }, { 2, 2 }, { 63, 2 }, { 64, 2 }, { 65, 1 }, { 1983, 2 }, { 1984, 2 },
                           { 1985, 2 }, { 32704, 2 }, { 32705, 1 }, { 40000, 2 } };

    for (const auto& c : cases)
    {
        const auto response = randomSignal (c.channels, c.length, c.length, 3.0f);
        const auto input = randomSignal (2, c.length + 2500, 99);
        PartitionedConvolution engine (response);
        EXPECT_EQ (engine.getResponseLength(), c.length);

        const auto out = convolveInBlocks (engine, input, { 64 });

        for (int ch = 0; ch < 2; ++ch)
        {
            double worst = 0.0, loudest = 0.0;

            for (int t = 0; t < input.getNumSamples(); ++t)
            {
                const auto expected = directSample (response, juce::jmin (ch, c.channels - 1), input, ch, t);
                worst = juce::jmax (worst, std::abs (expected - (double) out.getSample (ch, t)));
                loudest = juce::jmax (loudest, std::abs (expected));
            }

            EXPECT_GT (loudest, 0.01) << c.length;
            EXPECT_LE (worst, 1.0e-5 * loudest) << "length " << c.length << " channel " << ch;
        }
    }
}

// The partitions' work follows the stream's positions, so the host's block
// sizes (down to one sample, odd sizes, sizes across the engine's ticks) do
// not change a single bit of the output: offline renders repeat exactly.
TEST (PartitionedConvolution, BlockSizesDoNotChangeASingleBit)
{
    const auto response = randomSignal (2, 20000, 5, 4.0f);
    const auto input = randomSignal (2, 30000, 6);
    PartitionedConvolution engine (response);

    const auto reference = convolveInBlocks (engine, input, { 64 });

    for (const auto& pattern : std::vector<std::vector<int>> { { 1 }, { 7, 63, 65, 1, 200 }, { 512 }, { 4096, 3 } })
    {
        const auto out = convolveInBlocks (engine, input, pattern);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i)) << pattern.front() << " " << ch << " " << i;
    }

    EXPECT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.1f);
}
