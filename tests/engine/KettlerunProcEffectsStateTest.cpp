// The effects chosen on the MIX page for the thru and beats slots, and their
// settings, are part of the project: saved with the main processor's state and
// restored from it.
#include "engine/KettlerunProjectRig.h"
#include "support/HostileTrees.h"
#include "support/TreeDifferences.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST (KettlerunProcEffectsState, TheThruAndBeatsEffectsComeBackWithTheirSettings)
{
    const auto made = projectWithEffects();
    const auto& project = made.tree;
    ASSERT_TRUE (project.isValid());

    // The chain holds the thru and the beats slot, in the form a player saves its chain.
    const auto chain = project.getChildWithName ("effectsChain");
    ASSERT_TRUE (chain.isValid());
    EXPECT_EQ ((int) chain["numOfEffects"], chain.getNumChildren());
    ASSERT_GE (chain.getNumChildren(), 2);
    EXPECT_EQ (chain.getChild (0).getType().toString(), "effect0");

    StateRig restored;
    ASSERT_TRUE (restored.restore (project));
    expectTheProjectsEffects (restored, made.filterFrequency);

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
    EXPECT_EQ (effectCode (rig.chain(), 0), MultiBandEQProcessor::eqTypeCode);
}

// The ring modulator's three sections, switched on in a player's slot, are on
// again after the project is restored and saved again, twice over.
TEST (KettlerunProcEffectsState, TheRingModulatorsSectionsSurviveThroughAPlayersSlot)
{
    const auto made = projectWithEffects();
    auto project = made.tree;
    ASSERT_TRUE (project.isValid());

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        StateRig restored;
        ASSERT_TRUE (restored.restore (project));
        expectTheProjectsEffects (restored, made.filterFrequency);
        project = restored.save();
    }
}

// An effect in a chain takes its state up after the chain has loaded, on a
// thread of its own: until it has, the project counts as loading, which is
// what an offline block waits for. The main processor's chain and a player's.
TEST (KettlerunProcEffectsState, AnEffectTakingUpItsStateCountsAsTheProjectLoading)
{
    StateRig rig;

    for (auto* host : { rig.chains()[0], rig.chains()[1] })
    {
        auto* effect = rig.choose (*host, 0, "Multi Band EQ");
        ASSERT_NE (effect, nullptr);
        ASSERT_TRUE (rig.settled());

        bool loadingOnceHandedOver = false;
        runOnMessageThread ([&]
                            {
                                juce::MemoryBlock bytes;
                                effect->getStateInformation (bytes);

                                // The effect takes the state up once this job has ended.
                                effect->setStateInformation (bytes.getData(), (int) bytes.getSize());
                                loadingOnceHandedOver = rig.kettle.proc->isLoadingState();
                            });

        EXPECT_TRUE (loadingOnceHandedOver);
        EXPECT_TRUE (waitFor ([&] { return ! rig.kettle.proc->isLoadingState(); }, 10000));
    }
}
