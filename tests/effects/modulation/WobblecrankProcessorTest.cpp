/*
 * Checks the Wobblecrank effect, factory code 20, by building it through the test harness, setting
 * parameters, rendering audio and comparing the output or the saved state with expected values.
 * Each test first makes a WobbleSharedHold, which fixes the sample rate and transport while the
 * effects exist. The audio tests call wobbleQuiet, so that an amount changed afterwards is the
 * only modulation at work.
 */
#include "core/DeliveredParamState.h"
#include "effects/EffectHarness.h"
#include "effects/dynamics/filterdesign/FilterMeasure.h"
#include "effects/modulation/WobblecrankProcessor.h"
#include "plugin/MySharedData.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;

constexpr double wobbleTestRate = 48000.0;
constexpr int wobbleTestBlock = 512;

// Keeps the shared data alive with a playing 4/4 transport at 120 bpm. Declare it before any
// FactoryEffect: locals are destroyed in reverse order, so the effects then go while the shared
// data is still held.
struct WobbleSharedHold
{
    WobbleSharedHold()
    {
        runOnMessageThread ([this]
                            {
                                shared = MySharedData::getInstance();
                                shared->sampleRate = wobbleTestRate;
                                juce::AudioPlayHead::PositionInfo p;
                                p.setBpm (120.0);
                                p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
                                p.setPpqPosition (0.0);
                                p.setIsPlaying (true);
                                shared->playHead.setPosition (p);
                            });
    }

    // Drops the reference on the message thread, so that if it is the last one the shared data is
    // destroyed there.
    ~WobbleSharedHold() { runOnMessageThread ([this] { shared.reset(); }); }

    std::shared_ptr<MySharedData> shared;
};

WobblecrankProcessor& wobbleOf (FactoryEffect& e)
{
    return *dynamic_cast<WobblecrankProcessor*> (e.get());
}

// Sustain 100 %, a 1 ms attack, the filter LFO still, and every amount at 0.
void wobbleQuiet (WobblecrankProcessor& w)
{
    w.getParameterById (WobblecrankProcessor::sustainIndex)->setPlainValue (100.0f);
    w.getParameterById (WobblecrankProcessor::attackIndex)->setPlainValue (1.0f);
    w.getParameterById (WobblecrankProcessor::lfoAmpIndex)->setPlainValue (0.0f);

    // Relies on the five amounts having consecutive indices. Their range runs from -100 to 100 %,
    // so 0.5 is the point where the envelope moves nothing.
    for (int i = WobblecrankProcessor::mixModIndex; i <= WobblecrankProcessor::lfoAmpModIndex; ++i)
        w.getParameterById (i)->setNormalisedValue (0.5f, false, 0.0);
}

juce::AudioBuffer<float> wobbleSine (double hz, float amplitude, double seconds)
{
    const double step = juce::MathConstants<double>::twoPi * hz / wobbleTestRate;
    return makeBuffer (2, (int) (seconds * wobbleTestRate), [=] (int, int i) { return amplitude * (float) std::sin (step * i); });
}

// The 1 kHz gain of the last 0.2 s of a second of loud sine, in dB.
double wobbleSettledGainDb (InternalPlugin& effect)
{
    const double w = juce::MathConstants<double>::twoPi * 1000.0 / wobbleTestRate;
    const auto out = runInBlocks (effect, wobbleSine (1000.0, 0.5f, 1.0), { wobbleTestBlock });
    const int total = out.getNumSamples();
    // With 48000 samples the fit covers 38400 to 48000, exactly 200 cycles, which leaves out the
    // start of the envelope and filter. Dividing by the input amplitude 0.5 makes an unchanged
    // level read 0 dB.
    return filter_test::toDb (filter_test::fitSineAmplitude (out.getReadPointer (0), total - (int) (0.2 * wobbleTestRate), total, w) / 0.5);
}

//==============================================================================
TEST (WobblecrankProcessor, ParametersInOrderWithTheirSourcesIdentifiers)
{
    WobbleSharedHold hold;
    FactoryEffect e (20, wobbleTestRate, wobbleTestBlock);
    ASSERT_NE (e.get(), nullptr);
    auto& w = wobbleOf (e);

    EXPECT_EQ (w.getName(), "Wobblecrank");
    EXPECT_EQ (w.typeCode, 20);
    EXPECT_EQ (w.enabledParam.getPlainValue(), 0.0f);
    ASSERT_EQ (w.getParameterCount(), 20);

    const char* names[] = { "Mix", "Track Mode", "Threshold", "Attack", "Decay", "Sustain", "Release", "Attack Slope",
                            "Release Slope", "Mix Mod", "Freq Mod", "Res Mod", "LFO F Mod", "LFO Amp Mod", "Base", "Res",
                            "Freq", "Amp", "Skew", "Phase" };
    // Identifiers are checked apart from the names because the two do not match: the parameter
    // shown as "Freq" has the identifier "LFOFreq", while "Freq" is the identifier of "Base".
    const char* ids[] = { "Mix", "Mode", "Threshold", "Attack", "Decay", "Sustain", "Release", "AttackSlope", "ReleaseSlope",
                          "MixMod", "FreqMod", "ResMod", "LFOFMod", "LFOAmpMod", "Freq", "Res", "LFOFreq", "LFOAmp",
                          "LFOWarp", "LFOPhase" };

    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ (w.getParameterById (i)->getName (100), names[i]) << i;
        EXPECT_EQ (w.getParameterById (i)->getIdentifier().toString(), ids[i]) << i;
    }

    for (int i = WobblecrankProcessor::mixModIndex; i <= WobblecrankProcessor::lfoAmpModIndex; ++i)
    {
        auto* amount = w.getParameterById (i);
        EXPECT_EQ (amount->getUnits(), "%") << i;
        EXPECT_FLOAT_EQ (amount->getCurrentRangeStart(), -100.0f) << i;
        EXPECT_FLOAT_EQ (amount->getCurrentRangeEnd(), 100.0f) << i;
        // The first two amounts start at 0.75, which is +50 % on an evenly spread range from -100
        // to 100, the other three at 0.5, its middle.
        EXPECT_FLOAT_EQ (amount->getNormalisedValue(), i <= WobblecrankProcessor::freqModIndex ? 0.75f : 0.5f) << i;
    }

    // One "Mix" for the slot, the filter and parameter 0.
    auto* mix = w.getParameterById (WobblecrankProcessor::mixIndex);
    // Pointers are compared here, so all three must share one value object; separate objects with
    // equal values would fail.
    EXPECT_EQ (mix->getValueObject(), w.mixParam.getValueObject());
    EXPECT_EQ (mix->getValueObject(), w.filter.getParameterById (AutoFilterProcessor::mixIndex)->getValueObject());
    EXPECT_EQ (w.mixParam.getNormalisedValue(), 1.0f);
}

TEST (WobblecrankProcessor, ModeRenamesItselfAndHoldsDecayAndSustainInTriggerMode)
{
    WobbleSharedHold hold;
    FactoryEffect e (20, wobbleTestRate, wobbleTestBlock);
    auto& w = wobbleOf (e);
    auto* mode = w.getParameterById (WobblecrankProcessor::modeIndex);
    auto* decay = w.getParameterById (WobblecrankProcessor::decayIndex);
    auto* sustain = w.getParameterById (WobblecrankProcessor::sustainIndex);

    EXPECT_EQ (mode->getValueObject()->getColour(), juce::Colour (0xff008000));
    EXPECT_TRUE (mode->shiftOffColour);
    EXPECT_FALSE (w.follower.generator.getUseDecay());

    // The checks come after deliverParameterNotices, so that reactions which arrive as notices
    // have run by then.
    runOnMessageThread ([&] { mode->setNormalisedValue (1.0f, true, 0.0); });
    deliverParameterNotices();
    EXPECT_EQ (mode->getName (100), "Trigger Mode");
    EXPECT_TRUE (w.follower.generator.getUseDecay());
    EXPECT_TRUE (decay->isHeldOrGesturing());
    EXPECT_TRUE (sustain->isHeldOrGesturing());

    runOnMessageThread ([&] { mode->setNormalisedValue (0.0f, true, 0.0); });
    deliverParameterNotices();
    EXPECT_EQ (mode->getName (100), "Track Mode");
    EXPECT_FALSE (w.follower.generator.getUseDecay());
    EXPECT_FALSE (decay->isHeldOrGesturing());
    EXPECT_FALSE (sustain->isHeldOrGesturing());
}

TEST (WobblecrankProcessor, WithoutAmountsItSoundsAsItsFilterAlone)
{
    WobbleSharedHold hold;
    FactoryEffect e (20, wobbleTestRate, wobbleTestBlock);
    FactoryEffect alone (AutoFilterProcessor::autoFilterTypeCode, wobbleTestRate, wobbleTestBlock);
    auto& w = wobbleOf (e);
    wobbleQuiet (w);
    // The lone filter's LFO is stopped as well, to match wobbleQuiet; otherwise its cut-off would
    // move and the outputs would part.
    alone->getParameterById (AutoFilterProcessor::lfoAmpIndex)->setPlainValue (0.0f);

    juce::Random random (3);
    // The generator hands out a new value on each call, so the noise is drawn once and both
    // effects get the same 10240 samples.
    const auto input = makeBuffer (2, 20 * wobbleTestBlock, [&] (int, int) { return random.nextFloat() - 0.5f; });
    const auto a = runInBlocks (w, input, { wobbleTestBlock });
    const auto b = runInBlocks (*alone, input, { wobbleTestBlock });

    // The comparison has no tolerance: at zero amounts the envelope may not disturb the filter
    // even by a rounding.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
}

TEST (WobblecrankProcessor, FreqModSweepsTheCutOffAcrossTheWholeRange)
{
    WobbleSharedHold hold;

    {
        FactoryEffect e (20, wobbleTestRate, wobbleTestBlock);
        auto& w = wobbleOf (e);
        wobbleQuiet (w);
        // With sustain at 100 % the envelope stays at 1 under the loud sine, so the whole -100 %
        // reaches the cut-off and pulls it far below 1 kHz.
        w.getParameterById (WobblecrankProcessor::freqModIndex)->setPlainValue (-100.0f);
        EXPECT_LT (wobbleSettledGainDb (w), -40.0);
        EXPECT_NEAR (w.follower.getEnvelope(), 1.0f, 1e-6f);
    }

    {
        FactoryEffect e (20, wobbleTestRate, wobbleTestBlock);
        auto& w = wobbleOf (e);
        wobbleQuiet (w);
        w.getParameterById (WobblecrankProcessor::freqModIndex)->setPlainValue (100.0f);
        EXPECT_NEAR (wobbleSettledGainDb (w), 0.0, 0.1);
    }
}

TEST (WobblecrankProcessor, MembersAreSavedAndTheThresholdSurvivesAReload)
{
    WobbleSharedHold hold;
    FactoryEffect e (20, wobbleTestRate, wobbleTestBlock), f (20, wobbleTestRate, wobbleTestBlock);
    auto& w = wobbleOf (e);
    w.getParameterById (WobblecrankProcessor::thresholdIndex)->setPlainValue (-20.0f);

    juce::ValueTree extra ("Effect");
    runOnMessageThread ([&] { w.saveExtraState (extra); });
    EXPECT_TRUE (extra.getChildWithName ("AutoFilter").isValid()) << extra.toXmlString();
    EXPECT_TRUE (extra.getChildWithName ("EnvelopeFollower").isValid()) << extra.toXmlString();

    const auto state = saveEffectState (w);
    // The state goes into a second effect, not back into e, where the value would be in place
    // already.
    restoreEffectState (wobbleOf (f), state);

    auto* threshold = wobbleOf (f).getParameterById (WobblecrankProcessor::thresholdIndex);
    EXPECT_NEAR (threshold->getPlainValue(), -20.0f, 0.01f);
    EXPECT_EQ (threshold->getUnits(), "dB");
    // The middle of the travel has to be -40 dB after the reload, which checks the range's curve
    // as well as the stored value.
    EXPECT_NEAR (threshold->copyRange().convertFrom0to1 (0.5f), -40.0f, 0.01f);
}
} // namespace
