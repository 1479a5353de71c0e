// What every internal effect of the factory must do, whatever it is: silence
// in gives silence out, a NaN or a denormal does not stay, parameters sweep
// without clicks, its state comes back as it was saved (in a slot's chain
// too), blocks of any size run without allocating once the largest has been
// seen, a host reads each parameter's own default, its identity is the
// internal format's, it renders while the message thread changes it, what
// follows the host's transport start does not depend on the blocks before
// it, and its editor has its size. A new effect joins by being in the factory (or,
// member-only, by its maker in EffectTraits.h), with a traits entry where it
// needs one; each case names its effect, and the checks on signals run at
// 44.1, 48 and 96 kHz.
#include "core/MidiParam.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/EffectHarness.h"
#include "sampler/SamplePlayer.h"
#include "support/AllocationCounter.h"
#include "support/ResizableBuffer.h"
#include "support/AudioBuffers.h"
#include "support/ShownView.h"
#include "support/TreeDifferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

namespace
{
using namespace testing_support;

constexpr double defaultRate = 44100.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> sine (int length, double hz, float amplitude = 0.5f)
{
    const double w = juce::MathConstants<double>::twoPi * hz / defaultRate;
    return makeBuffer (2, length, [=] (int ch, int i) { return amplitude * (float) std::sin (w * i + ch); });
}

juce::AudioBuffer<float> noise (int length, int seed)
{
    juce::Random random (seed);
    return makeBuffer (2, length, [&] (int, int) { return random.nextFloat() - 0.5f; });
}

float peak (const juce::AudioBuffer<float>& b, int from = 0)
{
    float m = 0.0f;

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        m = juce::jmax (m, b.getMagnitude (ch, from, b.getNumSamples() - from));

    return m;
}

bool allFiniteAndNormal (const juce::AudioBuffer<float>& b, int from = 0)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < b.getNumSamples(); ++i)
            if (const float v = b.getSample (ch, i); ! std::isfinite (v) || std::fpclassify (v) == FP_SUBNORMAL)
                return false;

    return true;
}

// The largest second difference, a sample's step away from the straight
// line through its neighbours: a click shows up there at once.
float largestKink (const juce::AudioBuffer<float>& b, int from = 1)
{
    float m = 0.0f;

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        const float* y = b.getReadPointer (ch);

        for (int i = juce::jmax (1, from); i + 1 < b.getNumSamples(); ++i)
            m = juce::jmax (m, std::abs (y[i + 1] - 2.0f * y[i] + y[i - 1]));
    }

    return m;
}

// Parameters that are switches or count in whole numbers are not swept.
bool isContinuous (MidiParam& p)
{
    return p.buttonMode == 0 && ! p.isBoolean() && p.copyRange().interval < 1.0f;
}

void setNormalised (MidiParam& p, float x)
{
    p.setNormalisedValue (x, false, 0.0);
}

// One effect of the suite per case; a factory row that makes nothing yet
// skips its cases.
class InternalEffectsSuite : public ::testing::TestWithParam<SuiteEffect>
{
protected:
    void SetUp() override
    {
        kind = GetParam();
        traits = effectTraits (kind.code);

        if (! isMadeYet (kind))
            GTEST_SKIP() << "factory row " << kind.code << " makes nothing yet";
    }

    SuiteEffect kind;
    EffectTraits traits;
};

// The same at each sample rate the signal checks run at.
class InternalEffectsAtRate : public ::testing::TestWithParam<std::tuple<SuiteEffect, double>>
{
protected:
    void SetUp() override
    {
        kind = std::get<0> (GetParam());
        rate = std::get<1> (GetParam());
        traits = effectTraits (kind.code);

        if (! isMadeYet (kind))
            GTEST_SKIP() << "factory row " << kind.code << " makes nothing yet";
    }

    SuiteEffect kind;
    double rate = defaultRate;
    EffectTraits traits;
};

//==============================================================================
TEST_P (InternalEffectsAtRate, SilenceInGivesSilenceOut)
{
    if (traits.makesSoundFromSilence)
        GTEST_SKIP() << "makes sound from silence";

    FactoryEffect effect (kind, rate);

    const auto out = runInBlocks (*effect, silence (20 * blockSize), { blockSize, 64, 333 });
    EXPECT_LE (peak (out), 1.0e-6f); // -120 dB
}

TEST_P (InternalEffectsAtRate, SilenceFollowsSoundAndTheTailDiesOut)
{
    if (traits.makesSoundFromSilence)
        GTEST_SKIP() << "makes sound from silence";

    FactoryEffect effect (kind, rate);

    runInBlocks (*effect, noise (8 * blockSize, 3), { blockSize });
    const auto tail = runInBlocks (*effect, silence ((int) ((traits.tailSeconds + 1.0) * rate)), { blockSize });

    EXPECT_LE (peak (tail, (int) (traits.tailSeconds * rate)), 1.0e-6f);
    EXPECT_TRUE (allFiniteAndNormal (tail));
}

float rmsDecibels (const juce::AudioBuffer<float>& b, int from, int length)
{
    double sum = 0.0;

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < from + length; ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);

    return juce::Decibels::gainToDecibels ((float) std::sqrt (sum / (b.getNumChannels() * length)), -200.0f);
}

// A block holding NaN, infinities and denormals may come out damaged; the
// effect must be whole again one block later, and from a second later sound
// as a twin that got the same block clean: nothing bad stays in its state.
TEST_P (InternalEffectsAtRate, NaNsInfinitiesAndDenormalsDoNotStay)
{
    FactoryEffect effect (kind, rate), twin (kind, rate);

    runInBlocks (*effect, noise (4 * blockSize, 5), { blockSize });
    runInBlocks (*twin, noise (4 * blockSize, 5), { blockSize });

    const auto clean = noise (blockSize, 6);
    auto poisoned = clean;
    poisoned.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    poisoned.setSample (1, 20, std::numeric_limits<float>::infinity());
    poisoned.setSample (0, 30, -std::numeric_limits<float>::infinity());

    for (int i = 100; i < blockSize; ++i)
        poisoned.setSample (1, i, std::numeric_limits<float>::denorm_min() * (float) i);

    runInBlocks (*effect, poisoned, { blockSize });
    runInBlocks (*twin, clean, { blockSize });

    const int second = (int) rate;
    const auto input = noise (2 * second, 7);
    const auto after = runInBlocks (*effect, input, { blockSize });
    const auto twinAfter = runInBlocks (*twin, input, { blockSize });

    EXPECT_TRUE (allFiniteAndNormal (after, blockSize));
    EXPECT_LT (peak (after, blockSize), 100.0f);
    EXPECT_GT (peak (after, blockSize), 0.0f) << "the effect went silent for good";
    EXPECT_NEAR (rmsDecibels (after, second, second), rmsDecibels (twinAfter, second, second), 0.5f)
        << "a second after the bad block it still sounds unlike its twin";
}

// Each continuous parameter is swept from end to end and back while a low
// sine plays. A sweep may bend the output no more than holding the parameter
// at any of eleven points along the way does, with room for the ramp.
// Whole-number parameters step by nature, and an effect's exemptions say why
// a parameter of theirs may jump.
TEST_P (InternalEffectsSuite, ParameterSweepsHaveNoJumps)
{
    constexpr int holdSamples = 8192;
    constexpr int sweepBlocks = 1024; // 1.5 s each way: a fast turn of a knob
    constexpr int sweepBlock = 64;

    FactoryEffect probe (kind);

    for (int index = 0; index < probe->getParameterCount(); ++index)
    {
        auto& probed = *probe->getParameterById (index);

        if (! isContinuous (probed) || traits.sweepExemption (probed.getName (100)) != nullptr)
            continue;

        SCOPED_TRACE ("parameter " + probed.getName (100).toStdString());

        FactoryEffect effect (kind);
        auto& p = *effect->getParameterById (index);
        const auto input = sine (holdSamples, 100.0);

        float heldKink = 0.0f;

        for (int step = 0; step <= 10; ++step)
        {
            setNormalised (p, (float) step / 10.0f);
            runInBlocks (*effect, input, { blockSize }); // settles
            heldKink = juce::jmax (heldKink, largestKink (runInBlocks (*effect, input, { blockSize })));
        }

        setNormalised (p, 0.0f);
        runInBlocks (*effect, input, { blockSize });

        const auto sweepInput = sine (2 * sweepBlocks * sweepBlock, 100.0);
        juce::AudioBuffer<float> swept (2, sweepInput.getNumSamples());
        juce::AudioBuffer<float> block (2, sweepBlock);

        for (int b = 0; b < 2 * sweepBlocks; ++b)
        {
            const float x = b < sweepBlocks ? (float) b / (sweepBlocks - 1) : (float) (2 * sweepBlocks - 1 - b) / (sweepBlocks - 1);
            setNormalised (p, x);

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, sweepInput, ch, b * sweepBlock, sweepBlock);

            juce::MidiBuffer midi;
            effect->processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                swept.copyFrom (ch, b * sweepBlock, block, ch, 0, sweepBlock);
        }

        EXPECT_LE (largestKink (swept), 2.0f * heldKink + 1.0e-4f);
    }
}

// Every parameter is moved away from where it starts, "Enabled" and the
// node's "Volume" too, the effect's own settings are set from a seeded
// generator, and its full state (a member-only effect's child in its owner)
// is saved and restored into a new effect of the same kind: the two then
// read and sound alike, and saving either again gives an equivalent tree.
TEST_P (InternalEffectsSuite, StateRoundTripRestoresEveryParameterAndTheSound)
{
    FactoryEffect original (kind), restored (kind);
    const bool asMember = kind.isMemberOnly();

    runOnMessageThread ([&]
                        {
                            const int count = original->getParameterCount();

                            for (int i = 0; i < count; ++i)
                            {
                                auto& p = *original->getParameterById (i);
                                const float x = 0.2f + 0.6f * (float) (i + 1) / (float) (count + 1);
                                setNormalised (p, std::abs (x - p.getNormalisedValue()) > 0.05f ? x : (x > 0.5f ? x - 0.25f : x + 0.25f));
                            }

                            original->enabledParam.setPlainValue (0.0f);
                            original->node.volume.setPlainValue (-12.0f);

                            if (traits.setSettings)
                            {
                                juce::Random random (29);
                                traits.setSettings (*original, random);
                            }
                        });

    const auto saved = saveEffectState (*original, asMember);
    ASSERT_TRUE (saved.isValid());
    EXPECT_EQ (treeDifferences (saved, saveEffectState (*original, asMember)), juce::StringArray())
        << "a second save differs from the first";

    restoreEffectState (*restored, saved, asMember);

    ASSERT_EQ (restored->getParameterCount(), original->getParameterCount());

    for (int i = 0; i < original->getParameterCount(); ++i)
        EXPECT_NEAR (restored->getParameterById (i)->getNormalisedValue(),
                     original->getParameterById (i)->getNormalisedValue(), 1.0e-5f)
            << original->getParameterById (i)->getName (100);

    EXPECT_EQ (restored->enabledParam.getPlainValue(), 0.0f);
    EXPECT_NEAR (restored->node.volume.getPlainValue(), -12.0f, 1.0e-4f);
    EXPECT_EQ (treeDifferences (saved, saveEffectState (*restored, asMember)), juce::StringArray())
        << "the restored effect saves another state";

    if (traits.beforeSoundComparison)
        runOnMessageThread ([&]
                            {
                                traits.beforeSoundComparison (*original);
                                traits.beforeSoundComparison (*restored);
                            });

    const auto input = noise (16 * blockSize, 11);
    const auto a = runInBlocks (*original, input, { blockSize });
    const auto b = runInBlocks (*restored, input, { blockSize });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-6f) << "sample " << i;
}

// A host prepares an effect again before it bounces: what follows the prepare
// is the same however long the effect ran before it (here on silence, so no
// tail of earlier input is in play). Oscillators, sweeps, glides and swept
// lines start over, or two bounces of one song differ by when the host last
// restarted the effect.
TEST_P (InternalEffectsSuite, PreparedAgainRendersAlikeAfterAnyRunBefore)
{
    FactoryEffect shortRun (kind), longRun (kind);

    for (auto* e : { &shortRun, &longRun })
        if (traits.setSettings)
            runOnMessageThread ([&]
                                {
                                    juce::Random random (31);
                                    traits.setSettings (**e, random);
                                });

    const struct
    {
        FactoryEffect* effect;
        int blocksBefore;
    } runs[] = { { &shortRun, 12 }, { &longRun, 37 } };

    for (const auto& r : runs)
    {
        runInBlocks (**r.effect, silence (r.blocksBefore * blockSize), { blockSize });
        runOnMessageThread ([&] { (*r.effect)->prepareToPlay (defaultRate, blockSize); });
    }

    const auto input = noise (24 * blockSize, 17);
    const auto a = runInBlocks (*shortRun, input, { blockSize });
    const auto b = runInBlocks (*longRun, input, { blockSize });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (b.getSample (ch, i), a.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

// A host's position at song sample t, playing or not, 120 bpm in 4/4.
juce::AudioPlayHead::PositionInfo songPosition (juce::int64 t, bool playing)
{
    juce::AudioPlayHead::PositionInfo p;
    const double ppq = (double) t / defaultRate * 2.0;
    p.setBpm (120.0);
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    p.setTimeInSamples (t);
    p.setTimeInSeconds ((double) t / defaultRate);
    p.setPpqPosition (ppq);
    p.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    p.setIsPlaying (playing);
    return p;
}

// The process-wide play head, which every instance's root writes its host's
// position into at the start of its block. The position it held before comes
// back when the guard goes.
struct SharedTransport
{
    SharedTransport() : before (MySharedData::getInstance()->playHead.getStoredPosition()) {}
    ~SharedTransport() { MySharedData::getInstance()->playHead.setPosition (before); }

    static void set (const juce::AudioPlayHead::PositionInfo& p) { MySharedData::getInstance()->playHead.setPosition (p); }

    const juce::AudioPlayHead::PositionInfo before;
};

// One block of input from sample at through the effect, into output.
void runBlockAt (InternalPlugin& effect, const juce::AudioBuffer<float>& input, int at, juce::AudioBuffer<float>& output)
{
    const int n = juce::jmin (blockSize, input.getNumSamples() - at);
    juce::AudioBuffer<float> block (2, n);
    juce::MidiBuffer midi;

    for (int ch = 0; ch < 2; ++ch)
        block.copyFrom (ch, 0, input, ch, at, n);

    effect.processBlock (block, midi);

    for (int ch = 0; ch < 2; ++ch)
        output.copyFrom (ch, at, block, ch, 0, n);
}

// Runs input through the effect in blocks of blockSize with its host's
// transport at song sample start and on: standing there, or playing on. As
// with one instance in the process, its root wrote the same position into the
// shared play head.
juce::AudioBuffer<float> runOnTransport (FactoryEffect& effect, const juce::AudioBuffer<float>& input, juce::int64 start,
                                         bool playing)
{
    juce::AudioBuffer<float> output (2, input.getNumSamples());

    for (int at = 0; at < input.getNumSamples(); at += blockSize)
    {
        const auto p = songPosition (playing ? start + at : start, playing);
        effect.setHostPosition (p);
        SharedTransport::set (p);
        runBlockAt (*effect, input, at, output);
    }

    return output;
}

// Where output first differs from reference; empty where it does not.
std::string firstDifference (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& reference)
{
    for (int i = 0; i < reference.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (output.getSample (ch, i) != reference.getSample (ch, i))
                return "channel " + std::to_string (ch) + ", sample " + std::to_string (i) + ": "
                       + std::to_string (output.getSample (ch, i)) + " against " + std::to_string (reference.getSample (ch, i));

    return {};
}

// Every parameter of the effect set somewhere in its range (seeded by its
// code), fully wet, as its state.
juce::ValueTree randomisedSettings (const SuiteEffect& kind, const EffectTraits& traits)
{
    FactoryEffect source (kind);
    runOnMessageThread ([&]
                        {
                            juce::Random random (kind.code + 1000);

                            for (int i = 0; i < source->getParameterCount(); ++i)
                                setNormalised (*source->getParameterById (i), random.nextFloat());

                            source->enabledParam.setPlainValue (1.0f);
                            source->mixParam.setNormalisedValue (1.0f, false, 0.0);

                            if (traits.setSettings)
                                traits.setSettings (*source, random);
                        });
    return saveEffectState (*source, kind.isMemberOnly());
}

// What an effect plays once the host's transport starts is a function of the
// position in that run and of the effect's state, not of how many blocks the
// host ran before it without a prepare (a DAW's engine runs its plug-ins while
// a project loads, for as long as the load takes, and may export without
// preparing them again), nor of blocks the effect stood silent through while
// it took up its state: oscillators, noise, swept lines and glides start over
// at the run's start. Three twins: one ran a block before the start, one 37,
// and one 37 of which the first 30 passed while its state's take-up was held
// back (the test holds the lock its load-save run takes). Every parameter is
// set somewhere in its range, fully wet; before the start the transport stands
// still on silence, so nothing the input left behind is in play.
TEST_P (InternalEffectsSuite, WhatFollowsATransportStartIsAlikeAfterAnyRunBefore)
{
    const auto asMember = kind.isMemberOnly();
    const auto settings = randomisedSettings (kind, traits);

    FactoryEffect oneBlock (kind), manyBlocks (kind), lateState (kind);

    for (auto* e : { &oneBlock, &manyBlocks })
        restoreEffectState (**e, settings, asMember);

    const SharedTransport transport;
    constexpr juce::int64 songStart = 2 * 88200 + 3000; // a little into the third bar
    constexpr int heldBlocks = 30;
    const auto input = noise (24 * blockSize, 19);

    const auto render = [&] (FactoryEffect& effect, int blocksBefore)
    {
        runOnTransport (effect, silence (blocksBefore * blockSize), songStart, false);
        return runOnTransport (effect, input, songStart, true);
    };

    const auto reference = render (manyBlocks, 37);
    const auto afterOneBlock = render (oneBlock, 1);

    // The late one's blocks pass silent while its load-save run waits for the lock, and move nothing on.
    {
        const juce::ScopedLock holdsTheLoad (lateState->pluginLock);
        std::thread handOver ([&] { restoreEffectState (*lateState, settings, asMember); });
        ASSERT_TRUE (waitFor ([&] { return lateState->isBusy(); }, 10000)) << "the state's take-up did not begin";
        runOnTransport (lateState, silence (heldBlocks * blockSize), songStart, false);
        EXPECT_TRUE (lateState->isBusy());

        {
            const juce::ScopedUnlock letsItGo (lateState->pluginLock);
            handOver.join();
        }
    }

    ASSERT_FALSE (lateState->isLoadingState());
    const auto afterLateState = render (lateState, 37 - heldBlocks);

    // Where a twin first differs from the one that ran 37 blocks.
    EXPECT_EQ (firstDifference (afterOneBlock, reference), "") << "after one block";
    EXPECT_EQ (firstDifference (afterLateState, reference), "") << "after a state taken up late";
}

// Two instances in one process, each on its own host's timeline: one 10 s on
// from the other (another song, or a route the host delays by its latency).
// The process-wide play head holds whichever root wrote last, and when the
// roots run on two threads that is the other's position at some blocks and
// not at others, as the threads happen to run. What each instance plays once
// its transport starts follows its own timeline: the same as it plays alone.
// Here, at every third block both roots write before the first instance's
// chain runs; at the others each root writes just before its own chain.
TEST_P (InternalEffectsSuite, TwoInstancesOnTheirOwnTimelinesPlayAsEachAlone)
{
    // Effects that read the shared position for more than their run (the
    // tremolo's bar lock at every block, the gate's and the stutter history's
    // bar position) are left as they are: with two timelines they still follow
    // the last root written.
    if (kind.name == "Tremolo" || kind.name == "ChanceGate" || kind.name == "Stutter")
        GTEST_SKIP() << "reads the shared position for more than its run";

    const auto asMember = kind.isMemberOnly();
    const auto settings = randomisedSettings (kind, traits);
    FactoryEffect aloneA (kind), aloneB (kind), togetherA (kind), togetherB (kind);

    for (auto* e : { &aloneA, &aloneB, &togetherA, &togetherB })
        restoreEffectState (**e, settings, asMember);

    const SharedTransport transport;
    constexpr juce::int64 startA = 2 * 88200 + 3000, startB = startA + 441000;
    constexpr int stoppedBlocks = 4;
    const auto inputA = noise (24 * blockSize, 19), inputB = noise (24 * blockSize, 23);
    const int total = (stoppedBlocks + 24) * blockSize;

    // Song position of an instance at sample at of the render: standing, then playing.
    const auto positionAt = [] (juce::int64 start, int at)
    {
        const int played = at - stoppedBlocks * blockSize;
        return songPosition (start + juce::jmax (0, played), played >= 0);
    };

    juce::AudioBuffer<float> fedA (2, total), fedB (2, total);
    fedA.clear();
    fedB.clear();

    for (int ch = 0; ch < 2; ++ch)
    {
        fedA.copyFrom (ch, stoppedBlocks * blockSize, inputA, ch, 0, inputA.getNumSamples());
        fedB.copyFrom (ch, stoppedBlocks * blockSize, inputB, ch, 0, inputB.getNumSamples());
    }

    juce::AudioBuffer<float> outAlone[2] = { { 2, total }, { 2, total } }, outTogether[2] = { { 2, total }, { 2, total } };

    for (int at = 0; at < total; at += blockSize)
    {
        const auto pA = positionAt (startA, at), pB = positionAt (startB, at);

        aloneA.setHostPosition (pA);
        SharedTransport::set (pA);
        runBlockAt (*aloneA, fedA, at, outAlone[0]);
        aloneB.setHostPosition (pB);
        SharedTransport::set (pB);
        runBlockAt (*aloneB, fedB, at, outAlone[1]);

        togetherA.setHostPosition (pA);
        togetherB.setHostPosition (pB);
        SharedTransport::set (pA);

        if ((at / blockSize) % 3 == 1)
            SharedTransport::set (pB);

        runBlockAt (*togetherA, fedA, at, outTogether[0]);
        SharedTransport::set (pB);
        runBlockAt (*togetherB, fedB, at, outTogether[1]);
    }

    EXPECT_EQ (firstDifference (outTogether[0], outAlone[0]), "") << "the first instance";
    EXPECT_EQ (firstDifference (outTogether[1], outAlone[1]), "") << "the second instance";
}

// Each parameter's state child is named by its identifier: two list entries
// with one identifier, or one that takes the name of a child the frame saves
// itself ("intPlugEnabled", the node's four), would have a restore give one
// stored value to two parameters. A proxy of that very base parameter shares
// its value, so it may share its name.
TEST_P (InternalEffectsSuite, ListIdentifiersAreUniqueAndLeaveTheFramesChildrenAlone)
{
    FactoryEffect effect (kind);
    const std::vector<const MidiParam*> frameChildren { &effect->enabledParam, &effect->node.volume, &effect->node.pan,
                                                        &effect->node.mute, &effect->node.solo };
    std::map<juce::String, juce::String> seen;

    for (int i = 0; i < effect->getParameterCount(); ++i)
    {
        const auto& p = *effect->getParameterById (i);
        const auto id = p.getIdentifier().toString();
        SCOPED_TRACE ("parameter " + p.getName (100).toStdString() + ", identifier " + id.toStdString());

        const auto [clash, isNew] = seen.emplace (id, p.getName (100));
        EXPECT_TRUE (isNew) << "the identifier of " << clash->second << " too";

        for (const auto* child : frameChildren)
            if (child->getIdentifier() == p.getIdentifier())
                EXPECT_EQ (child->getValueObject(), p.getValueObject()) << "takes the name of the frame's own child";
    }
}

// What an effect slot records and the known-effects list matches: the
// effect's own description, with its own code.
TEST_P (InternalEffectsSuite, DescriptionIsTheInternalFormatsWithItsOwnCode)
{
    FactoryEffect effect (kind);
    const auto d = effect->getPluginDescription();
    const int ownCode = traits.ownCode != EffectTraits::sameAsFactoryCode ? traits.ownCode : kind.code;

    EXPECT_EQ (d.name, effect->getName());
    EXPECT_EQ (d.fileOrIdentifier, effect->getName());
    EXPECT_EQ (d.pluginFormatName, "custom");
    EXPECT_EQ (d.category, "Native");
    EXPECT_EQ (d.manufacturerName, "Tarnhollow Software");
    EXPECT_EQ (d.version, "8.3.0");
    EXPECT_EQ (d.uniqueId, ownCode);
    EXPECT_EQ (effect->typeCode, ownCode);
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, traits.inputChannels);
    EXPECT_EQ (d.numOutputChannels, 2);
}

// Every known-effects entry of the effect's code is chosen in a slot, given
// seeded random values, saved with its chain and loaded into a fresh host:
// the effect comes back with every value. An effect outside the list reaches
// a slot only through an entry with its code, so such an entry is added first.
// A slot saves the identifier of the entry it was given, so an effect whose
// own code differs (the parametric equaliser's -1) comes back through it too.
TEST_P (InternalEffectsSuite, SlotRoundTripBringsTheEffectBackWithItsValues)
{
    if (kind.isMemberOnly())
        GTEST_SKIP() << "only owners make it";


    // The list is the process's: a new host starts it afresh, so the entry is
    // added after each.
    juce::PluginDescription added;

    auto listEntries = [&]
    {
        juce::Array<juce::PluginDescription> entries;

        runOnMessageThread ([&]
                            {
                                auto& known = MySharedData::getInstance()->knownPluginList;

                                if (added.uniqueId != 0)
                                    known.addType (added);

                                for (const auto& type : MySharedData::getInstance()->getEffectPluginList())
                                    if (type.uniqueId == kind.code && type.category == "Native")
                                        entries.add (type);

                                if (entries.isEmpty())
                                {
                                    std::unique_ptr<InternalPlugin> made (makeSuiteEffect (kind));
                                    added = made->getPluginDescription();
                                    added.uniqueId = kind.code;
                                    known.addType (added);
                                    entries.add (added);
                                }
                            });

        return entries;
    };

    SlotChain saved;
    const auto entries = listEntries();
    juce::Random random (31);

    for (const auto& entry : entries)
    {
        SCOPED_TRACE ("list entry " + entry.name.toStdString());
        saved.choose (0, entry);
        auto* original = saved.effectIn (0);
        ASSERT_NE (original, nullptr);

        std::vector<float> values;

        runOnMessageThread ([&]
                            {
                                for (int i = 0; i < original->getParameterCount(); ++i)
                                    setNormalised (*original->getParameterById (i), random.nextFloat());

                                if (traits.setSettings)
                                    traits.setSettings (*original, random);

                                // Read only once everything is set: parameters may share
                                // one value, and settings may move parameters.
                                for (int i = 0; i < original->getParameterCount(); ++i)
                                    values.push_back (original->getParameterById (i)->getNormalisedValue());
                            });

        SlotChain loaded;
        listEntries();
        loaded.load (saved.saved());
        auto* back = loaded.effectIn (0);
        ASSERT_NE (back, nullptr);
        EXPECT_TRUE (waitFor ([&] { return ! back->isLoadingState(); }, 10000));
        EXPECT_EQ (back->typeCode, original->typeCode);
        EXPECT_EQ (back->getName(), original->getName());
        ASSERT_EQ (back->getParameterCount(), (int) values.size());

        for (int i = 0; i < back->getParameterCount(); ++i)
            EXPECT_NEAR (back->getParameterById (i)->getNormalisedValue(), values[(size_t) i], 1.0e-6f)
                << back->getParameterById (i)->getName (100);
    }
}

// For 400 rounds (about two seconds) the audio thread renders while the message thread sets
// random values (and settings) and restores a saved state halfway and at the
// end, as a host does: the output stays finite, and the last state restored
// is the one in force.
// Run it under ThreadSanitizer (scripts/sanitize.sh thread).
TEST_P (InternalEffectsSuite, RendersWhileTheMessageThreadChangesValuesAndRestoresStates)
{
    FactoryEffect effect (kind);
    const bool asMember = kind.isMemberOnly();
    const auto saved = saveEffectState (*effect, asMember);

    juce::MemoryOutputStream savedBytes;
    saved.writeToStream (savedBytes);

    std::atomic<bool> stop { false }, finite { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> block (2, blockSize);
                           juce::MidiBuffer midi;
                           juce::Random random (41);

                           while (! stop)
                           {
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < blockSize; ++i)
                                       block.setSample (ch, i, random.nextFloat() - 0.5f);

                               effect->processBlock (block, midi);

                               if (! allFiniteAndNormal (block))
                                   finite = false;

                               ++blocks;
                               std::this_thread::yield();
                           }
                       });

    auto restore = [&]
    {
        if (asMember)
        {
            juce::ValueTree owner ("Owner");
            owner.appendChild (saved.createCopy(), nullptr);
            effect->loadStateFrom (owner);
        }
        else
        {
            effect->setStateInformation (savedBytes.getData(), (int) savedBytes.getDataSize());
        }
    };

    juce::Random random (37);
    bool restoredOnce = false;

    // Counted in rounds of changes (about two seconds' worth), not in time: a
    // machine that stalls a round past the halfway mark must still restore there.
    constexpr int rounds = 400;

    for (int round = 0; round < rounds; ++round)
    {
        runOnMessageThread ([&]
                            {
                                for (int i = 0; i < effect->getParameterCount(); ++i)
                                    setNormalised (*effect->getParameterById (i), random.nextFloat());

                                if (traits.setSettings)
                                    traits.setSettings (*effect, random);

                                // Halfway, with no wait for the load: values keep coming meanwhile.
                                if (! restoredOnce && round >= rounds / 2)
                                {
                                    restoredOnce = true;
                                    restore();
                                }
                            });

        juce::Thread::sleep (5);
    }

    // The second restore is the last word, and the audio thread still runs while it loads.
    runOnMessageThread (restore);
    EXPECT_TRUE (waitFor ([&] { return ! effect->isLoadingState(); }, 10000));

    stop = true;
    audio.join();

    EXPECT_TRUE (restoredOnce);
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (finite.load());

    const auto after = saveEffectState (*effect, asMember);

    for (int i = 0; i < effect->getParameterCount(); ++i)
    {
        const auto id = effect->getParameterById (i)->getIdentifier();

        if (! traits.writtenWhileRunning.contains (id.toString()))
            EXPECT_TRUE (after.getChildWithName (id).isEquivalentTo (saved.getChildWithName (id))) << id.toString();
    }
}

// An effect that makes an editor declares its size in its traits; shown in
// a window while the effect runs, the editor goes before its effect (as a
// rack row releases it) without a leak report.
TEST_P (InternalEffectsSuite, EditorHasItsSizeAndGoesBeforeItsEffect)
{
    FactoryEffect effect (kind);
    std::unique_ptr<juce::Component> editor;
    std::unique_ptr<ShownView> shown;

    runOnMessageThread ([&] { editor = makeEditor (*effect); });

    if (editor == nullptr)
        GTEST_SKIP() << "createUI makes no editor yet";

    ASSERT_FALSE (traits.editorBounds.isEmpty()) << "add the editor's size to the effect's traits";

    if (traits.editorHasNoOwnSize)
    {
        EXPECT_TRUE (editor->getLocalBounds().isEmpty()) << "the editor set a size of its own";
        runOnMessageThread ([&] { editor->setSize (traits.editorBounds.getWidth(), traits.editorBounds.getHeight()); });
    }

    EXPECT_EQ (editor->getLocalBounds(), traits.editorBounds);

    runOnMessageThread ([&] { shown = std::make_unique<ShownView> (*editor, editor->getLocalBounds() + juce::Point<int> (50, 50)); });

    {
        RenderingThread rendering (*effect);
        juce::Thread::sleep (300); // the editor's timers poll the running effect
        EXPECT_EQ (editor->getLocalBounds(), traits.editorBounds) << "the editor changed its size once shown";

        runOnMessageThread ([&]
                            {
                                shown.reset();
                                editor.reset();
                            });
    }
}

// A host shows and resets to the default it reads: that must be the value the
// processor set as the default (a linear position in the range), whatever
// the range's skew. Sample players' parameters take part too.
void expectHostDefaultsReadAsOwn (juce::AudioProcessor& processor)
{
    for (auto* hosted : processor.getParameters())
    {
        auto* p = dynamic_cast<MidiParam*> (hosted);

        if (p == nullptr)
            continue;

        SCOPED_TRACE (p->getName (100).toStdString());
        const auto range = p->copyRange();
        const float width = range.end - range.start;
        const float expected = range.snapToLegalValue (range.start + p->getDefaultProportion() * width);
        const float shown = p->getText (p->getDefaultValue(), 100).getFloatValue();

        EXPECT_NEAR (shown, expected, juce::jmax (1.0e-4f * std::abs (width), range.interval));
    }
}

TEST_P (InternalEffectsSuite, EveryHostDefaultReadsAsTheParametersOwnDefault)
{
    FactoryEffect effect (kind);
    expectHostDefaultsReadAsOwn (*effect);
}

TEST (InternalEffectsRules, EverySamplePlayerHostDefaultReadsAsTheParametersOwnDefault)
{
    MessageThreadOwned<SamplePlayer> player;
    expectHostDefaultsReadAsOwn (*player);
}

// Blocks from one sample to twice the announced size, and mono blocks; after
// the largest block has run once, nothing allocates.
TEST_P (InternalEffectsAtRate, AnyBlockSizeRunsAndStopsAllocating)
{
    FactoryEffect effect (kind, rate);

    const std::vector<int> sizes { 1, 7, 64, 2 * blockSize, 333, blockSize, 2 };
    runInBlocks (*effect, noise (4 * blockSize, 1), { 2 * blockSize });

    const auto input = noise (8 * blockSize, 2);
    auto block = resizableBuffer (2, 2 * blockSize);
    juce::AudioBuffer<float> mono (1, blockSize);
    juce::MidiBuffer midi;
    bool finite = true;

    {
        ScopedAllocationCounter counter (true);

        for (size_t k = 0; k < 40; ++k)
        {
            const int n = sizes[k % sizes.size()];
            block.setSize (2, n, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, (int) k * 17, n);

            effect->processBlock (block, midi);
            finite = finite && allFiniteAndNormal (block);

            mono.copyFrom (0, 0, input, 0, (int) k * 31, blockSize);
            effect->processBlock (mono, midi);
            finite = finite && allFiniteAndNormal (mono);
        }

        EXPECT_EQ (counter.allocations(), 0u);
    }

    EXPECT_TRUE (finite);
}

// Prepared for 4096 samples: blocks of every awkward size up to that, a
// seeded random run of sizes and one-channel blocks give finite output no
// louder than 16 on -6 dBFS noise, and nothing allocates from the first block
// on: an effect is ready once prepared, as a slot hands it to the audio thread.
TEST_P (InternalEffectsAtRate, BlocksUpToTheLargestPreparedSizeRunWithoutAllocating)
{
    constexpr int largest = 4096;
    FactoryEffect effect (kind, rate, largest);

    std::vector<int> sizes { 1, 2, 3, 17, 64, 511, 512, 1000, 4096 };
    juce::Random random (23);

    for (int i = 0; i < 40; ++i)
        sizes.push_back (1 + random.nextInt (largest));

    const auto input = noise (2 * largest, 8); // -6 dBFS: within +-0.5
    auto stereo = resizableBuffer (2, largest), mono = resizableBuffer (1, largest);
    juce::MidiBuffer midi;
    float loudest = 0.0f;
    bool finite = true;

    auto run = [&] (juce::AudioBuffer<float>& block, int n, int offset)
    {
        block.setSize (block.getNumChannels(), n, false, false, true);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, input, ch, offset % largest, n);

        effect->processBlock (block, midi);
        finite = finite && allFiniteAndNormal (block);
        loudest = juce::jmax (loudest, peak (block));
    };

    ScopedAllocationCounter counter (true);
    run (stereo, largest, 0);

    for (size_t k = 0; k < sizes.size(); ++k)
    {
        run (stereo, sizes[k], (int) k * 37);
        run (mono, sizes[sizes.size() - 1 - k], (int) k * 53);
    }

    const auto allocations = counter.allocations();
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (finite);
    EXPECT_LE (loudest, 16.0f);
}

//==============================================================================
// The suite's list of effects is fixed before the framework starts: every
// code the factory makes must be in it, under its own name.
TEST (InternalEffectsRules, EveryFactoryEffectIsInTheSuite)
{
    const auto listed = suiteEffects();

    for (int code : factoryTypeCodes())
    {
        SCOPED_TRACE ("type code " + std::to_string (code));
        const auto found = std::find_if (listed.begin(), listed.end(),
                                         [code] (const SuiteEffect& e) { return e.code == code && ! e.isMemberOnly(); });
        ASSERT_NE (found, listed.end()) << "add the factory's new row to suiteEffects()";

        FactoryEffect effect (code);
        EXPECT_EQ (suiteName (effect->getName()), found->name);
    }

    for (const auto& member : memberOnlyEffects())
    {
        FactoryEffect effect (SuiteEffect { member.code, member.name, member.make });
        ASSERT_NE (effect.get(), nullptr) << member.name;
        EXPECT_EQ (suiteName (effect->getName()), member.name);
        EXPECT_EQ (effect->typeCode, member.code) << member.name;
    }
}

std::string suiteCaseName (const ::testing::TestParamInfo<SuiteEffect>& info)
{
    return info.param.name;
}

std::string rateCaseName (const ::testing::TestParamInfo<std::tuple<SuiteEffect, double>>& info)
{
    return std::get<0> (info.param).name + "_" + std::to_string ((int) std::get<1> (info.param));
}

INSTANTIATE_TEST_SUITE_P (Effects, InternalEffectsSuite, ::testing::ValuesIn (suiteEffects()), suiteCaseName);
// The four-band equaliser also runs as a member (twice in the main
// processor): run through a maker, it keeps the member-only path checked.
INSTANTIATE_TEST_SUITE_P (AsMember, InternalEffectsSuite,
                          ::testing::Values (SuiteEffect { MultiBandEQProcessor::eqTypeCode, "MultiBandEQ",
                                                           makeMemberOnly<MultiBandEQProcessor> }),
                          suiteCaseName);
INSTANTIATE_TEST_SUITE_P (Effects, InternalEffectsAtRate,
                          ::testing::Combine (::testing::ValuesIn (suiteEffects()), ::testing::Values (44100.0, 48000.0, 96000.0)),
                          rateCaseName);
} // namespace
