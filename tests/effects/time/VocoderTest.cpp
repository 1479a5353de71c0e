#include "effects/EffectHarness.h"
#include "effects/time/Vocoder.h"
#include "support/AllocationCounter.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace
{
using namespace testing_support;

constexpr double vocoderRate = 48000.0;

Vocoder& vocoderOf (FactoryEffect& e)
{
    return *dynamic_cast<Vocoder*> (e.get());
}

void vocoderSetShift (FactoryEffect& e, float semitones)
{
    runOnMessageThread ([&] { e->getParameterById (Vocoder::pitchShiftIndex)->setPlainValue (semitones); });
}

// Channel 0 and channel 1 from different seeds.
juce::AudioBuffer<float> vocoderNoise (int length, int seed)
{
    juce::Random random (seed);
    return makeBuffer (2, length, [&] (int, int) { return random.nextFloat() - 0.5f; });
}

juce::AudioBuffer<float> vocoderSine (int length, double hz, double rate)
{
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    return makeBuffer (2, length, [=] (int, int i) { return 0.5f * (float) std::sin (w * i); });
}

// The gain of two overlapping frames at offset k into a hop: the two-hop
// analysis window (every second entry of the Hann table) times the full
// synthesis window, summed over the frame starting here and the one a hop before.
float vocoderHopGain (int k, int n)
{
    const int h = n / 4;
    auto hann = [n] (int i) { return (float) ((1.0 - std::cos (juce::MathConstants<double>::twoPi * i / n)) / 2.0); };
    return hann (2 * k) * hann (k) + hann (2 * (k + h)) * hann (k + h);
}

// The strongest frequency of channel 0's last 8192 samples (Hann-windowed).
double vocoderPeakHz (const juce::AudioBuffer<float>& b, double rate)
{
    constexpr int order = 13, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * size, 0.0f);
    const int from = b.getNumSamples() - size;

    for (int i = 0; i < size; ++i)
        data[(size_t) i] = b.getSample (0, from + i) * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * i / size));

    fft.performFrequencyOnlyForwardTransform (data.data(), true);
    const auto peak = std::max_element (data.begin() + 1, data.begin() + size / 2) - data.begin();
    return (double) peak * rate / size;
}

//==============================================================================
TEST (Vocoder, IdentityParametersAndLatency)
{
    FactoryEffect e (Vocoder::vocoderTypeCode, vocoderRate, 512);
    ASSERT_NE (e.get(), nullptr);
    EXPECT_EQ (e->getName(), "Vocoder");
    EXPECT_EQ (e->typeCode, 28);
    ASSERT_EQ (e->getParameterCount(), 2);

    auto& mix = *e->getParameterById (Vocoder::mixIndex);
    EXPECT_EQ (mix.getName (100), "Mix");
    EXPECT_EQ (mix.getIdentifier().toString(), "Mix");
    EXPECT_EQ (mix.getValueObject(), e->mixParam.getValueObject());

    auto& shift = *e->getParameterById (Vocoder::pitchShiftIndex);
    EXPECT_EQ (shift.getName (100), "Pitch Shift");
    EXPECT_EQ (shift.getIdentifier().toString(), "PitchShift");
    EXPECT_EQ (shift.getUnits(), "semis");
    EXPECT_EQ (shift.copyRange().start, -24.0f);
    EXPECT_EQ (shift.copyRange().end, 24.0f);
    EXPECT_EQ (shift.getPlainValue(), 0.0f);
    EXPECT_FLOAT_EQ (shift.getDefaultValue(), 0.5f);

    EXPECT_EQ (vocoderOf (e).getFFTSize(), 512);
    EXPECT_EQ (vocoderOf (e).getHopSize(), 128);
    EXPECT_EQ (e->getLatencySamples(), 256);

    // The effect menu does not offer it.
    juce::KnownPluginList known;
    addInternalEffects (known);

    for (const auto& type : known.getTypes())
    {
        EXPECT_NE (type.uniqueId, 28) << type.name;
        EXPECT_NE (type.name, "Vocoder");
    }
}

// The stream does not depend on how the host cuts it: blocks of the prepared
// size, of a size that is no power of two, of one sample and of random sizes
// (some above the prepared 441) give the same output, and preparing again
// starts the same stream afresh.
TEST (Vocoder, AnyBlockSizeGivesTheSameOutput)
{
    const auto input = vocoderNoise (48 * 512, 3);

    FactoryEffect reference (Vocoder::vocoderTypeCode, vocoderRate, 512);
    vocoderSetShift (reference, 7.0f);
    const auto expected = runInBlocks (*reference, input, { 512 });

    juce::Random random (17);
    std::vector<int> randomSizes;

    for (int i = 0; i < 200; ++i)
        randomSizes.push_back (1 + random.nextInt (512));

    const struct
    {
        int prepared;
        std::vector<int> blocks;
        const char* name;
    } cases[] = {
        { 512, { 441 }, "441 at 512" },
        { 512, { 1 }, "1 at 512" },
        { 512, randomSizes, "random at 512" },
        { 441, { 441 }, "441 at 441" },
        { 441, { 512 }, "512 at 441" },
        { 441, randomSizes, "random at 441" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FactoryEffect e (Vocoder::vocoderTypeCode, vocoderRate, c.prepared);
        EXPECT_EQ (vocoderOf (e).getFFTSize(), 512);
        EXPECT_EQ (e->getLatencySamples(), 256);
        vocoderSetShift (e, 7.0f);

        for (int pass = 0; pass < 2; ++pass)
        {
            if (pass == 1)
                runOnMessageThread ([&] { e->prepareToPlay (vocoderRate, c.prepared); });

            const auto out = runInBlocks (*e, input, c.blocks);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_NEAR (out.getSample (ch, i), expected.getSample (ch, i), 1.0e-6f) << "pass " << pass << ", sample " << i;
        }
    }
}

// At 0 semitones every frame is rebuilt: channel 0 comes out N/2 later, times
// the gain of the two windows' overlap (0.5 at the hop boundaries).
TEST (Vocoder, NoShiftDelaysChannelZeroByHalfTheFrameTimesTheHopGain)
{
    const struct
    {
        int prepared, n;
    } cases[] = { { 512, 512 }, { 441, 512 }, { 64, 64 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("prepared at " + std::to_string (c.prepared));
        FactoryEffect e (Vocoder::vocoderTypeCode, vocoderRate, c.prepared);
        ASSERT_EQ (vocoderOf (e).getFFTSize(), c.n);
        EXPECT_EQ (e->getLatencySamples(), c.n / 2);

        // Three sines: nothing near Nyquist, whose bin the resynthesis leaves out.
        const auto input = makeBuffer (2, 40 * 512, [] (int, int i)
        {
            const double t = juce::MathConstants<double>::twoPi * i / vocoderRate;
            return (float) (0.2 * std::sin (440.0 * t) + 0.15 * std::sin (1234.0 * t + 1.0) + 0.1 * std::sin (5000.0 * t + 2.0));
        });
        const auto out = runInBlocks (*e, input, { c.prepared });
        const int h = c.n / 4;
        float lowest = 1.0f, highest = 0.0f;

        for (int k = 0; k < h; ++k)
        {
            lowest = juce::jmin (lowest, vocoderHopGain (k, c.n));
            highest = juce::jmax (highest, vocoderHopGain (k, c.n));
        }

        EXPECT_FLOAT_EQ (vocoderHopGain (0, c.n), 0.5f);

        if (c.n == 512)
        {
            EXPECT_NEAR (lowest, 0.404f, 0.001f);
            EXPECT_NEAR (highest, 0.596f, 0.001f);
        }

        // The first frames start with a step (the hop before them is silence)
        // whose spread reaches the Nyquist bin the resynthesis leaves out: up
        // to one frame after the latency they carry a ripple of about 0.1 %
        // of full scale (N = 64; less for larger N), later only round-off.
        constexpr float startRipple = 0.002f, roundOff = 2.0e-4f;

        for (int i = 0; i < c.n / 2; ++i)
            ASSERT_NEAR (out.getSample (0, i), 0.0f, startRipple) << i;

        for (int i = c.n / 2; i < input.getNumSamples(); ++i)
        {
            const float gain = vocoderHopGain (i % h, c.n);
            const float dry = input.getSample (0, i - c.n / 2);
            ASSERT_NEAR (out.getSample (0, i), gain * dry, 0.005f * std::abs (dry) + (i < 3 * c.n / 2 ? startRipple : roundOff)) << i;
        }
    }
}

// A prepared size of 2 still has a hop: N = 4, H = 1. Its two-sample frames
// rebuild a constant, at the hop gain of one half.
TEST (Vocoder, SmallestPreparedSizeRunsWithATransformOfFour)
{
    FactoryEffect e (Vocoder::vocoderTypeCode, vocoderRate, 2);
    EXPECT_EQ (vocoderOf (e).getFFTSize(), 4);
    EXPECT_EQ (vocoderOf (e).getHopSize(), 1);
    EXPECT_EQ (e->getLatencySamples(), 2);

    const auto input = makeBuffer (2, 64, [] (int, int) { return 0.3f; });
    const auto out = runInBlocks (*e, input, { 2, 1, 3 });

    EXPECT_EQ (out.getSample (0, 0), 0.0f);
    EXPECT_EQ (out.getSample (0, 1), 0.0f);

    for (int i = 8; i < 64; ++i)
    {
        ASSERT_NEAR (out.getSample (0, i), 0.15f, 1.0e-5f) << i;
        ASSERT_EQ (out.getSample (1, i), out.getSample (0, i)) << i;
    }
}

// Only channel 0 is heard, on both outputs; silence stays exact silence.
TEST (Vocoder, ChannelZeroAloneReachesBothOutputsAndSilenceStaysExact)
{
    FactoryEffect a (Vocoder::vocoderTypeCode, vocoderRate, 512), b (Vocoder::vocoderTypeCode, vocoderRate, 512);
    vocoderSetShift (a, -5.0f);
    vocoderSetShift (b, -5.0f);

    auto first = vocoderNoise (16 * 512, 7);
    auto second = first;
    const auto other = vocoderNoise (16 * 512, 8);
    second.copyFrom (1, 0, other, 1, 0, other.getNumSamples());

    const auto outA = runInBlocks (*a, first, { 512 });
    const auto outB = runInBlocks (*b, second, { 512 });
    EXPECT_GT (outA.getMagnitude (0, 0, outA.getNumSamples()), 0.05f);

    for (int i = 0; i < outA.getNumSamples(); ++i)
    {
        ASSERT_EQ (outA.getSample (0, i), outA.getSample (1, i)) << i;
        ASSERT_EQ (outA.getSample (0, i), outB.getSample (0, i)) << i;
    }

    for (float shift : { 0.0f, 12.0f, -24.0f })
    {
        FactoryEffect quiet (Vocoder::vocoderTypeCode, vocoderRate, 512);
        vocoderSetShift (quiet, shift);
        const auto out = runInBlocks (*quiet, silence (16 * 512), { 512, 100 });
        EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f) << shift;
    }
}

// A 750 Hz sine (bin 8 at 48 kHz, N = 512) comes out an octave up, an octave
// down and two octaves up.
TEST (Vocoder, SineMovesToTheShiftedFrequency)
{
    const struct
    {
        float semitones;
        double hz;
    } cases[] = { { 12.0f, 1500.0 }, { -12.0f, 375.0 }, { 24.0f, 3000.0 }, { 0.0f, 750.0 } };

    const auto input = vocoderSine (24000, 750.0, vocoderRate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("shift " + std::to_string (c.semitones));
        FactoryEffect e (Vocoder::vocoderTypeCode, vocoderRate, 512);
        vocoderSetShift (e, c.semitones);
        const auto out = runInBlocks (*e, input, { 512 });
        EXPECT_NEAR (vocoderPeakHz (out, vocoderRate), c.hz, 2.0 * vocoderRate / 8192.0);
    }
}

// A non-finite sample in channel 0, or a reset, clears the frames, phases,
// ring and FIFOs: from the next block on the effect sounds exactly as a new
// one fed the same input. A bad sample in the unheard channel changes nothing.
TEST (Vocoder, BadInputAndResetRestartTheStreamFromSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    const struct
    {
        int channel;
        float bad; // 0: reset() instead
        bool restarts;
        const char* name;
    } cases[] = {
        { 0, nan, true, "NaN in channel 0" },
        { 0, -inf, true, "infinity in channel 0" },
        { 0, 0.0f, true, "reset" },
        { 1, nan, false, "NaN in channel 1" },
    };

    const auto before = vocoderNoise (10 * 512 + 100, 9);
    const auto after = vocoderNoise (20 * 512, 10);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FactoryEffect e (Vocoder::vocoderTypeCode, vocoderRate, 512), twin (Vocoder::vocoderTypeCode, vocoderRate, 512);
        vocoderSetShift (e, 3.0f);
        vocoderSetShift (twin, 3.0f);

        runInBlocks (*e, before, { 512 });
        auto bad = vocoderNoise (300, 11);

        if (c.bad != 0.0f)
        {
            bad.setSample (c.channel, 150, c.bad);
            runInBlocks (*e, bad, { 300 });
        }
        else
        {
            runInBlocks (*e, bad, { 300 });
            vocoderOf (e).reset();
        }

        if (! c.restarts)
        {
            auto clean = bad;
            clean.setSample (c.channel, 150, 0.0f);
            runInBlocks (*twin, before, { 512 });
            runInBlocks (*twin, clean, { 300 });
        }

        const auto out = runInBlocks (*e, after, { 512 });
        const auto expected = runInBlocks (*twin, after, { 512 });

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < after.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), expected.getSample (ch, i)) << i;
    }
}

// Prepared for blocks longer than 16384 samples, the transform stops at 16384
// points (the framework's longer ones take their scratch from the heap on every
// call): blocks of the prepared size, from the first on, allocate nothing and
// the stream keeps its latency of half a frame.
TEST (Vocoder, APreparedBlockAbove16384KeepsTheTransformAt16384)
{
    for (const int prepared : { 16385, 40000 })
    {
        SCOPED_TRACE ("prepared at " + std::to_string (prepared));
        FactoryEffect e (Vocoder::vocoderTypeCode, vocoderRate, prepared);
        ASSERT_EQ (vocoderOf (e).getFFTSize(), Vocoder::largestFFTSize);
        EXPECT_EQ (e->getLatencySamples(), Vocoder::largestFFTSize / 2);

        const auto input = vocoderNoise (prepared, 17);
        juce::AudioBuffer<float> block;
        block.makeCopyOf (input);
        juce::MidiBuffer midi;

        ScopedAllocationCounter counter (true);
        e->processBlock (block, midi);
        e->processBlock (block, midi);
        EXPECT_EQ (counter.allocations(), 0u);
    }
}

// Steady blocks of any size, hops and a moving shift included, allocate
// nothing, the C library's heap included.
TEST (Vocoder, SteadyBlocksAllocateNothing)
{
    FactoryEffect e (Vocoder::vocoderTypeCode, vocoderRate, 512);
    const auto input = vocoderNoise (4096, 13);
    runInBlocks (*e, input, { 512 });

    juce::AudioBuffer<float> block (2, 1024);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    const std::array<int, 5> sizes { 512, 1, 129, 1024, 300 };

    for (int k = 0; k < 60; ++k)
    {
        const int n = sizes[(size_t) k % sizes.size()];
        block.setSize (2, n, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, 0, n);

        vocoderSetShift (e, (float) (k % 7) * 8.0f - 24.0f);

        ScopedAllocationCounter counter (true);
        e->processBlock (block, midi);
        allocations += counter.allocations();
    }

    EXPECT_EQ (allocations, 0u);
}
} // namespace
