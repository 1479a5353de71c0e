/*
 * Checks an envelope follower that measures the level of each audio block, compares it with a
 * threshold and drives an ADSR generator, while the audio passes unchanged. The tests feed sine
 * blocks of known RMS, 10 ms long at 48 kHz, and read the envelope after a block. A rise over the
 * threshold starts the attack, a fall under it the release, and a non-finite sample returns the
 * generator to idle. Tests that build the effect directly first hold the shared data at the test
 * rate. The last part saves the follower from a plug-in slot and loads it again.
 */
#include "effects/EffectHarness.h"
#include "effects/modulation/EnvFollowerProcessor.h"
#include "plugin/MySharedData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace testing_support;

constexpr double followerTestRate = 48000.0;

// Keeps a reference to the shared data, set to the test's rate. Declare it ahead of the effect:
// locals die in reverse order, so the effect goes before the hold. Both taking and dropping the
// reference run on the message thread.
struct FollowerSharedHold
{
    FollowerSharedHold()
    {
        runOnMessageThread ([this]
                            {
                                shared = MySharedData::getInstance();
                                shared->sampleRate = followerTestRate;
                            });
    }

    ~FollowerSharedHold() { runOnMessageThread ([this] { shared.reset(); }); }

    std::shared_ptr<MySharedData> shared;
};

const SuiteEffect followerKind { EnvFollowerProcessor::envFollowerFactoryCode, "EnvelopeFollower", {} };

// The cast gives null for any other kind of effect, so e must hold a follower. The reference is
// good only while e keeps it.
EnvFollowerProcessor& followerOf (FactoryEffect& e)
{
    return *dynamic_cast<EnvFollowerProcessor*> (e.get());
}

// A sine block whose RMS is the given level in dB, in every channel.
juce::AudioBuffer<float> followerSine (float rmsDb, int n = 480, int channels = 2)
{
    // A sine's peak is sqrt(2) times its RMS: -20 dB is an RMS of 0.1 and a peak of about 0.141.
    // At 1000 Hz the default 480 samples hold ten whole cycles, so no cut cycle shifts the block's
    // RMS.
    const float peak = std::sqrt (2.0f) * std::pow (10.0f, rmsDb / 20.0f);
    juce::AudioBuffer<float> b (channels, n);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, peak * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / followerTestRate));

    return b;
}

// Takes the block by value, so the caller's buffer stays as it was. The processed audio is
// dropped; what comes back is the envelope after this block.
float followerRun (EnvFollowerProcessor& f, juce::AudioBuffer<float> block)
{
    juce::MidiBuffer midi;
    f.processBlock (block, midi);
    return f.getEnvelope();
}

// "Sustain" 100 %, "Attack" 50 ms: the attack rises 0.2 per 480-sample block.
void followerSetUp (EnvFollowerProcessor& f)
{
    // "Sustain" starts at 0 % and the decay is in use, so without this the envelope would sink
    // after its peak instead of holding at 1.
    f.getParameterById (EnvFollowerProcessor::sustainIndex)->setPlainValue (100.0f);
    f.getParameterById (EnvFollowerProcessor::attackIndex)->setPlainValue (50.0f);
    // The middle slope gives the even steps that the tests count on: 10 ms of a 50 ms attack is 10
    // / 50 = 0.2.
    f.getParameterById (EnvFollowerProcessor::attackSlopeIndex)->setNormalisedValue (0.5f, false, 0.0);
}

//==============================================================================
TEST (EnvFollowerProcessor, IdentityAndParametersInOrder)
{
    FollowerSharedHold hold;
    FactoryEffect e (followerKind, followerTestRate, 480);
    ASSERT_NE (e.get(), nullptr);
    auto& f = followerOf (e);

    EXPECT_EQ (f.getName(), "Envelope Follower");
    EXPECT_EQ (f.typeCode, -1);
    EXPECT_EQ (f.enabledParam.getPlainValue(), 0.0f);

    const char* names[] = { "Mode", "Threshold", "Attack", "Decay", "Sustain", "Release", "Attack Slope", "Release Slope" };
    ASSERT_EQ (f.getParameterCount(), 8);

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (f.getParameterById (i)->getName (100), names[i]) << i;

    auto* mode = f.getParameterById (EnvFollowerProcessor::modeIndex);
    EXPECT_EQ (mode->buttonMode.load(), 1);
    EXPECT_EQ (mode->getUnits(), "");

    auto* threshold = f.getParameterById (EnvFollowerProcessor::thresholdIndex);
    EXPECT_EQ (threshold->getUnits(), "dB");
    EXPECT_FLOAT_EQ (threshold->getRangeStart(), -100.0f);
    EXPECT_FLOAT_EQ (threshold->getRangeEnd(), -6.0f);
    // The control is skewed: its middle is -40 dB, where a linear range from -100 to -6 would give
    // -53.
    EXPECT_NEAR (threshold->copyRange().convertFrom0to1 (0.5f), -40.0f, 0.01f);
    EXPECT_FLOAT_EQ (threshold->getPlainValue(), -40.0f);

    auto* sustain = f.getParameterById (EnvFollowerProcessor::sustainIndex);
    EXPECT_EQ (sustain->getUnits(), "%");
    EXPECT_FLOAT_EQ (sustain->getRangeEnd(), 100.0f);
    EXPECT_FLOAT_EQ (sustain->getPlainValue(), 0.0f);
    EXPECT_TRUE (f.generator.getUseDecay());
}

TEST (EnvFollowerProcessor, ACrossingAttacksBlockByBlockAndTheAudioPasses)
{
    FollowerSharedHold hold;
    FactoryEffect e (followerKind, followerTestRate, 480);
    auto& f = followerOf (e);
    followerSetUp (f);
    followerRun (f, followerSine (-100.0f)); // the warm-up: silence stays idle

    const float expected[] = { 0.2f, 0.4f, 0.6f, 0.8f, 1.0f };

    for (const float v : expected)
    {
        // "in" stays as the reference. followerRun would not do here, as it throws away the
        // processed audio that has to be compared.
        const auto in = followerSine (-20.0f);
        auto block = in;
        juce::MidiBuffer midi;
        f.processBlock (block, midi);
        EXPECT_NEAR (f.getEnvelope(), v, 0.01f);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_EQ (block.getSample (ch, i), in.getSample (ch, i));
    }
}

TEST (EnvFollowerProcessor, EqualHoldsFallingReleasesAndACrossingInTheReleaseRestartsFromZero)
{
    FollowerSharedHold hold;
    FactoryEffect e (followerKind, followerTestRate, 480);
    auto& f = followerOf (e);
    followerSetUp (f);
    // A release of 1000 ms spans 100 blocks, so after two of them the envelope is still high. That
    // is what lets the later 0.2 prove a restart from 0 rather than a climb from the level
    // reached.
    f.getParameterById (EnvFollowerProcessor::releaseIndex)->setPlainValue (1000.0f);

    // Eight blocks make 80 ms: five to finish the 50 ms attack, the rest to get past the decay
    // into the sustain.
    for (int i = 0; i < 8; ++i)
        followerRun (f, followerSine (-20.0f));

    ASSERT_EQ (f.generator.getState(), ADSR_Generator::sustainState);

    // A level equal to the threshold changes nothing.
    f.getParameterById (EnvFollowerProcessor::thresholdIndex)->setPlainValue (-20.0f);
    // Reads the stored value back, so the block is made for the level that the parameter really
    // holds after its range conversion.
    const float thresholdDb = f.getParameterById (EnvFollowerProcessor::thresholdIndex)->getPlainValue();
    followerRun (f, followerSine (thresholdDb));
    EXPECT_EQ (f.generator.getState(), ADSR_Generator::sustainState);

    // Below: the release.
    followerRun (f, followerSine (-60.0f));
    EXPECT_EQ (f.generator.getState(), ADSR_Generator::releaseState);
    const float releasing = followerRun (f, followerSine (-60.0f));
    EXPECT_GT (releasing, 0.5f);

    // A crossing during the release starts the attack from 0.
    EXPECT_NEAR (followerRun (f, followerSine (0.0f)), 0.2f, 0.01f);
    EXPECT_EQ (f.generator.getState(), ADSR_Generator::attackState);
}

TEST (EnvFollowerProcessor, AMonoBlockReadsItsOwnLevelAndEachBlockFeedsBothFifos)
{
    FollowerSharedHold hold;
    FactoryEffect e (followerKind, followerTestRate, 480);
    auto& f = followerOf (e);

    // An old loud right channel must not count in a later mono block.
    auto loud = followerSine (-20.0f);
    // Left is muted and right raised tenfold: +20 dB takes its RMS from -20 to 0 dB, far from the
    // level of the mono block that follows, so a leftover would show.
    loud.applyGain (0, 0, 480, 0.0f);
    loud.applyGain (1, 0, 480, 10.0f);
    followerRun (f, loud);

    // Empties both fifos so that the next counts belong to the mono block alone. The array has
    // room for 8 values, and the one block run so far added one to each fifo.
    float drained[8];
    f.levelFifo.read (drained, f.levelFifo.getNumReady());
    f.envelopeFifo.read (drained, f.envelopeFifo.getNumReady());

    followerRun (f, followerSine (-20.0f, 480, 1));
    ASSERT_EQ (f.levelFifo.getNumReady(), 1);
    ASSERT_EQ (f.envelopeFifo.getNumReady(), 1);

    // Both start values would fail the checks below, so a read that delivers nothing cannot pass:
    // 0 is not near -20 dB, and -1 lies outside the envelope's 0 to 1.
    float level = 0.0f, envelope = -1.0f;
    f.levelFifo.read (&level, 1);
    f.envelopeFifo.read (&envelope, 1);
    EXPECT_NEAR (level, -20.0f, 0.1f);
    EXPECT_EQ (envelope, f.getEnvelope());

    for (int i = 0; i < 3; ++i)
        followerRun (f, followerSine (-30.0f));

    EXPECT_EQ (f.levelFifo.getNumReady(), 3);
    EXPECT_EQ (f.envelopeFifo.getNumReady(), 3);
}
} // namespace

namespace
{
TEST (EnvFollowerProcessor, ANonFiniteBlockStopsTheEnvelopeAndForgetsTheLevels)
{
    FollowerSharedHold hold;
    FactoryEffect e (followerKind, followerTestRate, 480);
    auto& f = followerOf (e);
    followerSetUp (f);

    // Three blocks at 0.2 each bring the envelope to about 0.6, so the drop to 0 can be seen.
    for (int i = 0; i < 3; ++i)
        followerRun (f, followerSine (-20.0f));

    ASSERT_GT (f.getEnvelope(), 0.5f);

    // The passes build on each other: the clean block at the end leaves the attack at 0.2, so the
    // infinity also meets a running envelope, not an idle one.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto block = followerSine (-20.0f);
        // One bad sample in the right channel alone must clear the left level too.
        block.setSample (1, 100, bad);
        followerRun (f, block);

        EXPECT_EQ (f.getEnvelope(), 0.0f);
        EXPECT_EQ (f.levelLeft.load(), 0.0f);
        EXPECT_EQ (f.levelRight.load(), 0.0f);
        EXPECT_EQ (f.generator.getState(), ADSR_Generator::idleState);

        // The next clean block attacks from 0 again.
        EXPECT_NEAR (followerRun (f, followerSine (-20.0f)), 0.2f, 0.01f);
    }
}
} // namespace

namespace
{
// A list entry for the follower, which the known-effects list does not hold:
// its factory code, not its own -1. A new host starts the list afresh, so
// it is added after each.
juce::PluginDescription followerListEntry()
{
    juce::PluginDescription entry;

    runOnMessageThread ([&]
                        {
                            // This instance only supplies the description and dies with the
                            // lambda; the entry is what the list and the caller go on using.
                            EnvFollowerProcessor made;
                            entry = made.getPluginDescription();
                            entry.uniqueId = EnvFollowerProcessor::envFollowerFactoryCode;
                            MySharedData::getInstance()->knownPluginList.addType (entry);
                        });

    return entry;
}

// Loading may still be under way when the slot already holds the effect, so the wait comes before
// the value is read. -20 differs from the default of -40 and so has to come from the saved state.
// A failed cast ends this helper only, not the calling test.
void followerExpectThreshold (InternalPlugin* effect)
{
    auto* f = dynamic_cast<EnvFollowerProcessor*> (effect);
    ASSERT_NE (f, nullptr);
    EXPECT_TRUE (waitFor ([&] { return ! f->isLoadingState(); }, 10000));
    EXPECT_NEAR (f->getParameterById (EnvFollowerProcessor::thresholdIndex)->getPlainValue(), -20.0f, 1.0e-3f);
    EXPECT_EQ (f->typeCode, -1);
}

TEST (EnvFollowerProcessor, ComesBackThroughASlotIntoAFreshChainAndAsANewInstanceInTheSameOne)
{
    SlotChain chain;
    chain.choose (0, followerListEntry());
    auto* chosen = dynamic_cast<EnvFollowerProcessor*> (chain.effectIn (0));
    ASSERT_NE (chosen, nullptr);
    runOnMessageThread ([&] { chosen->getParameterById (EnvFollowerProcessor::thresholdIndex)->setPlainValue (-20.0f); });

    const auto saved = chain.saved();

    SlotChain fresh;
    // Making the second chain started the list afresh, so the entry goes in again ahead of the
    // load that needs it; the returned copy is of no use here.
    followerListEntry();
    fresh.load (saved);
    followerExpectThreshold (fresh.effectIn (0));

    // The old instance's parameter goes with it: an address could be reused.
    juce::WeakReference<MidiParam> oldThreshold (chosen->getParameterById (EnvFollowerProcessor::thresholdIndex));
    // Moves the old instance off the saved value, so a load that left it alone would read -60, not
    // -20. The load ends the life of "chosen"; after it only the weak reference may be asked.
    runOnMessageThread ([&] { oldThreshold->setPlainValue (-60.0f); });
    chain.load (saved);
    EXPECT_EQ (oldThreshold.get(), nullptr) << "a load into the slot that holds it makes a new instance";
    followerExpectThreshold (chain.effectIn (0));
}
} // namespace
