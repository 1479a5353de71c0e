/*
 * Measures the gain effect with constant input, so that the output at a sample shows the gain in
 * force at that sample and a fade can be compared with a straight line. Rendering twice through
 * the same effect separates the fade-in of the first block from what a later parameter change
 * does. The last test puts the effect in a slot of an effects host and silences it, which leaves
 * only the slot's dry share to be heard.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/GainProcessor.h"
#include "effects/host/EffectsHost.h"
#include "plugin/MySharedData.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// With the default value of 1 the output samples are the gains themselves.
juce::AudioBuffer<float> dc (int channels, int length, float value = 1.0f)
{
    return makeBuffer (channels, length, [=] (int, int) { return value; });
}

// The effect's only parameter sits at index 0. The result is dereferenced unchecked and refers to
// the effect's own object, so it is valid only while the effect lives.
MidiParam& gainOf (InternalPlugin& effect)
{
    return *effect.getParameterById (0);
}

TEST (GainProcessor, DescribesItselfAsTheListedEffect)
{
    FactoryEffect gain (GainProcessor::gainTypeCode);
    ASSERT_NE (gain.get(), nullptr);

    // JUCE builds a plug-in's identifier string from the format, name, file and unique id, so
    // changing one of these changes the string by which an effect is identified.
    const auto d = gain->getPluginDescription();
    EXPECT_EQ (d.name, "Gain");
    EXPECT_EQ (d.descriptiveName, "Gain");
    EXPECT_EQ (d.fileOrIdentifier, "Gain");
    EXPECT_EQ (d.uniqueId, 40);
    EXPECT_EQ (d.pluginFormatName, "custom");
    EXPECT_EQ (d.category, "Native");
    EXPECT_EQ (d.manufacturerName, "Tarnhollow Software");
    EXPECT_EQ (d.version, "8.3.0");
    EXPECT_EQ (gain->getStateIdentifier().toString(), "Gain");
    EXPECT_TRUE (gain->autoLoadDefaultPreset);
}

TEST (GainProcessor, HasOneGainParameterFromMinus100To24dB)
{
    FactoryEffect gain (GainProcessor::gainTypeCode);

    ASSERT_EQ (gain->getParameterCount(), 1);
    EXPECT_EQ (gain->getParameters().size(), 1);

    auto& p = gainOf (*gain);
    EXPECT_EQ (p.getName (100), "Gain");
    EXPECT_EQ (p.getIdentifier().toString(), "Gain");
    EXPECT_EQ (p.getUnits(), "dB");
    EXPECT_FLOAT_EQ (p.getRangeStart(), -100.0f);
    EXPECT_FLOAT_EQ (p.getRangeEnd(), 24.0f);
    EXPECT_NEAR (p.getRange().convertTo0to1 (0.0f), 0.5f, 1.0e-6f); // 0 dB in the middle of the control
    // The default is stored as a linear position, (0 + 100) / 124 = 0.8065, although the skewed
    // control shows 0 dB at 0.5.
    EXPECT_NEAR (p.getDefaultProportion(), 0.8064516f, 1.0e-6f);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.0f);
}

// The gain starts at 0 and reaches its target at the end of the first block: sample 256 is at 0.5,
// sample 511 just below 1, and everything from 512 on at 1.
TEST (GainProcessor, FirstBlockFadesInFromSilence)
{
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels == 1 ? "mono" : "stereo");
        FactoryEffect gain (GainProcessor::gainTypeCode);
        const auto out = runInBlocks (*gain, dc (channels, 1024), { 512 });

        for (int ch = 0; ch < channels; ++ch)
            for (int k = 0; k < 1024; ++k)
                ASSERT_NEAR (out.getSample (ch, k), k < 512 ? (float) k / 512.0f : 1.0f, 1.0e-6f) << ch << " " << k;
    }
}

TEST (GainProcessor, StepToMinus100dBFadesOverOneBlockToExactSilence)
{
    FactoryEffect gain (GainProcessor::gainTypeCode);
    // This run uses up the fade-in, so the step below starts from a gain of 1. Its output is not
    // needed.
    runInBlocks (*gain, dc (2, 1024), { 512 });

    gainOf (*gain).setPlainValue (-100.0f);
    const auto out = runInBlocks (*gain, dc (2, 1024), { 512 });

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int k = 0; k < 512; ++k)
            ASSERT_NEAR (out.getSample (ch, k), 1.0f - (float) k / 512.0f, 1.0e-6f) << k;

        // The bottom of the range means a gain of exactly 0, not the 0.00001 that -100 dB would
        // give by formula, so the comparison needs no tolerance. One decibel higher, at -99 dB,
        // the formula applies again.
        for (int k = 512; k < 1024; ++k)
            ASSERT_EQ (out.getSample (ch, k), 0.0f) << k;
    }
}

TEST (GainProcessor, DecibelsGiveTheirLinearGain)
{
    struct Case { float db; float gain; };

    for (const auto& c : { Case { 0.0f, 1.0f }, Case { -6.0f, 0.5011872f }, Case { 24.0f, 15.848932f },
                           Case { -99.0f, 1.1220185e-5f } })
    {
        FactoryEffect gain (GainProcessor::gainTypeCode);
        gainOf (*gain).setPlainValue (c.db);
        // Sample 1000 is in the second block, past the fade-in. The tolerance scales with the
        // gain, so that -99 dB is checked as strictly as +24 dB.
        const auto out = runInBlocks (*gain, dc (2, 1024, 0.5f), { 512 });
        EXPECT_NEAR (out.getSample (1, 1000), 0.5f * c.gain, 1.0e-6f * c.gain) << c.db << " dB";
    }
}

// The slot's own mix around the effect: with the effect silent, the output is
// the dry share alone, and a change of "Mix" ramps it over 1000 samples.
TEST (GainProcessor, SlotMixCrossFadesToDryOverExactly1000Samples)
{
    for (int block : { 64, 512 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (block));
        std::unique_ptr<EffectsHost> host;
        PluginReferencer::Ptr slot;

        runOnMessageThread ([&]
                            {
                                host = std::make_unique<EffectsHost>();
                                // Rate and block size are set before the slot receives its effect,
                                // and the gain is at -100 dB before it is installed, so the wet
                                // signal has no audible level to fade from.
                                host->sharedData->sampleRate = 44100.0;
                                host->sharedData->blockSize = block;
                                slot = host->getSlot (0);
                                auto* effect = InternalPlugin::createInternalEffect (GainProcessor::gainTypeCode);
                                gainOf (*effect).setPlainValue (-100.0f);
                                slot->effect->installInternalPlugin (effect, "custom-Gain");
                            });

        auto run = [&] (int length)
        {
            auto b = dc (2, length);
            juce::AudioBuffer<float> out (2, length);
            juce::AudioBuffer<float> chunk (2, block);

            // Each pass copies a full block, so length must be a multiple of block: 2048 is 32
            // blocks of 64 or 4 of 512.
            for (int start = 0; start < length; start += block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    chunk.copyFrom (ch, 0, b, ch, start, block);

                juce::MidiBuffer midi;
                slot->effect->process (chunk, midi);

                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, start, chunk, ch, 0, block);
            }

            return out;
        };

        run (2048); // the slot's own fade-in to fully wet
        EXPECT_EQ (run (block).getSample (0, block - 1), 0.0f);

        // Written on the effect inside the slot and read back from the slot, since both show one
        // shared value.
        slot->effect->getInternalPlugin()->mixParam.setPlainValue (0.0f);
        EXPECT_FLOAT_EQ (slot->effect->mixParam.getPlainValue(), 0.0f) << "the slot shares the effect's Mix";

        const auto out = run (2048);

        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 2048; ++k)
                ASSERT_NEAR (out.getSample (ch, k), k < 1000 ? (float) k / 1000.0f : 1.0f, 1.0e-5f) << k;

        runOnMessageThread ([&]
                            {
                                // The slot reference is dropped before the host it came from, both
                                // on the message thread.
                                slot = nullptr;
                                host.reset();
                            });
    }
}
} // namespace
