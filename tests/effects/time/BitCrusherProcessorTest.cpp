/*
 * Checks the BitCrusher effect against outputs worked out from its input. The audio tests on
 * crushing, holding, noise and spread start from the transparent settings of crusherClean and then
 * move one or two of them, so that a difference between input and output comes from the stage
 * under test. crusherRun renders one discarded block before the real input. Other tests look at
 * the parameter table, the scope queues and the saved state.
 */
#include "effects/EffectHarness.h"
#include "effects/time/BitCrusherProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;

constexpr int crusherCode = BitCrusherProcessor::bitCrusherTypeCode;

BitCrusherProcessor& crusherOf (FactoryEffect& e)
{
    return *dynamic_cast<BitCrusherProcessor*> (e.get());
}

// Changes the parameter on the message thread. index is the processor's own parameter number, and
// plain is in the parameter's units, not a proportion from 0 to 1.
void crusherSet (FactoryEffect& e, int index, float plain)
{
    runOnMessageThread ([&] { e->getParameterById (index)->setPlainValue (plain); });
}

// Transparent settings: 24 bits, no hold, no noise, spread 100 %.
void crusherClean (FactoryEffect& e)
{
    crusherSet (e, BitCrusherProcessor::bitsIndex, 24.0f);
    crusherSet (e, BitCrusherProcessor::rateReduxIndex, 1.0f);
    crusherSet (e, BitCrusherProcessor::noiseIndex, -100.0f);
    // 100 % scales the side signal by 1, so left and right come back as they went in; a new
    // crusher starts at 150 %, which would widen them.
    crusherSet (e, BitCrusherProcessor::spreadIndex, 100.0f);
}

// Uniform noise between minus and plus amplitude. The seed fixes it, and the left channel is
// filled before the right, so the two differ.
juce::AudioBuffer<float> crusherNoise (int length, int seed, float amplitude = 0.9f)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (2, length);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return b;
}

juce::AudioBuffer<float> crusherRun (FactoryEffect& e, const juce::AudioBuffer<float>& input, int blockSize = 512)
{
    // The output is thrown away, but the effect's running state, such as the scope phase, has
    // moved on by one block when the real input starts.
    runInBlocks (*e, silence (blockSize), { blockSize }); // warm-up
    return runInBlocks (*e, input, { blockSize });
}

//==============================================================================
TEST (BitCrusherProcessor, IdentityAndParameters)
{
    FactoryEffect e (crusherCode, 48000.0);
    ASSERT_NE (e.get(), nullptr);
    EXPECT_EQ (e->getName(), "BitCrusher");
    EXPECT_EQ (e->typeCode, 17);
    ASSERT_EQ (e->getParameterCount(), 15);

    const char* names[] = { "Enabled", "Mix", "Noise", "Bits", "Rate Redux", "Noise Mode",
                            "Filter Enabled", "Filter Mix", "Filter Freq", "Filter Res", "Filter LFO Freq",
                            "Filter LFO %", "Filter Warp", "Filter Phase", "Spread" };

    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (e->getParameterById (i)->getName (100), names[i]) << i;

    EXPECT_EQ (e->getParameterById (0)->getParameterID(), "intPlugEnabled");
    EXPECT_EQ (e->getParameterById (BitCrusherProcessor::rateReduxIndex)->getIdentifier().toString(), "RateReduction");

    // value is what a new effect starts with, and centre is the plain value at 0.5. Neither
    // follows from defaultProportion: noise starts at -60 dB, though its default proportion of 0.5
    // stands for -30 dB.
    const struct
    {
        int index;
        float start, end, value, defaultProportion, centre;
    } rows[] = {
        { BitCrusherProcessor::noiseIndex, -100.0f, 0.0f, -60.0f, 0.5f, -30.0f },
        { BitCrusherProcessor::bitsIndex, 2.0f, 24.0f, 2.0f, 0.5f, 8.0f },
        { BitCrusherProcessor::rateReduxIndex, 1.0f, 200.0f, 1.0f, 0.0f, 10.0f },
        { BitCrusherProcessor::spreadIndex, 0.0f, 200.0f, 150.0f, 0.5f, 100.0f },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.index);
        auto* p = e->getParameterById (r.index);
        EXPECT_NEAR (p->getCurrentRangeStart(), r.start, 1.0e-5f);
        EXPECT_NEAR (p->getCurrentRangeEnd(), r.end, 1.0e-5f);
        EXPECT_NEAR (p->getPlainValue(), r.value, 1.0e-4f);
        EXPECT_NEAR (p->getDefaultProportion(), r.defaultProportion, 1.0e-5f);
        EXPECT_NEAR (p->copyRange().convertFrom0to1 (0.5f), r.centre, 0.01f);
    }

    EXPECT_NEAR (e->mixParam.getDefaultProportion(), 0.5f, 1.0e-6f);
    auto* mode = e->getParameterById (BitCrusherProcessor::noiseModeIndex);
    EXPECT_EQ (mode->getPlainValue(), 1.0f);
    EXPECT_EQ (mode->saveMode, 1);
    EXPECT_TRUE (mode->getValueObject()->usesWholeNumbers());
    EXPECT_TRUE (e->getParameterById (BitCrusherProcessor::bitsIndex)->getValueObject()->usesWholeNumbers());

    // The mirrors share the filter's values; the group "Filter" starts at "Spread".
    for (int i = 0; i < AutoFilterProcessor::numParameters; ++i)
        EXPECT_EQ (e->getParameterById (BitCrusherProcessor::filterEnabledIndex + i)->getValueObject(),
                   crusherOf (e).filter.getParameterById (i)->getValueObject()) << i;

    ASSERT_EQ (e->groups.size(), 1);
    EXPECT_EQ (e->groups[0].first, 14);
    EXPECT_EQ (e->groups[0].name, "Filter");
    EXPECT_EQ (crusherOf (e).scopeFifos[0].getTotalSize(), 1000);
    EXPECT_EQ (crusherOf (e).scopeFifos[1].getTotalSize(), 1000);
}

TEST (BitCrusherProcessor, CrushAndHold)
{
    {
        FactoryEffect e (crusherCode, 48000.0);
        crusherClean (e);
        const auto in = crusherNoise (4096, 1);
        const auto out = crusherRun (e, in);

        // One step of 24 bits, 2 to the power -24, is about 6e-8, so a tolerance of 1e-7 lets one
        // such step pass and nothing coarser.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_NEAR (out.getSample (ch, i), in.getSample (ch, i), 1.0e-7f) << ch << " " << i;
    }

    {
        // Cut towards zero onto the 0.25 grid.
        FactoryEffect e (crusherCode, 48000.0);
        crusherClean (e);
        crusherSet (e, BitCrusherProcessor::bitsIndex, 2.0f);
        auto in = silence (512);

        // The negative value tells cutting towards zero from rounding down: -0.3 becomes -0.25 in
        // the first case and -0.5 in the second.
        for (int i = 0; i < 512; ++i)
        {
            in.setSample (0, i, -0.3f);
            in.setSample (1, i, 0.3f);
        }

        const auto out = crusherRun (e, in);
        EXPECT_FLOAT_EQ (out.getSample (0, 100), -0.25f);
        EXPECT_FLOAT_EQ (out.getSample (1, 100), 0.25f);
    }

    {
        // Each 128-sample block repeats its own sample 0.
        FactoryEffect e (crusherCode, 48000.0, 128);
        crusherClean (e);
        // The hold of 200 samples is longer than the 128-sample block, so it cannot run out within
        // one. A hold carried over from the block before would show at sample 0 of the next.
        crusherSet (e, BitCrusherProcessor::rateReduxIndex, 200.0f);
        const auto in = crusherNoise (512, 2);
        const auto out = crusherRun (e, in, 128);

        for (int block = 0; block < 4; ++block)
            for (int i = 0; i < 128; ++i)
                ASSERT_NEAR (out.getSample (0, block * 128 + i), in.getSample (0, block * 128), 1.0e-7f) << block << " " << i;
    }
}

TEST (BitCrusherProcessor, Noise)
{
    {
        // Silent noise: nothing added whatever the mode; following noise on silence is silence.
        const struct
        {
            // Mode 0 is free noise and mode 1 is noise that follows the signal. In the last case
            // the noise is at 0 dB and stays silent only because the input is.
            float noiseDb, mode;
            bool silentInput;
        } cases[] = { { -100.0f, 0.0f, false }, { -100.0f, 1.0f, false }, { 0.0f, 1.0f, true } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.noiseDb);
            SCOPED_TRACE (c.mode);
            FactoryEffect e (crusherCode, 48000.0);
            crusherClean (e);
            crusherSet (e, BitCrusherProcessor::noiseIndex, c.noiseDb);
            crusherSet (e, BitCrusherProcessor::noiseModeIndex, c.mode);
            const auto in = c.silentInput ? silence (2048) : crusherNoise (2048, 4);
            const auto out = crusherRun (e, in);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < in.getNumSamples(); ++i)
                    ASSERT_NEAR (out.getSample (ch, i), in.getSample (ch, i), 1.0e-7f) << ch << " " << i;
        }
    }

    // Free noise at -30 dB: the same on both channels, centred, and fresh in every block.
    FactoryEffect e (crusherCode, 48000.0, 32);
    crusherClean (e);
    crusherSet (e, BitCrusherProcessor::noiseIndex, -30.0f);
    crusherSet (e, BitCrusherProcessor::noiseModeIndex, 0.0f);
    runOnMessageThread ([&] { crusherOf (e).filter.getParameterById (AutoFilterProcessor::lfoAmpIndex)->setPlainValue (0.0f); });
    // The input is silent, so the output is the noise alone: 48000 samples in 1500 blocks.
    const auto out = crusherRun (e, silence (48000), 32);

    double sum = 0.0;

    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;
        sum += out.getSample (0, i);
    }

    EXPECT_NEAR (sum / out.getNumSamples(), 0.0, 0.002);
    // Backs up the mean check above, which a silent output would pass too.
    EXPECT_GT (out.getRMSLevel (0, 0, out.getNumSamples()), 1.0e-3f);

    // Compares the blocks that start at samples 3200 and 3232; one differing sample is enough.
    bool differ = false;

    for (int i = 0; i < 32; ++i)
        differ = differ || out.getSample (0, 32 * 100 + i) != out.getSample (0, 32 * 101 + i);

    EXPECT_TRUE (differ);
}

// The noise is the same in every render: two crushers made a while apart
// hiss alike, and one prepared again starts its noise over, as a bounce does.
TEST (BitCrusherProcessor, NoiseRepeatsInEveryRender)
{
    // The noise filter's sweep follows the host's transport, which this test has none of.
    const auto render = [] (FactoryEffect& e)
    {
        runOnMessageThread ([&]
                            {
                                crusherOf (e).filter.getParameterById (AutoFilterProcessor::lfoAmpIndex)->setPlainValue (0.0f);
                                // Preparing again restarts the noise, so each render begins at the
                                // same point of it. The render below has no warm-up block, so that
                                // first stretch is compared as well.
                                e->prepareToPlay (48000.0, 512);
                            });
        return runInBlocks (*e, silence (8192), { 512 });
    };

    FactoryEffect first (crusherCode, 48000.0);
    crusherClean (first);
    crusherSet (first, BitCrusherProcessor::noiseIndex, -30.0f);
    crusherSet (first, BitCrusherProcessor::noiseModeIndex, 0.0f);
    const auto a = render (first);
    // Without this, renders that were all silent would agree and prove nothing.
    ASSERT_GT (a.getRMSLevel (0, 0, a.getNumSamples()), 1.0e-3f);

    // The same object prepared a second time, before the pause; the second crusher is made after
    // it.
    const auto again = render (first);
    // Whole seconds apart, where a seed from the clock would differ.
    juce::Thread::sleep (1100);
    FactoryEffect second (crusherCode, 48000.0);
    crusherClean (second);
    crusherSet (second, BitCrusherProcessor::noiseIndex, -30.0f);
    crusherSet (second, BitCrusherProcessor::noiseModeIndex, 0.0f);
    const auto b = render (second);

    // A fresh crusher is the same to the bit; one prepared again draws the same
    // noise through a filter whose smoothing may keep a rounding's trace.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            ASSERT_EQ (b.getSample (ch, i), a.getSample (ch, i)) << "second crusher, sample " << i;
            ASSERT_NEAR (again.getSample (ch, i), a.getSample (ch, i), 1.0e-6f) << "prepared again, sample " << i;
        }
}

TEST (BitCrusherProcessor, SpreadAndMonoBlocks)
{
    // The amplitude of 0.4 leaves headroom: at 200 % the left output is 1.5 l - 0.5 r, which is at
    // most 0.8.
    auto in = crusherNoise (512, 5, 0.4f);

    for (const float spread : { 0.0f, 100.0f, 200.0f })
    {
        SCOPED_TRACE (spread);
        FactoryEffect e (crusherCode, 48000.0);
        crusherClean (e);
        crusherSet (e, BitCrusherProcessor::spreadIndex, spread);
        const auto out = crusherRun (e, in);
        const float w = spread / 100.0f;

        for (int i = 0; i < 512; ++i)
        {
            const float l = in.getSample (0, i), r = in.getSample (1, i);
            // Mid and side, with only the side scaled by w. For l = 0.4, r = 0 and w = 2, m is 0.2
            // and s is 0.4, so the outputs are 0.6 and -0.2.
            const float m = (l + r) * 0.5f, s = (l - r) * 0.5f * w;
            ASSERT_NEAR (out.getSample (0, i), m + s, 1.0e-6f) << i;
            ASSERT_NEAR (out.getSample (1, i), m - s, 1.0e-6f) << i;
        }
    }

    // A mono block is crushed on its own channel, with no side to spread.
    FactoryEffect e (crusherCode, 48000.0);
    crusherClean (e);
    crusherSet (e, BitCrusherProcessor::spreadIndex, 200.0f);
    crusherSet (e, BitCrusherProcessor::bitsIndex, 2.0f);
    auto mono = in;
    // The last argument keeps the existing samples, so the remaining channel is the former left
    // one.
    mono.setSize (1, 512, true);
    const auto out = crusherRun (e, mono);
    ASSERT_EQ (out.getNumChannels(), 1);

    for (int i = 0; i < 512; ++i)
    {
        const float x = mono.getSample (0, i);
        // fmod keeps the sign of x, so this cuts towards zero: for -0.3 the remainder is -0.05 and
        // the result -0.25.
        ASSERT_FLOAT_EQ (out.getSample (0, i), x - std::fmod (x, 0.25f)) << i;
    }
}

TEST (BitCrusherProcessor, ScopeGetsEveryTenthSample)
{
    FactoryEffect e (crusherCode, 48000.0);
    auto& c = crusherOf (e);
    runInBlocks (*e, silence (512), { 512 }); // warm-up: 51 values, phase 2

    const struct
    {
        // The phase carries over from block to block as (phase + n) mod 10: 2 + 512 gives 4, one
        // more sample gives 5, and 100 more give 5 again. The counts expected below are 51, 0, 9
        // and 0.
        int n, phaseBefore;
    } blocks[] = { { 512, 2 }, { 1, 4 }, { 100, 5 }, { 3, 5 } };

    for (const auto& b : blocks)
    {
        SCOPED_TRACE (b.n);
        ASSERT_EQ (c.getScopePhase(), b.phaseBefore);
        // The queue still holds the 51 warm-up values the first time round, so the test measures
        // growth and not the fill level.
        const int before = c.scopeFifos[0].getNumReady();
        runInBlocks (*e, silence (b.n), { b.n });
        EXPECT_EQ (c.scopeFifos[0].getNumReady() - before, juce::jmax (0, (b.n - b.phaseBefore) / 10));
        EXPECT_EQ (c.scopeFifos[1].getNumReady(), c.scopeFifos[0].getNumReady());
        // As large as a queue's total size. The values themselves are dropped; emptying both
        // queues keeps them from filling up over the loop.
        float drain[1000];
        c.scopeFifos[0].read (drain, c.scopeFifos[0].getNumReady());
        c.scopeFifos[1].read (drain, c.scopeFifos[1].getNumReady());
    }
}

TEST (BitCrusherProcessor, FilterStateRoundTrip)
{
    // The restored effect is left at its starting values, 2 bits among them, so the 12 bits
    // checked below can only come from the saved state.
    FactoryEffect source (crusherCode, 48000.0), restored (crusherCode, 48000.0);

    runOnMessageThread ([&]
                        {
                            crusherOf (source).filter.freqParam->setPlainValue (500.0f);
                            crusherOf (source).filter.setFilterType (2);
                            source->getParameterById (BitCrusherProcessor::bitsIndex)->setPlainValue (12.0f);
                        });

    restoreEffectState (*restored, saveEffectState (*source));
    EXPECT_NEAR (crusherOf (restored).filter.freqParam->getPlainValue(), 500.0f, 0.5f);
    EXPECT_EQ (crusherOf (restored).filter.getFilterType(), 2);
    EXPECT_EQ (restored->getParameterById (BitCrusherProcessor::bitsIndex)->getPlainValue(), 12.0f);
    // Restoring a value must leave the parameter's range alone, so its end is still 24 and not 12.
    EXPECT_NEAR (restored->getParameterById (BitCrusherProcessor::bitsIndex)->getCurrentRangeEnd(), 24.0f, 1.0e-6f);
}
} // namespace
