/*
 * Drives a gate with blocks of constant ones at chosen song positions, so each output sample
 * equals the gain applied, and reads the envelope and step sequence afterwards. The hold object
 * writes tempo and position to the shared play head, and the next block reads them, so a position
 * has to be set before its block. It is declared ahead of the effects so that the shared data
 * outlives them. The last test instead saves and reloads a plugin chain to see that step
 * probabilities survive.
 */
#include "effects/EffectHarness.h"
#include "effects/modulation/GaterProcessor.h"
#include "plugin/MySharedData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;

constexpr double gaterTestRate = 48000.0;
constexpr int gaterTestBlock = 512;

struct GaterSharedHold
{
    GaterSharedHold()
    {
        runOnMessageThread ([this]
                            {
                                shared = MySharedData::getInstance();
                                shared->sampleRate = gaterTestRate;
                            });
    }

    ~GaterSharedHold() { runOnMessageThread ([this] { shared.reset(); }); }

    // With withPpq false the ppq stays empty, as from a host that reports tempo and transport but
    // no song position.
    void setPosition (double ppq, double bpm = 120.0, bool withPpq = true)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (bpm);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });

        if (withPpq)
            p.setPpqPosition (ppq);

        p.setIsPlaying (true);
        shared->playHead.setPosition (p);
    }

    std::shared_ptr<MySharedData> shared;
};

GaterProcessor& gaterOf (FactoryEffect& e)
{
    return *dynamic_cast<GaterProcessor*> (e.get());
}

void gaterFill (GaterProcessor& g, float p)
{
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        g.chance.setProbability (i, p);
}

// One block of a constant at the given position; returns the block.
juce::AudioBuffer<float> gaterBlock (GaterSharedHold& hold, InternalPlugin& effect, double ppq, int n = gaterTestBlock,
                                     double bpm = 120.0)
{
    hold.setPosition (ppq, bpm);
    juce::AudioBuffer<float> block (2, n);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, n);

    juce::MidiBuffer midi;
    effect.processBlock (block, midi);
    return block;
}

// 512 samples last 0.01067 s and 120 BPM is two quarter notes a second, so a block advances
// 0.02133 quarter notes. A step of 0.25 therefore lasts about 11.7 blocks.
constexpr double gaterPpqPerBlock = gaterTestBlock * 2.0 / gaterTestRate; // 120 BPM

//==============================================================================
TEST (GaterProcessor, IdentityParametersAndForcedMix)
{
    GaterSharedHold hold;
    FactoryEffect e (29, gaterTestRate, gaterTestBlock);
    ASSERT_NE (e.get(), nullptr);
    auto& g = gaterOf (e);

    EXPECT_EQ (g.getName(), "Chance Gate");
    EXPECT_EQ (g.typeCode, 29);
    ASSERT_EQ (g.getParameterCount(), 2);
    EXPECT_EQ (g.getParameterById (0)->getIdentifier(),
               g.envelope.getParameter (ADSR_Generator::attackIndex).getIdentifier());
    EXPECT_EQ (g.getParameterById (1)->getIdentifier(),
               g.envelope.getParameter (ADSR_Generator::releaseIndex).getIdentifier());
    EXPECT_EQ (g.getParameterById (0)->getName (100), "Attack");
    EXPECT_EQ (g.getParameterById (1)->getName (100), "Release");
    EXPECT_FALSE (g.envelope.getUseDecay());

    // Moved to one half first, so that reading 1.0 after a block shows that processing itself puts
    // the mix back to full.
    g.mixParam.setNormalisedValue (0.5f, false, 0.0);
    gaterBlock (hold, g, 0.0);
    EXPECT_EQ (g.mixParam.getNormalisedValue(), 1.0f);
    EXPECT_FLOAT_EQ (g.mixParam.getPlainValue(), 100.0f);
}

// No probability is set, so the test leans on a new gate's defaults, under which no step fires.
TEST (GaterProcessor, NeverFiringSettlesAtTheNodeFloor)
{
    GaterSharedHold hold;
    FactoryEffect e (29, gaterTestRate, gaterTestBlock);
    auto& g = gaterOf (e);
    double ppq = 0.0;
    juce::AudioBuffer<float> last;

    // Four bars: far past any release.
    for (; ppq < 16.0; ppq += gaterPpqPerBlock)
        last = gaterBlock (hold, g, ppq);

    // -83 dB is a gain of about 0.00007. The floor is not zero: an output of exactly 0 would give
    // minus infinity here and fail.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < gaterTestBlock; ++i)
            ASSERT_NEAR (20.0 * std::log10 (last.getSample (ch, i)), -83.0, 0.5) << ch << " " << i;
}

TEST (GaterProcessor, CertainStepsRestartTheAttackSixteenTimesABar)
{
    GaterSharedHold hold;
    FactoryEffect e (29, gaterTestRate, gaterTestBlock);
    auto& g = gaterOf (e);
    g.getParameterById (GaterProcessor::attackIndex)->setPlainValue (50.0f);
    gaterFill (g, 1.0f);

    gaterBlock (hold, g, 0.0); // the warm-up: no step change yet
    int restarts = 0;
    float before = g.envelope.getLevel();

    // Four bars and the block that enters the fifth.
    for (int k = 1; k <= 751; ++k)
    {
        gaterBlock (hold, g, k * gaterPpqPerBlock);
        const float after = g.envelope.getLevel();
        // A restart shows as a level lower than a block ago, because the attack begins again from
        // below the level reached. The first one has no such drop and shows as the rise from
        // exactly 0.
        restarts += (after < before || (before == 0.0f && after > 0.0f)) ? 1 : 0;
        before = after;
    }

    // Step 0 is current from the start, so the four bars hold 63 step changes, and the one at 16.0
    // makes 64.
    EXPECT_EQ (restarts, 64);
}

TEST (GaterProcessor, NegativeOrMissingPositionsNeverOpen)
{
    GaterSharedHold hold;
    FactoryEffect e (29, gaterTestRate, gaterTestBlock);
    auto& g = gaterOf (e);
    gaterFill (g, 1.0f);

    // Pre-roll: every step is negative and misses.
    for (double ppq = -4.0; ppq < 0.0; ppq += gaterPpqPerBlock)
    {
        // The last of these blocks starts at about -0.0107 and runs past 0, yet it still misses,
        // since the position at a block's start decides.
        gaterBlock (hold, g, ppq);
        ASSERT_NE (g.envelope.getState(), ADSR_Generator::attackState) << ppq;
        ASSERT_EQ (g.chance.getCurrentStep(), -1) << ppq;
    }

    // The downbeat after the pre-roll decides (and opens); then a host without
    // a position reads as 0 at every block, step 0 again: nothing is decided.
    gaterBlock (hold, g, 0.0);
    ASSERT_EQ (g.chance.getCurrentStep(), 0);

    ASSERT_NE (g.envelope.getState(), ADSR_Generator::idleState);
    // With the probabilities at zero, a decision made from here on could only miss and send the
    // envelope into release, so staying out of release shows that none was made.
    gaterFill (g, 0.0f);

    for (int i = 0; i < 100; ++i)
    {
        hold.setPosition (0.0, 120.0, false);
        juce::AudioBuffer<float> block (2, gaterTestBlock);
        block.clear();
        juce::MidiBuffer midi;
        g.processBlock (block, midi);
        ASSERT_NE (g.envelope.getState(), ADSR_Generator::releaseState) << i;
    }
}

TEST (GaterProcessor, ALongBlockMakesOneDecisionAtItsStart)
{
    GaterSharedHold hold;
    FactoryEffect e (29, gaterTestRate, 4096);
    auto& g = gaterOf (e);
    // At 240 BPM 4096 samples span 0.341 quarter notes: more than one step.
    g.chance.setProbability (2, 1.0f);

    gaterBlock (hold, g, 0.0, 4096, 240.0);
    gaterBlock (hold, g, 0.3, 4096, 240.0); // step 1 (misses) up to 0.64, past step 2's start
    EXPECT_NE (g.envelope.getState(), ADSR_Generator::attackState);
    // -1 is what the sequence reports after a miss: step 1 was decided, and step 2, reached at 0.5
    // inside the block, was not.
    EXPECT_EQ (g.chance.getCurrentStep(), -1);

    gaterBlock (hold, g, 0.641, 4096, 240.0); // step 2
    EXPECT_EQ (g.chance.getCurrentStep(), 2);
    EXPECT_NE (g.envelope.getState(), ADSR_Generator::releaseState);
}

TEST (GaterProcessor, ResetStopsTheEnvelopeAndForgetsThePosition)
{
    GaterSharedHold hold;
    FactoryEffect e (29, gaterTestRate, gaterTestBlock);
    auto& g = gaterOf (e);
    g.getParameterById (GaterProcessor::attackIndex)->setPlainValue (50.0f);
    gaterFill (g, 1.0f);

    // Nine blocks from 0.3 to 0.4707 all start in step 1, which ends at 0.5, so the gate opens
    // once and has time to reach full level.
    for (double ppq = 0.3; ppq < 0.49; ppq += gaterPpqPerBlock)
        gaterBlock (hold, g, ppq);

    ASSERT_EQ (g.envelope.getLevel(), 1.0f);
    runOnMessageThread ([&] { g.reset(); });

    // Still step 1, but the forgotten position counts as step 0: the attack starts over.
    gaterBlock (hold, g, 0.49);
    EXPECT_EQ (g.envelope.getState(), ADSR_Generator::attackState);
    // A level below half after one block means a start from the bottom; an envelope that had kept
    // its state would still be at 1.
    EXPECT_LT (g.envelope.getLevel(), 0.5f);
}

TEST (GaterProcessor, ProbabilitiesRoundTripOnTheEffectsOwnTree)
{
    GaterSharedHold hold;
    FactoryEffect a (29, gaterTestRate, gaterTestBlock), b (29, gaterTestRate, gaterTestBlock);
    auto& ga = gaterOf (a);

    // The values run from 1/17 to 16/17, all different and none 0 or 1, so a swapped or skipped
    // step would show.
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        ga.chance.setProbability (i, (float) (i + 1) / 17.0f);

    juce::ValueTree tree ("Effect");
    runOnMessageThread ([&] { ga.saveExtraState (tree); });

    // The names prob0, prob1 and so on belong to the saved format: renaming them would lose the
    // probabilities of states already saved.
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        EXPECT_TRUE (tree.hasProperty ("prob" + juce::String (i))) << i;

    runOnMessageThread ([&] { gaterOf (b).loadExtraState (tree); });

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        EXPECT_EQ (gaterOf (b).chance.getProbability (i), (float) (i + 1) / 17.0f) << i;
}
} // namespace

namespace
{
// A list entry for the gate, which the known-effects list does not hold. The
// list is the process's and a new host starts it afresh: added after each.
juce::PluginDescription gaterListEntry()
{
    juce::PluginDescription entry;

    runOnMessageThread ([&]
                        {
                            GaterProcessor made;
                            entry = made.getPluginDescription();
                            entry.uniqueId = GaterProcessor::gaterTypeCode;
                            MySharedData::getInstance()->knownPluginList.addType (entry);
                        });

    return entry;
}

void gaterExpectProbabilities (InternalPlugin* effect)
{
    auto* g = dynamic_cast<GaterProcessor*> (effect);
    ASSERT_NE (g, nullptr);
    // Loading may go on after the load call returns, so the values are compared only once the
    // effect reports that it is done.
    EXPECT_TRUE (waitFor ([&] { return ! g->isLoadingState(); }, 10000));

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        EXPECT_EQ (g->chance.getProbability (i), (float) (16 - i) / 16.0f) << i;
}

TEST (GaterProcessor, ProbabilitiesComeBackThroughASlotIntoAFreshAndTheSameChain)
{
    SlotChain chain;
    chain.choose (0, gaterListEntry());
    auto* chosen = dynamic_cast<GaterProcessor*> (chain.effectIn (0));
    ASSERT_NE (chosen, nullptr);

    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        chosen->chance.setProbability (i, (float) (16 - i) / 16.0f);

    const auto saved = chain.saved();

    SlotChain fresh;
    gaterListEntry();
    fresh.load (saved);
    gaterExpectProbabilities (fresh.effectIn (0));

    // Step 3 changes after the save, so the second load has to bring 13/16 = 0.8125 back over the
    // 0. The effect is then fetched anew, as the load may have replaced the one chosen points to.
    chosen->chance.setProbability (3, 0.0f);
    chain.load (saved);
    gaterExpectProbabilities (chain.effectIn (0));
}
} // namespace
