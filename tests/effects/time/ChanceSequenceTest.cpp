/*
 * Checks a sequence of steps that fire by chance, along with its saved state. The tests compare
 * shouldTrigger with a juce::Random of the same seed, so the number and order of draws matter as
 * much as the results. Steps wrap round the sequence, and the current step records the last hit.
 */
#include "effects/time/ChanceSequence.h"

#include <gtest/gtest.h>

namespace
{
// Draws no random number, so filling a sequence leaves it in line with a reference generator.
void chanceFill (ChanceSequence& s, float p)
{
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        s.setProbability (i, p);
}

TEST (ChanceSequence, FreshNeverFiresAndCertainAlwaysFires)
{
    ChanceSequence s;
    int fired = 0;

    for (int i = 0; i < 10000; ++i)
        fired += s.shouldTrigger (i) ? 1 : 0;

    EXPECT_EQ (fired, 0);
    EXPECT_EQ (s.getCurrentStep(), -1);

    chanceFill (s, 1.0f);

    // A step fires when its probability is greater than the draw. Draws lie from 0 to just below
    // 1, so 0 cannot fire and 1 cannot miss.
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE (s.shouldTrigger (i)) << i;

    EXPECT_EQ (s.getCurrentStep(), 9999 % 16);
}

TEST (ChanceSequence, StepsWrapAndNegativeStepsMissButStillDraw)
{
    ChanceSequence s (42);
    s.setProbability (1, 1.0f);

    EXPECT_TRUE (s.shouldTrigger (17));
    EXPECT_EQ (s.getCurrentStep(), 1);
    // 18 wraps to step 2, whose probability is zero; a miss leaves the current step at the last
    // hit.
    EXPECT_FALSE (s.shouldTrigger (18));
    EXPECT_EQ (s.getCurrentStep(), 1);

    // -1 draws one number: the next draw is the third of the generator.
    chanceFill (s, 0.5f);
    juce::Random reference (42);
    reference.nextFloat();
    reference.nextFloat();

    EXPECT_FALSE (s.shouldTrigger (-1));
    // Keeps pace with the draw made for step -1. Without it the comparisons below would be one
    // number apart.
    reference.nextFloat();

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (s.shouldTrigger (i), 0.5f > reference.nextFloat()) << i;
}

TEST (ChanceSequence, OneSeedDrawsAsTheFrameworkGenerator)
{
    ChanceSequence a (777), b (777);
    chanceFill (a, 0.3f);
    chanceFill (b, 0.3f);
    juce::Random reference (777);

    for (int i = 0; i < 1000; ++i)
    {
        const bool expected = 0.3f > reference.nextFloat();
        ASSERT_EQ (a.shouldTrigger (i), expected) << i;
        ASSERT_EQ (b.shouldTrigger (i), expected) << i;
    }
}

TEST (ChanceSequence, StateRoundTripsAsDoublesAndMissingKeysReadZero)
{
    ChanceSequence s (1);

    // Sixteenths are exact in both float and double, so the round trip can be compared without
    // tolerance.
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        s.setProbability (i, (float) i / 16.0f);

    juce::ValueTree tree ("Effect");
    s.writeState (tree);

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
    {
        const auto v = tree.getProperty ("prob" + juce::String (i));
        EXPECT_TRUE (v.isDouble()) << i;
        EXPECT_DOUBLE_EQ ((double) v, i / 16.0);
    }

    tree.removeProperty ("prob3", nullptr);
    ChanceSequence loaded (2);
    // Starts from a value other than zero, so the zero below must come from readState and not from
    // a fresh sequence.
    loaded.setProbability (3, 0.9f);
    loaded.readState (tree);

    EXPECT_EQ (loaded.getProbability (3), 0.0f);
    EXPECT_EQ (loaded.getProbability (15), 15.0f / 16.0f);
    EXPECT_EQ (loaded.getProbability (0), 0.0f);
}
} // namespace
