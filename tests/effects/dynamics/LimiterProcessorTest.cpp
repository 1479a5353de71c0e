/*
 * Checks the limiter, which passes sound through three compressor processors, set up as
 * compressor, gate and expander, and offers some of their parameters as its own proxies. The tests
 * follow values from proxy to stage, measure the level the stages settle at, and check the
 * disabled state and what is saved. Proxies are addressed by index, so the name lists, the source
 * table and the state test all depend on one order. Parameters are set on the message thread
 * before any audio is run.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/LimiterProcessor.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;
using Comp = CompressorProcessor;

constexpr int limiterCode = LimiterProcessor::limiterTypeCode;

// The reference points into the effect that e owns and must not outlive it. The cast holds only
// for an effect made with limiterCode.
LimiterProcessor& limiter (FactoryEffect& e)
{
    return *dynamic_cast<LimiterProcessor*> (e.get());
}

// A 1 kHz sine, the same in both channels, with rmsDb as its RMS level, not its peak. The peak of
// a sine is its RMS times the square root of 2, so -40 dB means 0.01 and an amplitude of 0.01414.
juce::AudioBuffer<float> steadySine (int length, double rate, float rmsDb)
{
    const double w = juce::MathConstants<double>::twoPi * 1000.0 / rate;
    const float amplitude = juce::Decibels::decibelsToGain (rmsDb) * juce::MathConstants<float>::sqrt2;
    // The phase comes from the sample index in double precision, so no rounding error adds up over
    // a long buffer.
    return makeBuffer (2, length, [=] (int, int i) { return amplitude * (float) std::sin (w * i); });
}

// RMS level from sample from up to, but not including, to, which must be the larger. The sum is of
// squares, so the factor is 10, not 20: a mean square of 0.0001 gives -40 dB. Silence gives minus
// infinity.
double limiterRmsDb (const juce::AudioBuffer<float>& b, int ch, int from, int to)
{
    double sum = 0.0;

    for (int i = from; i < to; ++i)
        sum += (double) b.getSample (ch, i) * b.getSample (ch, i);

    return 10.0 * std::log10 (sum / (to - from));
}

//==============================================================================
TEST (LimiterProcessor, IdentityParametersAndStageSettings)
{
    FactoryEffect e (limiterCode);
    ASSERT_NE (e.get(), nullptr);
    auto& l = limiter (e);

    EXPECT_EQ (l.getName(), "Limiter");
    EXPECT_EQ (l.typeCode, 16);
    EXPECT_EQ (l.getLatencySamples(), 0);
    EXPECT_EQ (l.enabledParam.getValue(), 1.0f);

    // The position in this list is the proxy's index. "Post Gain" comes last although it belongs
    // to the compressor stage.
    const juce::StringArray shown { "Pregain", "Comp Threshold", "Comp Ratio", "Comp Attack", "Comp Release",
                                    "Exp Threshold", "Exp Ratio", "Exp Attack", "Exp Release",
                                    "Gate Threshold", "Gate Ratio", "Gate Attack", "Gate Release", "Post Gain" };
    // In the same order as the shown names. These also name the children of the saved state, so
    // changing one changes the saved format.
    const juce::StringArray ids { "PreGain", "CompThreshold", "CompRatio", "CompAttack", "CompRelease",
                                  "ExpThreshold", "ExpRatio", "ExpAttack", "ExpRelease",
                                  "GateThreshold", "GateRatio", "GateAttack", "GateRelease", "PostGain" };

    ASSERT_EQ (l.getParameterCount(), LimiterProcessor::numParameters);

    for (int i = 0; i < shown.size(); ++i)
    {
        EXPECT_EQ (l.getParameterById (i)->getName (100), shown[i]) << i;
        EXPECT_EQ (l.getParameterById (i)->getIdentifier().toString(), ids[i]) << i;
    }

    // Each proxy moves its own stage's parameter.
    const struct
    {
        // Proxy index in the lists above, then the stage and the parameter that it must move.
        // Thresholds (1, 5, 9) and releases (4, 8, 12) lie four places apart, so swapped stages
        // would show. Both gains, 0 and 13, go to the compressor stage.
        int proxy;
        Comp* stage;
        int index;
    } sources[] = {
        { 0, &l.compressorStage, Comp::preGainIndex },    { 1, &l.compressorStage, Comp::thresholdIndex },
        { 4, &l.compressorStage, Comp::releaseIndex },    { 5, &l.expanderStage, Comp::thresholdIndex },
        { 8, &l.expanderStage, Comp::releaseIndex },      { 9, &l.gateStage, Comp::thresholdIndex },
        { 12, &l.gateStage, Comp::releaseIndex },         { 13, &l.compressorStage, Comp::postGainIndex },
    };

    for (const auto& s : sources)
    {
        runOnMessageThread ([&] { l.getParameterById (s.proxy)->setNormalisedValue (0.25f, true, 0.0); });
        EXPECT_NEAR (s.stage->param (s.index).getValue(), 0.25f, 1.0e-6f) << shown[s.proxy];
    }

    // The loop above has moved parameters of the first limiter, so the values it is built with are
    // read from a new one.
    FactoryEffect fresh (limiterCode);
    auto& f = limiter (fresh);
    auto& c = f.compressorStage;

    EXPECT_EQ (c.compressorMode.load(), Comp::downwardCompression);
    EXPECT_EQ (f.expanderStage.compressorMode.load(), Comp::upwardCompression);
    EXPECT_EQ (f.gateStage.compressorMode.load(), Comp::downwardExpansion);
    // Ratio and knee are compared as normalised values, release and threshold in plain units.
    EXPECT_NEAR (c.param (Comp::ratioIndex).getValue(), 0.6f, 1.0e-6f);
    EXPECT_NEAR (c.param (Comp::kneeIndex).getValue(), 0.7f, 1.0e-6f);
    EXPECT_NEAR (c.param (Comp::releaseIndex).getPlainValue(), 70.0f, 1.0e-3f);
    EXPECT_NEAR (c.param (Comp::thresholdIndex).getPlainValue(), -15.0f, 1.0e-3f);
    EXPECT_EQ (c.param (Comp::autoReleaseIndex).getPlainValue(), 1.0f);
    EXPECT_NEAR (c.param (Comp::softClipIndex).getPlainValue(), 1.0f, 1.0e-4f);
    EXPECT_FALSE (c.param (Comp::softClipIndex).isHeldOrGesturing());
    EXPECT_FALSE (c.autoLoadDefaultPreset);

    // The expander and gate keep the compressor's own construction values.
    for (auto* stage : { &f.expanderStage, &f.gateStage })
    {
        EXPECT_NEAR (stage->param (Comp::ratioIndex).getPlainValue(), 0.5f, 1.0e-4f);
        EXPECT_NEAR (stage->param (Comp::releaseIndex).getPlainValue(), 10.0f, 1.0e-3f);
        EXPECT_NEAR (stage->param (Comp::kneeIndex).getPlainValue(), 0.5f, 1.0e-4f);
        EXPECT_EQ (stage->param (Comp::autoReleaseIndex).getPlainValue(), 0.0f);
    }
}

TEST (LimiterProcessor, SteadySineSettlesWhereTheThreeStagesPutIt)
{
    const double rate = 44100.0;
    // Two seconds, 88200 samples. The windows measured below are 22050 long, half a second or 500
    // whole periods of the sine, so no cut-off period skews the RMS.
    const int length = (int) rate * 2;

    // The gate lowers -40 dB by 12.5 dB, the expander raises that by 18.75 dB.
    {
        FactoryEffect e (limiterCode, rate);
        const auto out = runInBlocks (*e, steadySine (length, rate, -40.0f), { 512 });

        // -40 - 12.5 = -52.5, then + 18.75 = -33.75. Both steps are half the distance to -15 dB:
        // 25 / 2 down and 37.5 / 2 up.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (limiterRmsDb (out, ch, length - 22050, length), -33.75, 0.2) << ch;
    }

    // "Post Gain" raises the compressor stage's output before the other two act on it.
    {
        FactoryEffect e (limiterCode, rate);
        runOnMessageThread ([&] { e->getParameterById (13)->setPlainValue (6.0f); });
        const auto out = runInBlocks (*e, steadySine (length, rate, -40.0f), { 512 });

        // The gain makes -40 into -34 dB. By the same halves the gate takes off 9.5, giving -43.5,
        // and the expander adds 14.25, giving -29.25: 6 dB more in is 4.5 dB more out. The same
        // level in this window and in the last one shows that it has settled.
        EXPECT_NEAR (limiterRmsDb (out, 0, 22050, 44100), -29.25, 0.2);
        EXPECT_NEAR (limiterRmsDb (out, 0, length - 22050, length), -29.25, 0.2);
    }
}

TEST (LimiterProcessor, DisabledPassesTheBlockBitExact)
{
    FactoryEffect e (limiterCode);
    runOnMessageThread ([&] { e->enabledParam.setNormalisedValue (0.0f, true, 0.0); });

    // The fixed seed gives the same noise on every run, from -0.5 to just under 0.5.
    juce::Random random (5);
    const auto in = makeBuffer (2, 4096, [&] (int, int) { return random.nextFloat() - 0.5f; });
    const auto out = runInBlocks (*e, in, { 512, 100 });

    // Compared without tolerance, so even a gain of almost 1 would fail. ASSERT stops at the first
    // wrong sample instead of reporting thousands.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << ch << " " << i;
}

TEST (LimiterProcessor, StateHoldsTheProxiesOnlyAndLeavesTheStagesAsBuilt)
{
    FactoryEffect e (limiterCode), other (limiterCode);
    auto& l = limiter (e);
    auto& d = limiter (other);

    runOnMessageThread ([&]
                        {
                            // Proxy 1 is the compressor's threshold and proxy 10 the gate's ratio;
                            // both are looked for in the other limiter after the restore.
                            l.getParameterById (1)->setPlainValue (-30.0f);
                            l.getParameterById (10)->setNormalisedValue (0.9f, true, 0.0);
                            // Settings without a proxy: not saved, so they come back as built.
                            l.compressorStage.param (Comp::kneeIndex).setNormalisedValue (0.1f, true, 0.0);
                            d.gateStage.setCompressorMode (Comp::downwardCompression);
                        });

    const auto state = saveEffectState (l);

    // The frame's fixed children and one child per proxy, nothing of the stages.
    juce::StringArray expected { "session", "intPlugEnabled", "Mute", "Pan", "Solo", "Volume" };

    for (int i = 0; i < LimiterProcessor::numParameters; ++i)
        expected.add (l.getParameterById (i)->getIdentifier().toString());

    juce::StringArray children;

    for (int i = 0; i < state.getNumChildren(); ++i)
        children.add (state.getChild (i).getType().toString());

    // Sorting makes the order of the children irrelevant, while a missing, extra or doubled one
    // still fails. Joined into one string, both lists are printed whole on a failure.
    expected.sort (false);
    children.sort (false);
    EXPECT_EQ (children.joinIntoString (" "), expected.joinIntoString (" "));

    // The mode is set back by hand before the restore, so the last check shows that restoring
    // leaves it alone, not that it resets it.
    runOnMessageThread ([&] { d.gateStage.setCompressorMode (Comp::downwardExpansion); });
    restoreEffectState (d, state);

    EXPECT_NEAR (d.compressorStage.param (Comp::thresholdIndex).getPlainValue(), -30.0f, 1.0e-3f);
    EXPECT_NEAR (d.gateStage.param (Comp::ratioIndex).getValue(), 0.9f, 1.0e-5f);
    // The saved limiter had 0.1 here, so 0.7 shows that the knee did not travel with the state.
    EXPECT_NEAR (d.compressorStage.param (Comp::kneeIndex).getValue(), 0.7f, 1.0e-6f);
    EXPECT_EQ (d.expanderStage.compressorMode.load(), Comp::upwardCompression);
    EXPECT_EQ (d.gateStage.compressorMode.load(), Comp::downwardExpansion);
}
} // namespace
