/*
 * Drives a four-band equaliser made from its factory code, first alone and then in a slot of an
 * effects host, and checks its starting values, its sound and its saved state. Gain is measured by
 * sending a sine through the effect in blocks and fitting a sine to the settled part of the
 * output. Parameter changes go through the message thread, and a band's design takes up a new
 * frequency only when a block runs, so tests process audio before they read the driven value. The
 * state tests move the bands away from their start, save, load into another instance and compare
 * band by band once loading has ended.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/ParametricEQProcessor.h"
#include "effects/dynamics/filterdesign/FilterMeasure.h"
#include "effects/host/EffectsHost.h"
#include "plugin/MySharedData.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;

constexpr int parametricCode = ParametricEQProcessor::parametricEQFactoryCode;

// The cast is to a reference, so an effect of another class throws std::bad_cast here instead of
// handing a null pointer to the test.
ParametricEQProcessor& parametricOf (InternalPlugin& effect)
{
    return dynamic_cast<ParametricEQProcessor&> (effect);
}

// Index 0 is "Mix", 1 "Fc", 2 "Gain" and 3 "BW" (or "none"). The result is dereferenced unchecked,
// so band and index must both be 0 to 3.
MidiParam& parametricBandParam (ParametricEQProcessor& eq, int band, int index)
{
    return *eq.getBand (band).getOwnParameter (index);
}

// The gain of a settled sine through the effect, left channel, in dB.
double parametricGainDb (InternalPlugin& effect, double hz, double rate = 44100.0)
{
    // The filter's start-up transient would spoil the fit, so the first 0.3 s are processed but
    // not measured. At 44100 Hz that is 13230 samples to settle and 8820 to measure.
    const int settle = (int) (0.3 * rate);
    const int total = settle + (int) (0.2 * rate);
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    const auto out = runInBlocks (effect, makeBuffer (2, total, [=] (int, int i) { return 0.5f * (float) std::sin (w * i); }),
                                  { 512 });
    // The input's amplitude is 0.5, so dividing by it turns the fitted amplitude into a gain: a
    // fitted 0.125 gives 0.25, about -12 dB.
    return filter_test::toDb (filter_test::fitSineAmplitude (out.getReadPointer (0), settle, total, w) / 0.5);
}

//==============================================================================
TEST (ParametricEQProcessor, FactoryCodeGivesTheEqualiserWithItsFourShelves)
{
    FactoryEffect effect (parametricCode);
    ASSERT_NE (effect.get(), nullptr);
    auto& eq = parametricOf (*effect);

    EXPECT_EQ (eq.getName(), "Parametric EQ");
    // The instance reports -1 and not the factory code it was made from, so its own description
    // cannot be used to look up that code.
    EXPECT_EQ (eq.typeCode, -1);
    EXPECT_EQ (eq.getPluginDescription().uniqueId, -1);

    ASSERT_EQ (eq.getParameterCount(), 12);

    for (int i = 0; i < 12; ++i)
    {
        auto& p = *eq.getParameterById (i);
        EXPECT_EQ (p.getParameterID(), "p" + juce::String (i));
        EXPECT_EQ (p.getName (100), "p" + juce::String (i));
        EXPECT_EQ (p.getNormalisedValue(), 0.0f);
    }

    // Type ids within family 2 (Butterworth): low shelf, two band shelves, high shelf. Only the
    // band shelves have a bandwidth, which is why the outer bands name their fourth parameter
    // "none".
    const int types[] = { 6, 8, 8, 7 };
    const float mixes[] = { 0.1f, 0.3f, 0.5f, 0.8f };
    const char* resNames[] = { "none", "BW", "BW", "none" };

    for (int b = 0; b < 4; ++b)
    {
        SCOPED_TRACE ("band " + std::to_string (b));
        auto& band = eq.getBand (b);
        const auto copy = band.copyDesign();

        EXPECT_FALSE (band.analyse.load());
        EXPECT_EQ (copy.familyId, 2);
        EXPECT_EQ (copy.typeId, types[b]);
        EXPECT_EQ (copy.transitionSamples, 50);

        // The probe is never run. It has the same family and type as the band, so it tells at
        // which index of the copied params the order and the gain stand.
        auto probe = Dsp::Catalogue::createDesign (2, types[b], 1, 0);
        EXPECT_EQ (copy.params[probe->findParamId (Dsp::idOrder)], 2.0);
        EXPECT_NEAR (copy.params[probe->findParamId (Dsp::idGain)], 0.01, 1.0e-12);

        EXPECT_EQ (parametricBandParam (eq, b, 1).getName (100), "Fc");
        EXPECT_NEAR (parametricBandParam (eq, b, 1).getPlainValue(), 10.0f, 1.0e-4f);
        EXPECT_EQ (parametricBandParam (eq, b, 2).getName (100), "Gain");
        EXPECT_EQ (parametricBandParam (eq, b, 3).getName (100), resNames[b]);
        EXPECT_NEAR (parametricBandParam (eq, b, 0).getNormalisedValue(), mixes[b], 1.0e-6f);
    }

    // The bands' "Fc" reaches their designs at the first block.
    runInBlocks (eq, silence (512), { 512 });

    for (int b = 0; b < 4; ++b)
        EXPECT_NEAR (eq.getBand (b).getDrivenDesignValue (1), 10.0, 1.0e-9) << b;
}

TEST (ParametricEQProcessor, NewEqualiserIsFlatAndABandShapesTheSound)
{
    FactoryEffect effect (parametricCode);
    auto& eq = parametricOf (*effect);

    // Each band starts with a gain of 0.01 dB, so even four in a row add up to no more than 0.04
    // dB, inside the tolerance of 0.05.
    for (double hz : { 20.0, 63.0, 250.0, 1000.0, 4000.0, 12000.0, 20000.0 })
        EXPECT_NEAR (parametricGainDb (eq, hz), 0.0, 0.05) << hz << " Hz";

    // Band 0, the low shelf, at 469.5 Hz and -12 dB.
    runOnMessageThread ([&]
                        {
                            parametricBandParam (eq, 0, 1).setNormalisedValue (0.5f, true, 0.0);
                            parametricBandParam (eq, 0, 2).setPlainValue (-12.0f);
                        });

    // 20 Hz lies far below the corner, where a low shelf gives its whole gain. This run also
    // carries the new "Fc" into the design, so it must come before the driven value is read.
    EXPECT_NEAR (parametricGainDb (eq, 20.0), -12.0, 0.1);
    EXPECT_NEAR (eq.getBand (0).getDrivenDesignValue (1), 469.5, 0.1);
    // At its corner frequency the shelf has reached half its gain in dB: -6 of -12.
    EXPECT_NEAR (parametricGainDb (eq, 469.5), -6.0, 0.2);

    // A band switched off leaves the chain.
    runOnMessageThread ([&] { eq.getBand (0).enabledParam.setPlainValue (0.0f); });
    // The band's gain is still set to -12 dB, so a flat reading can only come from the band being
    // skipped.
    EXPECT_NEAR (parametricGainDb (eq, 20.0), 0.0, 0.05);
}

//==============================================================================
struct ParametricChain
{
    // The host is built on the message thread, with its rate and block size set before a slot is
    // filled. The list entry is added after the reset so that it is there when choose() searches
    // the list.
    ParametricChain()
    {
        runOnMessageThread ([this]
                            {
                                host = std::make_unique<EffectsHost>();
                                host->sharedData->sampleRate = 44100.0;
                                host->sharedData->blockSize = 512;
                                host->sharedData->resetPluginList();

                                // No menu lists the equaliser: a test-only entry for its code.
                                juce::PluginDescription d;
                                d.pluginFormatName = "custom";
                                d.category = "Native";
                                d.name = d.descriptiveName = d.fileOrIdentifier = "Parametric EQ";
                                // The entry carries the factory code, not the -1 that a finished
                                // instance reports. Its name must stay equal to the one choose()
                                // compares with.
                                d.uniqueId = parametricCode;
                                d.numInputChannels = d.numOutputChannels = 2;
                                host->sharedData->knownPluginList.addType (d);
                            });
    }

    // The host is released here on the message thread. Left to the member's own destructor, it
    // would be destroyed on the test's thread.
    ~ParametricChain() { runOnMessageThread ([this] { host.reset(); }); }

    // If no entry has the name, the slot is left as it was and nothing is reported, so callers
    // check equaliserIn() for null afterwards. The queue is drained so that messages posted by the
    // selection are handled before the slot is read.
    void choose (int slot)
    {
        runOnMessageThread ([&]
                            {
                                for (const auto& type : host->sharedData->getEffectPluginList())
                                    if (type.name == "Parametric EQ")
                                        host->getSlot (slot)->selectPlugin (type, true);
                            });
        drainMessageQueue();
    }

    // Null means either an empty slot or a different effect in it. The pointer is not owned by the
    // caller and must be fetched again after load(), which can replace the instance.
    ParametricEQProcessor* equaliserIn (int slot) const
    {
        auto* node = host->getEffect (slot);
        return node != nullptr ? dynamic_cast<ParametricEQProcessor*> (node->getInternalPlugin()) : nullptr;
    }

    // A ValueTree is a handle to shared data, so the returned copy holds the children that
    // saveState() added to the parent.
    juce::ValueTree save()
    {
        juce::ValueTree parent ("Sampler0");
        runOnMessageThread ([&] { host->saveState (parent); });
        return parent;
    }

    void load (const juce::ValueTree& parent)
    {
        runOnMessageThread ([&] { host->loadState (parent); });
        drainMessageQueue();
    }

    std::unique_ptr<EffectsHost> host;
};

TEST (ParametricEQProcessor, BandsAndAnalyserPlayWithTheSlotsPlayHead)
{
    ParametricChain chain;
    chain.choose (0);
    auto* eq = chain.equaliserIn (0);
    ASSERT_NE (eq, nullptr);

    for (int b = 0; b < 4; ++b)
        EXPECT_NE (eq->getBand (b).getPlayHead(), nullptr) << b;

    EXPECT_NE (eq->analyser.getPlayHead(), nullptr);

    juce::Random random (2);
    // Noise between -0.5 and 0.5 from a fixed seed, so each run hears the same input.
    const auto input = makeBuffer (2, 2048, [&] (int, int) { return random.nextFloat() - 0.5f; });
    const auto out = runInBlocks (*eq, input, { 512 });
    // Only the second half is measured, from the third block of 512 on, when the chain is already
    // running.
    EXPECT_GT (out.getMagnitude (0, 1024, 1024), 0.1f);
    EXPECT_TRUE (eq->analyser.isLive());
}

//==============================================================================
// Every band's "Mix", "Fc", "Gain", "BW" and "Enabled", set apart from their start.
void parametricMoveBands (ParametricEQProcessor& eq)
{
    runOnMessageThread ([&]
                        {
                            for (int b = 0; b < 4; ++b)
                            {
                                // Gives 16 different values from 0.15 (band 0, "Mix") to 0.9 (band
                                // 3, index 3), all within 0 to 1. The band's share is at most
                                // 0.15, less than the step of 0.2 between parameters, so a swapped
                                // band or parameter shows up in the comparison.
                                for (int i = 0; i < 4; ++i)
                                    parametricBandParam (eq, b, i).setNormalisedValue (0.15f + 0.2f * (float) i + 0.05f * (float) b, true, 0.0);

                                // Bands 0 and 2 go off, 1 and 3 stay on, so both states have to
                                // survive the round trip.
                                eq.getBand (b).enabledParam.setPlainValue (b % 2 == 0 ? 0.0f : 1.0f);
                            }
                        });
}

// The first argument is the reference and the second the restored one. Only the second is waited
// for, up to five seconds, because its state may still be loading when restoring returns.
void parametricExpectBandsAlike (ParametricEQProcessor& a, ParametricEQProcessor& b)
{
    EXPECT_TRUE (waitFor ([&] { return ! b.isLoadingState(); }, 5000));

    for (int band = 0; band < 4; ++band)
    {
        SCOPED_TRACE ("band " + std::to_string (band));

        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (parametricBandParam (b, band, i).getNormalisedValue(), parametricBandParam (a, band, i).getNormalisedValue(), 1.0e-5f) << i;

        EXPECT_EQ (b.getBand (band).enabledParam.getPlainValue(), a.getBand (band).enabledParam.getPlainValue());
        EXPECT_EQ (b.getBand (band).copyDesign().transitionSamples, 50);
        EXPECT_EQ (b.getBand (band).getTypeId(), a.getBand (band).getTypeId());
    }
}

TEST (ParametricEQProcessor, BandsRoundTripThroughTheState)
{
    // The restored instance starts from the factory values, so a match with the moved bands can
    // only come from the state.
    FactoryEffect original (parametricCode), restored (parametricCode);
    auto& a = parametricOf (*original);
    parametricMoveBands (a);

    const auto state = saveEffectState (a);

    for (int b = 0; b < 4; ++b)
        EXPECT_TRUE (state.getChildWithName ("band" + juce::String (b)).isValid()) << b;

    restoreEffectState (*restored, state);
    parametricExpectBandsAlike (a, parametricOf (*restored));
}

TEST (ParametricEQProcessor, BandsRoundTripThroughASlotIntoAFreshAndTheSameChain)
{
    ParametricChain saved;
    saved.choose (0);
    auto* a = saved.equaliserIn (0);
    ASSERT_NE (a, nullptr);
    // The chain named saved lives to the end of the test, which keeps this instance valid as the
    // reference for all three comparisons.
    parametricMoveBands (*a);
    const auto parent = saved.save();

    {
        ParametricChain fresh;
        fresh.load (parent);
        auto* b = fresh.equaliserIn (0);
        ASSERT_NE (b, nullptr);
        parametricExpectBandsAlike (*a, *b);
    }

    // Into the same chain: the instance (own code -1) is made anew and takes the state.
    ParametricChain same;
    same.choose (0);
    same.load (parent);
    auto* c = same.equaliserIn (0);
    ASSERT_NE (c, nullptr);
    parametricExpectBandsAlike (*a, *c);

    // A second generation: what was just loaded is saved and loaded again, and is still compared
    // with the first instance, so a drift over repeated saves would show. The pointer c must not
    // be used after this line.
    same.load (same.save());
    auto* d = same.equaliserIn (0);
    ASSERT_NE (d, nullptr);
    parametricExpectBandsAlike (*a, *d);
}
} // namespace
