/*
 * Feeds sines, constants and silence through a HarmonicGenerator and checks what comes out.
 * harmonicSine builds an input, harmonicRun cuts it into blocks and passes each to process, which
 * works in place, and the joined output is then compared bit for bit or measured at one frequency.
 * The stage carries filter and interpolator history from block to block, so a new stage is built
 * for each order under test.
 */
#include "effects/time/HarmonicGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

namespace
{
// Only the test signals and the measurement use this rate. The stage is never told one, so its
// cut-offs are fractions of a sample rate.
constexpr double harmonicTestRate = 48000.0;

juce::AudioBuffer<float> harmonicSine (double hz, float amplitude, int length)
{
    juce::AudioBuffer<float> b (2, length);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / harmonicTestRate));

    return b;
}

// Runs the signal through the stage in 512-sample blocks.
juce::AudioBuffer<float> harmonicRun (HarmonicGenerator& stage, const juce::AudioBuffer<float>& input, int blockSize = 512)
{
    // Copied for its size only: the loop below overwrites every sample of both channels.
    juce::AudioBuffer<float> out (input);
    juce::AudioBuffer<float> block (2, blockSize);

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, input.getNumSamples() - start);
        // Shrinks within the storage already held. 48000 samples make 93 blocks of 512 and a last
        // one of 384, and that change of length restarts the interpolators, so a test that reads
        // the end of such a run needs a tolerance.
        block.setSize (2, n, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);

        stage.process (block);

        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, block, ch, 0, n);
    }

    return out;
}

// The amplitude of channel 0 at hz over the last `length` samples (0 Hz: the mean).
double harmonicAmplitudeAt (const juce::AudioBuffer<float>& b, double hz, int length)
{
    // Correlates the signal with a rotating phasor. A real sine splits evenly between +hz and -hz,
    // so an amplitude of 0.5 yields a mean of 0.25 and is doubled on return, while 0 Hz has no
    // mirror image and is not. The window must hold whole periods of every component, or they leak
    // into the result.
    std::complex<double> sum;
    const int start = b.getNumSamples() - length;

    for (int i = 0; i < length; ++i)
        sum += (double) b.getSample (0, start + i) * std::polar (1.0, -juce::MathConstants<double>::twoPi * hz * (start + i) / harmonicTestRate);

    return std::abs (sum) / length * (hz == 0.0 ? 1.0 : 2.0);
}

// Compares bytes, so even 0.0 and -0.0 count as different. The length check comes first because
// memcmp reads as many samples from b as a has. ASSERT_EQ returns from this helper only, not from
// the test that called it.
void expectBitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()), 0);
}
} // namespace

TEST (HarmonicGenerator, AnOrderOutsideTwoToFiveLeavesTheBlockBitIdentical)
{
    const auto input = harmonicSine (1000.0, 0.5f, 2048);

    for (int order : { 0, 1, 6, -3 })
    {
        SCOPED_TRACE (order);
        HarmonicGenerator stage;

        // Order 0 stands for a stage on which setOrder was never called, so the pass-through of a
        // newly built stage is covered too.
        if (order != 0)
            stage.setOrder (order);

        expectBitIdentical (harmonicRun (stage, input), input);
    }
}

TEST (HarmonicGenerator, SilenceStaysExactlyZeroAndAnEmptyBlockComesBackEmpty)
{
    for (int order = 2; order <= 5; ++order)
    {
        SCOPED_TRACE (order);
        HarmonicGenerator stage;
        stage.setOrder (order);

        // After sound, the tail must flush to exact zeros, not denormals.
        harmonicRun (stage, harmonicSine (1000.0, 0.5f, 2048));
        juce::AudioBuffer<float> quiet (2, 48000);
        quiet.clear();
        const auto out = harmonicRun (stage, quiet);

        // The first 24000 samples are left for the tail of the sine to die away; from there on the
        // comparison is exact, without a tolerance.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 24000; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), 0.0f) << "channel " << ch << " sample " << i;

        // A stage with no history has no tail to wait for, so here the zeros must hold from sample
        // 0.
        HarmonicGenerator fresh;
        fresh.setOrder (order);
        juce::AudioBuffer<float> silent (2, 512);
        silent.clear();
        fresh.process (silent);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (silent.getSample (ch, i), 0.0f);

        juce::AudioBuffer<float> empty (2, 0);
        stage.process (empty);
        EXPECT_EQ (empty.getNumSamples(), 0);
        EXPECT_EQ (empty.getNumChannels(), 2);
    }
}

TEST (HarmonicGenerator, LowPassIsTheButterworthAtTheBlocksNyquist)
{
    HarmonicGenerator stage;
    stage.setOrder (2);
    // These values give unity gain at 0 Hz: b0 + b1 + b2 and 1 + a1 + a2 both come to 0.3905243.
    const auto c = stage.getCoefficients();
    EXPECT_NEAR (c.b0, 0.0976311, 1.0e-6);
    EXPECT_NEAR (c.b1, 0.1952621, 1.0e-6);
    EXPECT_NEAR (c.b2, 0.0976311, 1.0e-6);
    EXPECT_EQ (c.a0, 1.0);
    EXPECT_NEAR (c.a1, -0.9428090, 1.0e-6);
    EXPECT_NEAR (c.a2, 0.3333333, 1.0e-6);

    // Each cut-off is 0.25 / order, as a fraction of the rate the filter runs at: 0.25 / 3 =
    // 0.0833333.
    const std::pair<int, double> cutoffs[] = { { 2, 0.125 }, { 3, 0.0833333 }, { 4, 0.0625 }, { 5, 0.05 } };

    for (const auto& [order, cutoff] : cutoffs)
        EXPECT_NEAR (HarmonicGenerator::cutoffForOrder (order), cutoff, 1.0e-6) << order;

    // -3 dB at the cut-off, by the designed coefficients themselves.
    for (const auto& [order, cutoff] : cutoffs)
    {
        HarmonicGenerator s;
        s.setOrder (order);
        const auto k = s.getCoefficients();
        // z is a delay of one sample at the cut-off frequency, so h is the biquad's transfer
        // function in nested form. The leading 1.0 of the denominator is a0.
        const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * cutoff);
        const auto h = (k.b0 + z * (k.b1 + z * k.b2)) / (1.0 + z * (k.a1 + z * k.a2));
        EXPECT_NEAR (std::abs (h), std::sqrt (0.5), 1.0e-6) << order;
    }
}

TEST (HarmonicGenerator, ASineGetsTheHarmonicsOfItsOrder)
{
    struct Case
    {
        int order;
        double hz, amplitude;
    };

    // The amplitudes are those of 2^(order - 1) * x^order for a sine of 0.5. Order 2: 2 * 0.25 *
    // (1 - cos 2wt) / 2 gives 0.25 at 0 Hz and at 2 kHz. Order 3: 4 * 0.125 * (3 sin wt - sin 3wt)
    // / 4 gives 0.375 and 0.125. Order 5: 16 * 0.03125 / 16 leaves 0.03125 at 5 kHz.
    const Case cases[] = {
        { 2, 0.0, 0.25 },     { 2, 2000.0, 0.25 },
        { 3, 1000.0, 0.375 }, { 3, 3000.0, 0.125 },
        { 5, 5000.0, 0.03125 },
    };

    const auto input = harmonicSine (1000.0, 0.5f, 48000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.order) + " at " + juce::String (c.hz) + " Hz");
        HarmonicGenerator stage;
        stage.setOrder (c.order);
        const auto out = harmonicRun (stage, input);
        // The last 24000 samples hold 500 periods of 1 kHz, so the harmonics do not leak into each
        // other, and the filter's start-up lies before them.
        EXPECT_NEAR (harmonicAmplitudeAt (out, c.hz, 24000), c.amplitude, c.amplitude * 0.02);
    }
}

TEST (HarmonicGenerator, AConstantHalfThroughOrderTwoSettlesAtAHalf)
{
    HarmonicGenerator stage;
    stage.setOrder (2);
    juce::AudioBuffer<float> dc (2, 24000);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (dc.getWritePointer (ch), 0.5f, dc.getNumSamples());

    // 2 * 0.5 * 0.5 = 0.5, the same scaling as for the sine. The last sample lies 448 samples into
    // the short final block, time enough to settle again.
    const auto out = harmonicRun (stage, dc);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (out.getSample (ch, out.getNumSamples() - 1), 0.5f, 1.0e-3f);
}

TEST (HarmonicGenerator, AChangeOfBlockLengthRestartsTheInterpolators)
{
    const auto first = harmonicSine (700.0, 0.4f, 256);
    const auto second = harmonicSine (1300.0, 0.3f, 256);

    // setOrder clears the filter history, so only the interpolators can differ.
    auto afterBlock = [&] (int nextLength)
    {
        HarmonicGenerator stage;
        stage.setOrder (3);
        // process overwrites its argument, so it gets a copy and first stays intact for the next
        // call.
        auto a = first;
        stage.process (a);
        stage.setOrder (3);
        juce::AudioBuffer<float> b (2, nextLength);

        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, 0, second, ch, 0, nextLength);

        stage.process (b);
        return b;
    };

    auto fresh = [&] (int length)
    {
        HarmonicGenerator stage;
        stage.setOrder (3);
        juce::AudioBuffer<float> b (2, length);

        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, 0, second, ch, 0, length);

        stage.process (b);
        return b;
    };

    // 256 samples followed by 128 must match a stage that never saw the first block, bit for bit.
    expectBitIdentical (afterBlock (128), fresh (128));

    // The same length keeps the history the first block left.
    const auto kept = afterBlock (256);
    const auto restarted = fresh (256);
    float difference = 0.0f;

    for (int i = 0; i < 16; ++i)
        difference = juce::jmax (difference, std::abs (kept.getSample (0, i) - restarted.getSample (0, i)));

    // Guards the check above: if history never mattered, the comparison at 128 would pass without
    // proving a restart. The first 16 samples are looked at because old history shows at the start
    // of a block.
    EXPECT_GT (difference, 1.0e-4f);
}

#include "support/AllocationCounter.h"

TEST (HarmonicGenerator, RunsWithoutAllocatingAfterItsLargestBlock)
{
    HarmonicGenerator stage;
    stage.setOrder (5);
    const auto input = harmonicSine (1000.0, 0.5f, 4096);
    // Sized by setSize, as the blocks below are: a constructed buffer counts its
    // storage a few bytes short, and growing back to it would allocate.
    juce::AudioBuffer<float> stereo, mono;
    stereo.setSize (2, 4096);
    mono.setSize (1, 4096);

    auto run = [&] (juce::AudioBuffer<float>& block, int n)
    {
        block.setSize (block.getNumChannels(), n, false, false, true);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, input, ch, 0, n);

        stage.process (block);
    };

    // The warm-up lets the stage grow to its largest size before counting starts. It is stereo
    // only, so the mono blocks below must manage with what it left.
    run (stereo, 4096);

    // The framework's buffers take their storage from malloc: count it too.
    testing_support::ScopedAllocationCounter counter (true);

    // Goes up and down on purpose: each change of length restarts the interpolators, and 4096
    // after an empty block must fit the storage kept from before.
    for (int n : { 1, 2, 17, 64, 511, 512, 1000, 4096, 333, 2048, 0, 4096 })
    {
        run (stereo, n);
        run (mono, n);
    }

    EXPECT_EQ (counter.allocations(), 0u);
}
