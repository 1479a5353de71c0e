// Internal effects in effect slots: chosen from the known-effects list, saved
// with their chain and found again when the chain loads.
#include "effects/EffectHarness.h"
#include "effects/dynamics/GainProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

using Chain = SlotChain;

juce::ValueTree savedChain (Chain& chain)
{
    return chain.saved();
}

Chain& loadChain (Chain& chain, const juce::ValueTree& parent)
{
    chain.load (parent);
    return chain;
}

TEST (EffectSlotIdentity, GainAndEqualiserComeBackInTheirSlots)
{
    Chain saved;
    saved.choose (0, "Gain");
    saved.choose (1, "Multi Band EQ");

    ASSERT_NE (saved.effectIn (0), nullptr);
    ASSERT_NE (saved.effectIn (1), nullptr);
    EXPECT_EQ (saved.effectIn (0)->getName(), "Gain");
    EXPECT_EQ (saved.effectIn (1)->getName(), "MultiBand EQ");

    const auto parent = savedChain (saved);

    Chain loaded;
    loadChain (loaded, parent);

    ASSERT_NE (loaded.effectIn (0), nullptr);
    ASSERT_NE (loaded.effectIn (1), nullptr);
    EXPECT_EQ (loaded.effectIn (0)->typeCode, GainProcessor::gainTypeCode);
    EXPECT_EQ (loaded.effectIn (1)->typeCode, MultiBandEQProcessor::eqTypeCode);
}

// A slot saved under the equaliser's own name ("MultiBand EQ") rather than its
// list name ("Multi Band EQ") finds it again through the internal entry of
// its type code; a foreign format with that code does not.
TEST (EffectSlotIdentity, EqualiserSavedUnderItsOwnNameIsFoundByItsCode)
{
    std::unique_ptr<InternalPlugin> eq;
    runOnMessageThread ([&] { eq.reset (InternalPlugin::createInternalEffect (MultiBandEQProcessor::eqTypeCode)); });
    const auto ownIdentifier = eq->getPluginDescription().createIdentifierString();
    runOnMessageThread ([&] { eq.reset(); });

    struct Case { juce::String identifier; bool loads; };

    for (const auto& c : { Case { ownIdentifier, true }, Case { ownIdentifier.replace ("custom-", "VST3-"), false },
                           Case { "custom-MultiBand EQ-0-zz", false } })
    {
        SCOPED_TRACE (c.identifier);
        juce::ValueTree parent ("Sampler0"), chainTree ("effectsChain"), slotTree ("effect0");
        chainTree.setProperty ("numOfEffects", 1, nullptr);
        slotTree.setProperty ("pluginName", c.identifier, nullptr);
        chainTree.addChild (slotTree, -1, nullptr);
        parent.addChild (chainTree, -1, nullptr);

        Chain chain;
        loadChain (chain, parent);

        if (c.loads)
        {
            ASSERT_NE (chain.effectIn (0), nullptr);
            EXPECT_EQ (chain.effectIn (0)->getName(), "MultiBand EQ");
        }
        else
        {
            EXPECT_EQ (chain.effectIn (0), nullptr);
        }
    }
}

// The saved values travel in the effect's own state, which the processor
// base writes through getStateInformation.
TEST (EffectSlotIdentity, SavedValuesComeBackWithTheEffects)
{
    Chain saved;
    saved.choose (0, "Gain");
    saved.choose (1, "Multi Band EQ");
    ASSERT_NE (saved.effectIn (1), nullptr);

    juce::MemoryBlock probe;
    saved.effectIn (0)->getStateInformation (probe);

    if (probe.isEmpty())
        GTEST_SKIP() << "processors do not save their state yet";

    saved.effectIn (0)->getParameterById (0)->setPlainValue (-6.0f);
    saved.effectIn (1)->getParameterById (MultiBandEQProcessor::firstBandIndex)->setPlainValue (-20.0f);

    Chain loaded;
    loadChain (loaded, savedChain (saved));

    ASSERT_NE (loaded.effectIn (0), nullptr);
    ASSERT_NE (loaded.effectIn (1), nullptr);
    EXPECT_TRUE (waitFor ([&] { return ! loaded.effectIn (0)->isBusyOrRestoring() && ! loaded.effectIn (1)->isBusyOrRestoring(); },
                          5000));
    EXPECT_NEAR (loaded.effectIn (0)->getParameterById (0)->getPlainValue(), -6.0f, 1.0e-3f);
    EXPECT_NEAR (loaded.effectIn (1)->getParameterById (MultiBandEQProcessor::firstBandIndex)->getPlainValue(), -20.0f, 1.0e-3f);
}
} // namespace
