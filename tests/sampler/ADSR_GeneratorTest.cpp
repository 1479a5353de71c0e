#include "plugin/SharedDataFixture.h"

#include "sampler/ADSR_Generator.h"
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr int rate = 44100;

class EnvelopeTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();

        if (IsSkipped())
            return;

        shared = makeShared();
        env = std::make_unique<ADSR_Generator>();
        env->prepare (rate);
    }

    void TearDown() override
    {
        env.reset();
        testing_support::drainMessageQueue();
    }

    MidiParam& param (int index) { return env->getParameter (index); }

    void setTimes (float attack, float decay, float sustainDb, float release)
    {
        param (ADSR_Generator::attackIndex).setPlainValue (attack);
        param (ADSR_Generator::decayIndex).setPlainValue (decay);
        param (ADSR_Generator::sustainIndex).setPlainValue (sustainDb);
        param (ADSR_Generator::releaseIndex).setPlainValue (release);
        env->updateFromParameters();
    }

    // The envelope itself: a buffer of ones through applyTo, returned as channel 0.
    std::vector<float> render (int numSamples)
    {
        juce::AudioBuffer<float> ones (2, numSamples);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, numSamples);

        env->applyTo (ones);
        return { ones.getReadPointer (0), ones.getReadPointer (0) + numSamples };
    }

    static int samplesFor (float ms) { return (int) std::lround (ms * rate / 1000.0f); }

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<ADSR_Generator> env;
};

float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }
} // namespace

TEST_F (EnvelopeTest, ZeroSlopesGiveStraightStages)
{
    setTimes (10.0f, 20.0f, -6.0f, 30.0f);
    const auto s = dbToGain (-6.0f);

    env->startAttack (true);
    const auto out = render (samplesFor (100.0f));

    EXPECT_NEAR (out[220], 0.5f, 0.01f); // half the attack
    EXPECT_NEAR (out[110], 0.25f, 0.01f);

    // The last cached millisecond of a stage reads 1, so the attack is complete
    // after 9 ms (sample 396) and the decay starts from its next sample.
    constexpr int decayStart = 397;
    EXPECT_EQ (out[decayStart - 1], 1.0f);
    EXPECT_NEAR (out[decayStart + samplesFor (10.0f)], 1.0f - (1.0f - s) * 0.5f, 0.01f); // half the decay
    EXPECT_NEAR (out.back(), s, 1.0e-6f);
    EXPECT_EQ (env->getState(), ADSR_Generator::sustainState);

    // From sustain the release starts where its line crosses the level, then falls
    // to 0 within the rest of the release time.
    env->release (true);
    EXPECT_NEAR (env->getStageTime(), 0.5f * 30.0f, 1.0e-3f);
    const auto tail = render (samplesFor (20.0f));

    EXPECT_NEAR (tail[(size_t) samplesFor (7.5f)], 0.25f, 0.02f);
    EXPECT_EQ (tail.back(), 0.0f);
    EXPECT_EQ (env->getState(), ADSR_Generator::idleState);
    EXPECT_FALSE (env->isActive());
}

TEST_F (EnvelopeTest, SlopesBendTheAttack)
{
    struct Case
    {
        float slope;
        float atHalf;
    };

    // The attack cache is inverted: +100 % starts flat (u^2), -100 % starts steep.
    const Case cases[] = { { 0.0f, 0.5f }, { 100.0f, 0.25f }, { -100.0f, 0.75f }, { 50.0f, 0.375f } };

    for (const auto& c : cases)
    {
        param (ADSR_Generator::attackSlopeIndex).setPlainValue (c.slope);
        setTimes (100.0f, 20.0f, 0.0f, 30.0f);
        env->startAttack (true);
        EXPECT_NEAR (env->getStageValue (50.0f), c.atHalf, 1.0e-4f) << c.slope;
        EXPECT_NEAR (env->getStageValue (0.0f), 0.0f, 1.0e-6f) << c.slope;
    }

    // Decay and release are not inverted: +100 % bends them the other way.
    param (ADSR_Generator::releaseSlopeIndex).setPlainValue (100.0f);
    setTimes (10.0f, 20.0f, 0.0f, 100.0f);
    env->release (true);
    EXPECT_NEAR (env->getStageValue (50.0f), 1.0f - 0.75f, 1.0e-4f);
}

TEST_F (EnvelopeTest, SustainFromDecibelsAndPercent)
{
    struct Case
    {
        float db;
        float level;
        float tolerance;
    };

    const Case cases[] = { { -80.0f, 0.0001f, 1.0e-7f }, { -6.0f, 0.501f, 0.001f }, { 0.0f, 1.0f, 0.0f } };

    for (const auto& c : cases)
    {
        param (ADSR_Generator::sustainIndex).setPlainValue (c.db);
        env->updateFromParameters();
        EXPECT_NEAR (env->getSustainLevel(), c.level, c.tolerance) << c.db;
    }

    env->setSustainPercent();
    auto& sustain = param (ADSR_Generator::sustainIndex);
    EXPECT_EQ (sustain.getUnits(), "%");
    EXPECT_EQ (sustain.getRangeStart(), 0.0f);
    EXPECT_EQ (sustain.getRangeEnd(), 100.0f);

    sustain.setPlainValue (40.0f);
    env->updateFromParameters();
    EXPECT_FLOAT_EQ (env->getSustainLevel(), 0.4f);
}

TEST_F (EnvelopeTest, StagesInMeasuresFollowThePlayHead)
{
    struct Case
    {
        double bpm;
        int numerator;
        float expectedMs;
    };

    // 0 BPM and a 0 numerator fall back to 120 and 4.
    const Case cases[] = { { 120.0, 4, 500.0f }, { 60.0, 3, 750.0f }, { 0.0, 4, 500.0f }, { 120.0, 0, 500.0f },
                           { 1.0, 4, ADSR_Generator::maxStageMs } };

    // Units and modes are switched where the editors switch them: on the
    // message thread, which also runs the envelope's change callback.
    auto& attack = param (ADSR_Generator::attackIndex);
    testing_support::runOnMessageThread ([&attack]
                                         {
                                             attack.setModeRange (ParameterValueObject::tempoMode, MidiParam::Range (0.0625f, 16.0f), false);
                                             attack.setBeatQuantisation (3);
                                             attack.getValueObject()->setValue (0.25f);
                                         });
    ASSERT_EQ (attack.getUnits(), "meas");

    for (const auto& c : cases)
    {
        auto position = shared->playHead.getStoredPosition();
        position.setBpm (c.bpm);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, 4 });
        shared->playHead.setPosition (position);
        env->updateFromParameters();
        EXPECT_FLOAT_EQ (env->getAttackTime(), c.expectedMs) << c.bpm << " " << c.numerator;
    }

    // Units other than ms and measures leave the stage alone.
    auto& decay = param (ADSR_Generator::decayIndex);
    decay.setPlainValue (40.0f);
    env->updateFromParameters();
    testing_support::runOnMessageThread ([&decay]
                                         {
                                             decay.setUnits ("Hz");
                                             decay.setPlainValue (80.0f);
                                         });
    env->updateFromParameters();
    EXPECT_FLOAT_EQ (env->getDecayTime(), 40.0f);
}

// A state load changes units and skews on its own thread while the audio thread
// renders the envelope, which reads both every block (clean under
// ThreadSanitizer and AddressSanitizer).
TEST_F (EnvelopeTest, UnitsAndSkewChangeWhileTheAudioThreadRenders)
{
    auto* attack = param (ADSR_Generator::attackIndex).getValueObject();
    auto& slope = param (ADSR_Generator::attackSlopeIndex);
    slope.setPlainValue (40.0f);

    std::atomic<bool> running { true };
    std::atomic<int> badBlocks { 0 }, blocks { 0 };

    std::thread audio ([&]
                       {
                           while (running.load())
                           {
                               if (blocks.load() % 8 == 0)
                                   env->startAttack (true);

                               for (auto v : render (512))
                                   if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
                                       ++badBlocks;

                               ++blocks;
                           }
                       });

    for (int i = 0; i < 2000; ++i)
    {
        // Texts built afresh each time, so a replaced one could really be freed.
        attack->setUnits (juce::String (i % 2 == 0 ? "me" : "m") + (i % 2 == 0 ? "as" : "s"));
        slope.setSkew (i % 2 == 0 ? 0.5 : 1.0);

        if (i % 100 == 0)
            std::this_thread::yield();
    }

    while (blocks.load() < 10)
        std::this_thread::yield();

    running = false;
    audio.join();

    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_EQ (attack->getUnits(), "ms");
    EXPECT_EQ (slope.getValueObject()->getSkew(), 1.0f);
}

TEST_F (EnvelopeTest, RetriggerAndReleaseContinueThePresentLevel)
{
    setTimes (10.0f, 20.0f, 20.0f * std::log10 (0.405f), 50.0f);

    env->startAttack (true);
    render (221); // level just above 0.5
    ASSERT_NEAR (env->getLevel(), 0.5f, 0.01f);

    // The first 1 % step whose curve exceeds the level: 51 % of the attack.
    EXPECT_NEAR (env->startAttack (false), 0.51f * 10.0f, 1.0e-4f);
    EXPECT_NEAR (render (1)[0], 0.51f + 1000.0f / rate / 10.0f, 0.005f);

    // Sustain 0.405: a release starts at the first step where 1 - R(x) < 0.405.
    render (samplesFor (60.0f));
    ASSERT_EQ (env->getState(), ADSR_Generator::sustainState);
    env->release (true);
    EXPECT_NEAR (env->getStageTime(), 0.6f * 50.0f, 1.0e-3f);

    // Ends of the search: full level resumes at the end of the attack, silence at
    // the start; a release from silence starts at its end.
    env->reset();
    EXPECT_EQ (env->startAttack (true), 0.0f);
    env->release (false);
    env->release (true);
    EXPECT_FLOAT_EQ (env->getStageTime(), 50.0f);
}

TEST_F (EnvelopeTest, BlockStepEndsStagesByTime)
{
    setTimes (10.0f, 20.0f, -6.0f, 30.0f);
    const auto s = dbToGain (-6.0f);

    // One block longer than the attack moves into decay, keeping the surplus.
    env->startAttack (true);
    EXPECT_NEAR (env->advance (samplesFor (20.0f)), 1.0f - (1.0f - s) * 0.5f, 1.0e-3f);
    EXPECT_EQ (env->getState(), ADSR_Generator::decayState);
    EXPECT_NEAR (env->getStageTime(), 10.0f, 1.0e-3f);

    // The decay ends only when its time is up and the level is near sustain.
    env->advance (samplesFor (20.0f));
    EXPECT_EQ (env->getState(), ADSR_Generator::decayState);
    EXPECT_NEAR (env->advance (1), s, 1.0e-6f);
    EXPECT_EQ (env->getState(), ADSR_Generator::sustainState);

    env->release (true);
    env->advance (samplesFor (31.0f));
    EXPECT_EQ (env->getState(), ADSR_Generator::idleState);
    EXPECT_EQ (env->getLevel(), 0.0f);

    // Sustain at full level: the level test already holds, so one block past
    // attack and decay reaches sustain in the same call.
    setTimes (10.0f, 20.0f, 0.0f, 30.0f);
    env->startAttack (true);
    env->advance (1);
    EXPECT_EQ (env->advance (samplesFor (40.0f)), 1.0f);
    EXPECT_EQ (env->getState(), ADSR_Generator::sustainState);

    // Without decay the attack leads straight to sustain.
    env->setUseDecay (false);
    env->startAttack (true);
    env->advance (samplesFor (11.0f));
    EXPECT_EQ (env->getState(), ADSR_Generator::sustainState);
}

TEST_F (EnvelopeTest, SilentSustainIdlesAndSilences)
{
    env->setSustainPercent();
    param (ADSR_Generator::sustainIndex).setPlainValue (0.0f);
    setTimes (1.0f, 1.0f, 0.0f, 10.0f);

    env->startAttack (true);
    render (samplesFor (10.0f));
    ASSERT_EQ (env->getState(), ADSR_Generator::sustainState);
    ASSERT_EQ (env->getLevel(), 0.0f);

    const auto out = render (64);
    EXPECT_EQ (*std::max_element (out.begin(), out.end()), 0.0f);
    EXPECT_EQ (env->getState(), ADSR_Generator::idleState);
}

TEST_F (EnvelopeTest, StateKeepsSlopesAndWidensRanges)
{
    setTimes (12.0f, 34.0f, -3.0f, 56.0f);
    param (ADSR_Generator::attackSlopeIndex).setPlainValue (40.0f);
    param (ADSR_Generator::decaySlopeIndex).setPlainValue (-20.0f);
    param (ADSR_Generator::releaseSlopeIndex).setPlainValue (80.0f);

    juce::ValueTree saved ("state");
    env->saveState (saved);

    for (auto* name : { "Attack", "Decay", "Sustain", "Release", "AttackSlope", "DecaySlope", "ReleaseSlope" })
        EXPECT_TRUE (saved.getChildWithName (name).isValid()) << name;

    ADSR_Generator other;
    other.loadState (saved);

    for (int i = 0; i < ADSR_Generator::numParameters; ++i)
        EXPECT_FLOAT_EQ (other.getParameter (i).getPlainValue(), param (i).getPlainValue()) << i;

    EXPECT_FLOAT_EQ (other.getDecayTime(), 34.0f);

    // After a load "Decay" (made with 5000 ms) takes up to 6000 ms, and so does "Release".
    for (int i : { (int) ADSR_Generator::attackIndex, (int) ADSR_Generator::decayIndex, (int) ADSR_Generator::releaseIndex })
    {
        other.getParameter (i).setPlainValue (6000.0f);
        EXPECT_FLOAT_EQ (other.getParameter (i).getPlainValue(), 6000.0f) << i;
    }

    // A state from before the slopes were saved: linear stages.
    for (auto* name : { "AttackSlope", "DecaySlope", "ReleaseSlope" })
        saved.removeChild (saved.getChildWithName (name), nullptr);

    env->loadState (saved);

    for (int i = ADSR_Generator::attackSlopeIndex; i <= ADSR_Generator::releaseSlopeIndex; ++i)
        EXPECT_EQ (param (i).getPlainValue(), 0.0f) << i;
}

TEST_F (EnvelopeTest, StateLoadsWidenTheStagesWhileAnotherThreadReadsAndSetsTheirRanges)
{
    juce::ValueTree saved ("state");
    env->saveState (saved); // "Decay" stored with its made range, up to 5000 ms

    std::atomic<bool> loading { true };

    std::thread loader ([&]
                        {
                            for (int i = 0; i < 500; ++i)
                                env->loadState (saved);

                            loading = false;
                        });

    // A player switching to drum mode sets attack and release as whole ranges, and a
    // view copies the ranges meanwhile.
    auto& attack = param (ADSR_Generator::attackIndex);
    auto& decay = param (ADSR_Generator::decayIndex);
    int unknown = 0;

    while (loading.load())
    {
        attack.setRange (0.1f, 6000.0f);
        attack.setCurrentRange (0.1f, 6000.0f);

        for (auto* p : { &attack, &decay })
        {
            for (const auto& r : { p->copyRange(), p->copyCurrentRange() })
                unknown += r.start == 0.1f && (r.end == 5000.0f || r.end == 6000.0f) ? 0 : 1;
        }
    }

    loader.join();
    EXPECT_EQ (unknown, 0);

    for (int i : { (int) ADSR_Generator::attackIndex, (int) ADSR_Generator::decayIndex, (int) ADSR_Generator::releaseIndex })
        EXPECT_EQ (param (i).copyRange().end, 6000.0f) << i;
}

TEST_F (EnvelopeTest, ParameterChangesReachTheStagesThroughChangeMessages)
{
    param (ADSR_Generator::attackIndex).setPlainValue (250.0f);
    EXPECT_TRUE (testing_support::waitFor ([this] { return env->getAttackTime() == 250.0f; }));

    param (ADSR_Generator::sustainIndex).setPlainValue (-20.0f);
    EXPECT_TRUE (testing_support::waitFor ([this] { return std::abs (env->getSustainLevel() - 0.1f) < 1.0e-6f; }));
}

TEST_F (EnvelopeTest, RenderingAllocatesNothing)
{
    setTimes (5.0f, 5.0f, -6.0f, 5.0f);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();

    testing_support::ScopedAllocationCounter counter;
    env->startAttack (true);

    for (int i = 0; i < 8; ++i)
    {
        env->applyTo (block);
        env->advance (512);
    }

    env->release (true);
    env->applyTo (block);
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST_F (EnvelopeTest, CacheReadsOneFromItsLastMillisecond)
{
    struct Line : WaveformCacher
    {
        int computed = 0;

        float computeValue (float ms) override
        {
            ++computed;
            return ms / getLength();
        }
    };

    Line line;
    line.setLength (10.0f);

    EXPECT_FLOAT_EQ (line.getValue (4.5f), 0.45f);
    EXPECT_FLOAT_EQ (line.getValue (4.25f), 0.425f);
    EXPECT_EQ (line.computed, 2); // entries 4 and 5, each once

    EXPECT_EQ (line.getValue (9.5f), 1.0f);
    EXPECT_EQ (line.getValue (25.0f), 1.0f);

    // A shorter length clears but never shrinks the array.
    line.setLength (2.0f);
    EXPECT_FLOAT_EQ (line.getValue (1.0f), 0.5f);
    EXPECT_EQ (line.computed, 3);
}
