// The numbers of a restored project: a value or range far out of proportion in
// any parameter child (the equalisers' bands, the effect slots, the effects'
// own parameters) must leave the output finite and sounding, and the project
// restored after it must sound as it does in a fresh instance.
#include "engine/KettlerunProjectRig.h"
#include "support/HostileTrees.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace testing_support;

constexpr float identicalDb = 0.1f;
constexpr float audibleRms = 1.0e-3f; // -60 dBFS
constexpr float soundingShare = 0.1f; // a spoiled project sounds at least 20 dB below the real one

// The project as the editor makes it, with effects on the thru and beats paths.
juce::ValueTree validProject()
{
    const auto made = projectWithEffects();
    EXPECT_TRUE (made.tree.isValid());
    return made.tree;
}

// What a fresh instance given the project sounds like from its second bar on.
Rendered freshRendering (const juce::ValueTree& project)
{
    StateRig fresh;
    EXPECT_TRUE (fresh.restore (project));
    return fresh.renderFromTheSecondBar();
}

float dbBetween (float a, float b)
{
    return std::abs (juce::Decibels::gainToDecibels (a, -200.0f) - juce::Decibels::gainToDecibels (b, -200.0f));
}

// The thru level at its lowest, the crossfade all on the (silent) beats side and the
// plug-in switched off silence the output by design: for them only finiteness counts.
bool maySilence (const juce::String& path)
{
    return path == "Thru" || path == "Crossfade" || path == "intPlugEnabled";
}

// Each spoiled copy of the project, restored into one instance, then the project itself:
// of the children selects takes, every shares-th from the share-th on.
void checkSpoiledChildren (const std::function<bool (const juce::String&)>& selects, int share = 0, int shares = 1)
{
    const auto project = validProject();
    const auto reference = freshRendering (project);
    ASSERT_TRUE (reference.finite);
    ASSERT_GT (reference.rms(), audibleRms);

    const auto children = hostile_trees::parameterChildrenOf (project);
    StateRig rig;
    int checked = 0, selected = 0;

    for (const auto& child : children)
    {
        if (! selects (child.path) || selected++ % shares != share)
            continue;

        for (const auto& [spoiling, spoil] : hostile_trees::numberSpoilers())
        {
            SCOPED_TRACE (child.path + ", " + spoiling);
            ++checked;

            ASSERT_TRUE (rig.restore (child.editedCopy (project, spoil)));
            const auto spoiled = rig.render (rig.bar());
            EXPECT_TRUE (spoiled.finite);

            if (! maySilence (child.path))
                EXPECT_GT (spoiled.rms(), soundingShare * reference.rms());

            ASSERT_TRUE (rig.restore (project));
            const auto restored = rig.renderFromTheSecondBar();
            EXPECT_TRUE (restored.finiteThroughout);
            EXPECT_LT (dbBetween (restored.rms(), reference.rms()), identicalDb)
                << juce::Decibels::gainToDecibels (restored.rms()) << " dB against " << juce::Decibels::gainToDecibels (reference.rms());
        }
    }

    EXPECT_GT (checked, 0);
}
} // namespace

TEST (KettlerunProcStateNumbers, TheProjectReachesEveryEqualiserBandAndEffectParameter)
{
    juce::StringArray paths;

    for (const auto& child : hostile_trees::parameterChildrenOf (validProject()))
        paths.add (child.path);

    for (const auto* expected : { "ThruLo", "ThruHi", "BeatszLo", "BeatsHi", "effectsChain/effect0/Mix",
                                  "effectsChain/effect0/state/Low", "effectsChain/effect1/state/intPlugEnabled" })
        EXPECT_TRUE (paths.contains (expected)) << expected << " in " << paths.joinIntoString (", ");
}

TEST (KettlerunProcStateNumbers, TheThruEqualisersLowBandOutOfAllProportion)
{
    checkSpoiledChildren ([] (const juce::String& path) { return path == "ThruLo"; });
}

// The two larger tables a share at a time, each share in a process of its own: the
// whole of the effect slots' took 52 s on an idle machine and 145 s with every
// processor busy, half the suite's limit for one test.
constexpr int processorShares = 4, effectSlotShares = 6;

class KettlerunProcStateNumbersOfTheProcessor : public testing::TestWithParam<int>
{
};

TEST_P (KettlerunProcStateNumbersOfTheProcessor, EveryOtherParameterOutOfAllProportion)
{
    checkSpoiledChildren ([] (const juce::String& path) { return path != "ThruLo" && ! path.startsWith ("effectsChain/"); },
                          GetParam(), processorShares);
}

INSTANTIATE_TEST_SUITE_P (Shares, KettlerunProcStateNumbersOfTheProcessor, testing::Range (0, processorShares));

class KettlerunProcStateNumbersOfTheEffectSlots : public testing::TestWithParam<int>
{
};

TEST_P (KettlerunProcStateNumbersOfTheEffectSlots, EveryParameterOutOfAllProportion)
{
    checkSpoiledChildren ([] (const juce::String& path) { return path.startsWith ("effectsChain/"); }, GetParam(),
                          effectSlotShares);
}

INSTANTIATE_TEST_SUITE_P (Shares, KettlerunProcStateNumbersOfTheEffectSlots, testing::Range (0, effectSlotShares));

// An input block that is no numbers comes out, delayed, as it went in; it leaves
// no filter or ramp on the paths stuck: from the second bar on the project
// sounds as in an instance that never had it.
TEST (KettlerunProcStateNumbers, ABlockThatIsNoNumbersLeavesTheNextBarsSounding)
{
    const auto project = validProject();
    const auto reference = freshRendering (project);

    for (float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (poison);
        StateRig rig;
        ASSERT_TRUE (rig.restore (project));
        rig.render (rig.bar());

        juce::AudioBuffer<float> audio (2, rig.kettle.blockSize);
        juce::MidiBuffer midi;

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), poison, audio.getNumSamples());

        rig.kettle.run (audio, midi);

        const auto after = rig.renderFromTheSecondBar();
        EXPECT_TRUE (after.finite);
        EXPECT_LT (dbBetween (after.rms(), reference.rms()), identicalDb);
    }
}
