// The effects chosen on the MIX page for the thru and beats slots, and their
// settings, are part of the project: saved with the main processor's state and
// restored from it.
#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/modulation/RingModProcessor.h"
#include "engine/KettlerunProjectRig.h"
#include "support/HostileTrees.h"
#include "support/TreeDifferences.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

constexpr int multiBandEQCode = 5, autoFilterCode = 2;

float valueOf (EffectsHost& host, int slot, int parameter)
{
    float v = 0.0f;
    runOnMessageThread ([&]
                        {
                            if (auto* hosted = host.getEffect (slot)->getInternalPlugin())
                                v = hosted->getParameterById (parameter)->getPlainValue();
                        });
    return v;
}

int codeIn (EffectsHost& host, int slot)
{
    int code = 0;
    runOnMessageThread ([&]
                        {
                            if (host.getEffect (slot)->hostsProcessor())
                                code = host.getEffect (slot)->getPluginDescription().uniqueId;
                        });
    return code;
}
} // namespace

TEST (KettlerunProcEffectsState, TheThruAndBeatsEffectsComeBackWithTheirSettings)
{
    juce::ValueTree project;
    float filterFrequency = 0.0f;

    {
        StateRig rig;
        auto* thru = rig.choose (rig.chain(), 0, "Multi Band EQ");
        auto* beats = rig.choose (rig.chain(), 1, "AutoFilter");
        ASSERT_NE (thru, nullptr);
        ASSERT_NE (beats, nullptr);

        runOnMessageThread ([&]
                            {
                                thru->getParameterById (MultiBandEQProcessor::firstBandIndex + 1)->setPlainValue (-12.0f);
                                beats->getParameterById (AutoFilterProcessor::freqIndex)->setNormalisedValue (0.3f, true, 0.0);
                                filterFrequency = beats->getParameterById (AutoFilterProcessor::freqIndex)->getPlainValue();
                                rig.chain().getEffect (0)->mixParam.setPlainValue (40.0f);
                            });

        project = rig.save();
    }

    // The chain holds the thru and the beats slot, in the form a player saves its chain.
    const auto chain = project.getChildWithName ("effectsChain");
    ASSERT_TRUE (chain.isValid());
    EXPECT_EQ ((int) chain["numOfEffects"], chain.getNumChildren());
    ASSERT_GE (chain.getNumChildren(), 2);
    EXPECT_EQ (chain.getChild (0).getType().toString(), "effect0");

    StateRig restored;
    ASSERT_TRUE (restored.restore (project));
    auto& slots = restored.chain();

    ASSERT_GE (slots.getNumSlots(), 2);
    EXPECT_EQ (codeIn (slots, 0), multiBandEQCode);
    EXPECT_EQ (codeIn (slots, 1), autoFilterCode);
    EXPECT_NEAR (valueOf (slots, 0, MultiBandEQProcessor::firstBandIndex + 1), -12.0f, 1.0e-4f);
    EXPECT_NEAR (valueOf (slots, 1, AutoFilterProcessor::freqIndex), filterFrequency, 1.0e-3f);
    EXPECT_NEAR (slots.getEffect (0)->mixParam.getPlainValue(), 40.0f, 1.0e-4f);

    // Saved again, each slot holds what it held, its effect's state included.
    const auto again = restored.save().getChildWithName ("effectsChain");
    ASSERT_EQ (again.getNumChildren(), chain.getNumChildren());

    for (int i = 0; i < chain.getNumChildren(); ++i)
    {
        auto slot = chain.getChild (i).createCopy(), slotAgain = again.getChild (i).createCopy();
        const auto differences = treeDifferences (hostile_trees::effectStateOf (slot), hostile_trees::effectStateOf (slotAgain));
        EXPECT_TRUE (differences.isEmpty()) << differences.joinIntoString ("\n");

        slot.removeProperty ("state", nullptr);
        slotAgain.removeProperty ("state", nullptr);
        EXPECT_TRUE (treeDifferences (slot, slotAgain).isEmpty()) << treeDifferences (slot, slotAgain).joinIntoString ("\n");
    }
}

// Projects saved before the chain was part of them leave the slots as they are.
TEST (KettlerunProcEffectsState, AProjectWithoutAChainKeepsTheSlots)
{
    StateRig rig;
    auto project = rig.save();
    project.removeChild (project.getChildWithName ("effectsChain"), nullptr);

    ASSERT_NE (rig.choose (rig.chain(), 0, "Multi Band EQ"), nullptr);
    ASSERT_TRUE (rig.restore (project));
    EXPECT_EQ (codeIn (rig.chain(), 0), multiBandEQCode);
}

// The ring modulator's three sections, switched on in a player's slot, are on
// again after the project is restored and saved again.
TEST (KettlerunProcEffectsState, TheRingModulatorsSectionsSurviveThroughAPlayersSlot)
{
    constexpr int sections[] = { RingModProcessor::flangerEnableIndex, RingModProcessor::chorusEnableIndex,
                                 RingModProcessor::filterEnableIndex };
    juce::ValueTree project;

    {
        StateRig rig;
        auto* ringMod = rig.choose (*rig.kettle.proc->players[0]->getEffectsHost(), 0, "RingMod");
        ASSERT_NE (ringMod, nullptr);

        runOnMessageThread ([&]
                            {
                                for (int i : sections)
                                    ringMod->getParameterById (i)->setPlainValue (1.0f);
                            });

        project = rig.save();
    }

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        StateRig restored;
        ASSERT_TRUE (restored.restore (project));
        auto& host = *restored.kettle.proc->players[0]->getEffectsHost();

        for (int i : sections)
            EXPECT_EQ (valueOf (host, 0, i), 1.0f) << i;

        project = restored.save();
    }
}
