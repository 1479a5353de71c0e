/*
 * Checks how an automator sweeps a parameter with an oscillator, how modulation adds a ramped
 * offset to it, and that the value the host sees stays at the base in both cases. The fixture puts
 * a sample rate of 44100, a tempo of 120 and a 4/4 measure into the shared data, and the expected
 * numbers follow from these. A test sets up an automator, advances it in blocks and then reads the
 * parameter's plain value or the oscillator's phase. Saved state is checked by loading it into a
 * second parameter.
 */
#include "core/MidiParam.h"
#include "core/ParameterAutomator.h"
#include "plugin/MySharedData.h"

#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Range = juce::NormalisableRange<float>;
constexpr float pi = juce::MathConstants<float>::pi;

// A host play head with a settable tempo.
struct TempoPlayHead : juce::AudioPlayHead
{
    // Fills in the tempo alone. The time signature stays unset, so the 4/4 of these tests comes
    // only from the shared play head.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }

    double bpm = 120.0;
};

class ParameterAutomatorTest : public ::testing::Test
{
protected:
    // The shared data already exists here, built by the member initialisers. Its sample rate
    // enters the expected phase steps and ramp lengths, so changing it means working those numbers
    // out again.
    void SetUp() override
    {
        // The plug-in list write that building the shared data posted runs now,
        // so the test thread can let go of it later without racing the message thread.
        testing_support::drainMessageQueue();
        shared->sampleRate = 44100.0;
        setSharedTempo (120.0);
    }

    void setSharedTempo (double bpm)
    {
        // Starting from the stored position keeps its other fields. The host head gets the same
        // tempo, so a result does not depend on which of the two an advance reads.
        auto position = shared->playHead.getStoredPosition();
        position.setBpm (bpm);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        shared->playHead.setPosition (position);
        host.bpm = bpm;
    }

    // A running automator on a 0..100 parameter.
    ParameterAutomator* automate (MidiParam& p, float base, float range)
    {
        // The base is normalised, 0 to 1, while the range is a percentage of the whole travel:
        // base 0.5 with range 100 swings 50 either way and covers 0..100. The caller only borrows
        // the pointer.
        auto* a = p.getAutomator();
        a->setBaseValue (base);
        a->getRangeValue()->setValue (range);
        a->setEnabled (true);
        return a;
    }

    // The last block is cut short so that the total is exact: 20000 samples make 312 blocks of 64
    // and one of 32. blockSize must be above 0, or the loop never ends.
    void run (ParameterAutomator& a, int numSamples, int blockSize = 64)
    {
        for (int done = 0; done < numSamples; done += blockSize)
            a.advance (juce::jmin (blockSize, numSamples - done), &host);
    }

    // Declared before param, so it is built first and released last: the shared data outlives the
    // parameter.
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    TempoPlayHead host;
    MidiParam param { "Sweep", Range (0.0f, 100.0f) };
};

// Phase distance a - b, wrapped into -pi .. pi.
float phaseDistance (float a, float b)
{
    // Rounding to the nearest whole turn keeps a step across the wrap small: 0.1 - 6.2 gives about
    // 0.18, not -6.1.
    return std::remainder (a - b, 2.0f * pi);
}

TEST_F (ParameterAutomatorTest, OneMeasurePerCycleAtTheSharedTempo)
{
    auto* a = automate (param, 0.5f, 100.0f);
    // Four beats at 120 last 2 s, or 88200 samples, and 2 pi / 88200 is 7.124e-5.
    EXPECT_NEAR (a->getOscillator().getWaveIncrement(), 7.124e-5f, 1e-8f);

    // The plain mode reads the rate as Hz.
    a->getRateValue()->setBeatQuantisation (0);
    a->getRateValue()->setValue (2.0f);
    EXPECT_NEAR (a->getOscillator().getWaveIncrement(), 2.0f * 2.0f * pi / 44100.0f, 1e-8f);
}

TEST_F (ParameterAutomatorTest, SweepsTheWholeCurrentRangeOncePerCycle)
{
    auto* a = automate (param, 0.5f, 100.0f);
    const auto startPhase = a->getOscillator().getPhase();
    float lowest = 100.0f, highest = 0.0f;

    // Full blocks throughout, just over one cycle. The value is read only between blocks, so the
    // extremes are checked with a small margin instead of exactly.
    for (int done = 0; done < 88200; done += 64)
    {
        a->advance (64, &host);
        lowest = juce::jmin (lowest, param.getPlainValue());
        highest = juce::jmax (highest, param.getPlainValue());
    }

    EXPECT_LT (lowest, 0.01f);
    EXPECT_GT (highest, 99.99f);
    // 88200 is not a whole number of 64-sample blocks: 8 samples over. The
    // phase runs in single precision, so a cycle of blocks drifts slightly.
    EXPECT_NEAR (phaseDistance (a->getOscillator().getPhase(), startPhase), 8 * 7.124e-5f, 5e-3f);
    // The host still sees the base.
    EXPECT_FLOAT_EQ (param.getValue(), 0.5f);
}

TEST_F (ParameterAutomatorTest, HalfTheTempoHalvesTheSpeedWithoutAJump)
{
    auto* a = automate (param, 0.5f, 100.0f);
    run (*a, 6400);
    auto before = a->getOscillator().getPhase();
    a->advance (64, &host);
    const auto stepAt120 = phaseDistance (a->getOscillator().getPhase(), before);

    setSharedTempo (60.0);
    // Taken after the tempo change but before the advance, so a jump made by either the new tempo
    // or a recomputed phase would show up in the step. 64 samples move about 0.00456 at 120 and
    // 0.00228 at 60.
    before = a->getOscillator().getPhase();
    a->advance (64, &host);
    const auto stepAt60 = phaseDistance (a->getOscillator().getPhase(), before);

    EXPECT_NEAR (stepAt60, stepAt120 / 2.0f, 1e-6f);
}

TEST_F (ParameterAutomatorTest, RangeAndBaseShapeTheSwing)
{
    // Range 0 holds the base.
    auto* a = automate (param, 0.3f, 0.0f);
    run (*a, 20000);
    EXPECT_NEAR (param.getPlainValue(), 30.0f, 1e-4f);

    // Base 1 at full range is clipped at the top for half of each cycle.
    a->setBaseValue (1.0f);
    // The swing now reaches from 50 to 150 before clipping, so the upper half of the wave is
    // flattened to exactly 100. That makes the equality test below sound.
    a->getRangeValue()->setValue (100.0f);
    int atTop = 0, blocks = 0;

    for (int done = 0; done < 88200; done += 64, ++blocks)
    {
        a->advance (64, &host);
        atTop += param.getPlainValue() == 100.0f ? 1 : 0;
    }

    EXPECT_NEAR ((double) atTop / blocks, 0.5, 0.01);
}

TEST_F (ParameterAutomatorTest, TheSwingRunsAlongASkewedSlider)
{
    MidiParam skewed ("Skewed", Range (0.0f, 1.0f, 0.0f, 0.5f));
    // Range 0 leaves just the base, which shows the mapping by itself: a skew of 0.5 squares the
    // proportion, and 0.25 squared is 0.0625.
    auto* a = automate (skewed, 0.25f, 0.0f);
    a->advance (64, &host);
    EXPECT_NEAR (skewed.getPlainValue(), 0.0625f, 1e-6f);
}

TEST_F (ParameterAutomatorTest, APhaseChangeGlidesAQuarterCycleOver50ms)
{
    MidiParam other ("Reference", Range (0.0f, 100.0f));
    auto* moved = automate (param, 0.5f, 100.0f);
    auto* reference = automate (other, 0.5f, 100.0f);
    // Both start at one phase and run for the same number of samples, so their distance is the
    // glide alone, without the normal advance.
    moved->getOscillator().setPhase (1.0f);
    reference->getOscillator().setPhase (1.0f);

    moved->getPhaseValue()->setValue (90.0f);
    // 50 ms are 2205 samples, run here as 1102 and then 1103. The check between them, with 0.1 to
    // spare at either end, rules out a jump at the start as well as one at the end.
    run (*moved, 1102, 1);
    run (*reference, 1102, 1);
    const auto halfWay = phaseDistance (moved->getOscillator().getPhase(), reference->getOscillator().getPhase());
    EXPECT_GT (halfWay, 0.1f);
    EXPECT_LT (halfWay, pi / 2.0f - 0.1f);

    run (*moved, 1103, 1);
    run (*reference, 1103, 1);
    EXPECT_NEAR (phaseDistance (moved->getOscillator().getPhase(), reference->getOscillator().getPhase()), pi / 2.0f, 1e-3f);
}

TEST_F (ParameterAutomatorTest, DisablingKeepsThePhase)
{
    auto* a = automate (param, 0.5f, 100.0f);
    run (*a, 10000);
    const auto stopped = a->getOscillator().getPhase();

    a->setEnabled (false);
    a->setEnabled (true);
    // Exact equality: switching off and on must not touch the phase at all, neither resetting nor
    // recomputing it.
    EXPECT_EQ (a->getOscillator().getPhase(), stopped);
    a->advance (64, &host);
    EXPECT_NEAR (phaseDistance (a->getOscillator().getPhase(), stopped), 64 * 7.124e-5f, 1e-5f);
}

TEST_F (ParameterAutomatorTest, AdvanceAllocatesNothing)
{
    auto* a = automate (param, 0.5f, 100.0f);
    a->getOscillator().setWaveType (WaveGenerator::smoothedRandom);
    // One block before counting starts, so that anything set up on first use stays out of the
    // count. The tempo change further down is inside it.
    run (*a, 64);

    testing_support::ScopedAllocationCounter counter;
    run (*a, 44100);
    setSharedTempo (90.0);
    run (*a, 640);
    EXPECT_EQ (counter.allocations(), 0u);
}

//==============================================================================
TEST_F (ParameterAutomatorTest, ChildKeysComeInTheirOrder)
{
    auto* a = automate (param, 0.4f, 100.0f);
    juce::ValueTree child ("Automator");
    a->saveState (child);

    // A ValueTree keeps its properties in the order they were first set, so comparing the lists
    // checks the order of writing as well as the names. Settings left at their defaults are
    // written too.
    const juce::StringArray expected { "baseValue", "enabled", "phase", "skew", "waveType", "masterPitchOffset",
                                       "volume", "pan", "blepOvertoneDepth", "phaseAngleTarget", "stereo",
                                       "hardSync", "toneOffset" };
    juce::StringArray keys;

    for (int i = 0; i < child.getNumProperties(); ++i)
        keys.add (child.getPropertyName (i).toString());

    EXPECT_EQ (keys, expected);
}

TEST_F (ParameterAutomatorTest, ChildRoundTripAndDefaults)
{
    auto* a = automate (param, 0.4f, 100.0f);
    a->getSkewValue()->setValue (25.0f);
    a->getPhaseValue()->setValue (45.0f);
    juce::ValueTree child ("Automator");
    a->saveState (child);
    // The control works in percent and the saved key as a fraction: 25 is stored as 0.25, and
    // loading has to turn it back into 25 for the control and 0.25 for the oscillator.
    EXPECT_DOUBLE_EQ ((double) child["skew"], 0.25);

    MidiParam restored ("Sweep", Range (0.0f, 100.0f));
    auto* b = restored.getAutomator();
    b->loadState (child);
    EXPECT_TRUE (b->isEnabled());
    EXPECT_FLOAT_EQ (b->getSkewValue()->getValue(), 25.0f);
    EXPECT_FLOAT_EQ (b->getOscillator().getSkew(), 0.25f);
    EXPECT_FLOAT_EQ (b->getPhaseValue()->getValue(), 45.0f);
    EXPECT_FLOAT_EQ (b->getBaseValue(), 0.4f);

    // Missing keys take their defaults; numbers that are not finite too.
    juce::ValueTree bare ("Automator");
    bare.setProperty ("phase", std::nan (""), nullptr);
    // b still holds base 0.4, skew 25 and phase 45 from the first load, so the defaults must
    // overwrite old settings and not merely be left in place.
    b->loadState (bare);
    EXPECT_FLOAT_EQ (b->getBaseValue(), 0.5f);
    EXPECT_FALSE (b->isEnabled());
    EXPECT_EQ (b->getPhaseValue()->getValue(), 0.0f);
    EXPECT_EQ (b->getOscillator().getSkew(), 0.0f);
}

TEST_F (ParameterAutomatorTest, ParameterStateKeepsTheBaseAndDropsADisabledAutomator)
{
    auto* a = automate (param, 0.6f, 100.0f);
    run (*a, 3000);
    // Makes sure the sweep has moved the value off its base. Otherwise saving the swept value by
    // mistake would pass the next check.
    ASSERT_NE (param.getPlainValue(), 60.0f);

    juce::ValueTree parent ("state");
    param.saveState (parent);
    EXPECT_FLOAT_EQ ((float) (double) parent.getChildWithName ("Sweep")["value"], 0.6f);

    MidiParam restored ("Sweep", Range (0.0f, 100.0f));
    restored.loadState (parent);
    EXPECT_TRUE (restored.isAutomated());
    EXPECT_FLOAT_EQ (restored.getAutomatedValue(), 0.6f);

    a->setEnabled (false);
    // Saved into the same tree again, so the Automator child from the first save has to be
    // removed, not just left unwritten.
    param.saveState (parent);
    EXPECT_FALSE (parent.getChildWithName ("Sweep").getChildWithName ("Automator").isValid());
}

TEST_F (ParameterAutomatorTest, SettingsOnlyParametersTakeOnlyTheAutomatorAndValue)
{
    juce::ValueTree parent ("settings");
    auto child = parent.getOrCreateChildWithName ("Sweep", nullptr);
    child.setProperty ("value", 0.7, nullptr);
    child.setProperty ("plainMin", 10.0, nullptr);
    child.setProperty ("plainMax", 20.0, nullptr);
    child.setProperty ("units", "dB", nullptr);
    auto automatorState = child.getOrCreateChildWithName ("Automator", nullptr);
    automatorState.setProperty ("enabled", true, nullptr);
    automatorState.setProperty ("skew", 0.5, nullptr);

    // With this mode set, loading takes the value and the automator but passes over plainMin,
    // plainMax and units: the range stays 0..100 although the tree says 10..20.
    param.saveMode = 2;
    param.loadState (parent);
    EXPECT_TRUE (param.isAutomated());
    EXPECT_FLOAT_EQ (param.getAutomatedValue(), 0.7f);
    EXPECT_FLOAT_EQ (param.getAutomator()->getOscillator().getSkew(), 0.5f);
    EXPECT_EQ (param.getCurrentRangeStart(), 0.0f);
    EXPECT_EQ (param.getCurrentRangeEnd(), 100.0f);
    EXPECT_NE (param.getUnits(), "dB");
}

//==============================================================================
class ParameterModulationTest : public ParameterAutomatorTest
{
protected:
    // The base fixture goes first, as the ramp lengths depend on its sample rate. With a depth of
    // 0.5, an input of 0.2 becomes an offset of 0.1.
    void SetUp() override
    {
        ParameterAutomatorTest::SetUp();
        p.setNormalisedValue (0.4f, false, 0.0);
        p.modulationDepth = 0.5f;
    }

    MidiParam p { "Depth", Range (0.0f, 1.0f) };
};

TEST_F (ParameterModulationTest, TheValueObjectCarriesBasePlusARampedOffset)
{
    // The first input applies at once: 0.4 + 0.5 * 0.2 = 0.5. Later ones start a ramp of 2205
    // samples from the current offset.
    p.setModulatedValue (0.2f);
    EXPECT_FLOAT_EQ (p.getModulationBase(), 0.4f);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.5f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.4f);

    p.setModulatedValue (0.6f);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.5f); // re-aimed, not jumped
    // 441 samples are a fifth of the ramp from 0.1 to 0.3, so the offset is 0.14.
    p.advanceModulation (441);
    EXPECT_NEAR (p.getPlainValue(), 0.54f, 1e-6f);

    // Edits move only the base; the next block applies it.
    p.setNormalisedValue (0.7f, false, 0.0);
    EXPECT_FLOAT_EQ (p.getModulationBase(), 0.7f);
    EXPECT_NEAR (p.getPlainValue(), 0.54f, 1e-6f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.7f);
    // Another fifth brings the offset to 0.18, and the new base makes it 0.88. The edit did not
    // restart the ramp.
    p.advanceModulation (441);
    EXPECT_NEAR (p.getPlainValue(), 0.88f, 1e-6f);
}

TEST_F (ParameterModulationTest, SmallAndNegativeInputsCountAsNone)
{
    for (const auto input : { 0.00005f, -0.3f, std::nanf ("") })
    {
        // A new parameter for each input, so no offset from the one before is still ramping. Such
        // an input still switches modulation on, just with no offset.
        MidiParam fresh ("Fresh", Range (0.0f, 1.0f));
        fresh.setNormalisedValue (0.4f, false, 0.0);
        fresh.setModulatedValue (input);
        EXPECT_TRUE (fresh.isModulated()) << input;
        EXPECT_FLOAT_EQ (fresh.getPlainValue(), 0.4f) << input;
    }
}

TEST_F (ParameterModulationTest, BasePlusOffsetIsClamped)
{
    p.setNormalisedValue (0.9f, false, 0.0);
    p.setModulatedValue (0.6f);
    // 0.9 + 0.3 would be 1.2, above the top of the range.
    EXPECT_FLOAT_EQ (p.getPlainValue(), 1.0f);
}

TEST_F (ParameterModulationTest, StoppingFadesOverFiftyMillisecondsOrEndsAtOnce)
{
    p.setModulatedValue (0.2f);
    p.stopModulation (true);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.4f);

    // One sample short of the 2205 of the fade, about 0.1 / 2205 of offset is left. Modulation
    // counts as running until the very last step.
    p.advanceModulation (2204);
    EXPECT_TRUE (p.isModulated());
    EXPECT_GT (p.getPlainValue(), 0.4f); // the last sample of offset is still there
    p.advanceModulation (1);
    EXPECT_FALSE (p.isModulated());
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.4f);

    p.setModulatedValue (0.2f);
    p.stopModulation (false);
    EXPECT_FALSE (p.isModulated());
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.4f);

    // Nothing running: nothing changes.
    p.setPlainValue (0.3f);
    p.advanceModulation (64);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.3f);
}

TEST_F (ParameterModulationTest, AdvancingAllocatesNothing)
{
    p.setModulatedValue (0.2f);
    testing_support::ScopedAllocationCounter counter;

    for (int i = 0; i < 100; ++i)
    {
        // A new target comes every 64 samples, long before a ramp can finish, so re-aiming in
        // mid-ramp is covered. Every tenth input is 0, the case that counts as none.
        p.setModulatedValue ((float) (i % 10) / 10.0f);
        p.advanceModulation (64);
    }

    EXPECT_EQ (counter.allocations(), 0u);
}
} // namespace
