/*
 * Checks what a parameter writes into a state or settings tree and what it makes of one on
 * loading, including missing, contradictory and non-finite numbers. Saving puts a child named
 * after the parameter's identifier into the given parent; loading looks for that child, chooses
 * the scale, and holds ranges and value to what that scale allows. The tests either save from one
 * parameter and load into a fresh one, or build the tree by hand with stateWith to store numbers
 * that a save would not produce. Settings are a second, separate tree, which holds the direction
 * and, in one save mode, a nested state.
 */
#include "core/DeliveredParamState.h"
#include "core/HostedProcessor.h"
#include "core/ParameterAutomator.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace
{
using namespace testing_support;
using Range = juce::NormalisableRange<float>;

std::unique_ptr<MidiParam> makeParam (const juce::String& name, float start, float end)
{
    return std::make_unique<MidiParam> (name, Range (start, end));
}

// A parameter that can follow the tempo: plain 0..10 Hz, tempo 1/64..4 measures.
std::unique_ptr<MidiParam> makeSyncable (const juce::String& name = "Rate")
{
    // The tempo range is what allows a tempo quantisation and the unit "meas"; parameters straight
    // from makeParam have none and ignore both.
    auto p = makeParam (name, 0.0f, 10.0f);
    p->setUnits ("Hz");
    p->setModeRange (ParameterValueObject::tempoMode, Range (1.0f / 64.0f, 4.0f), false);
    return p;
}

// Builds what loadState expects: a parent with one child that holds the given properties. The
// identifier must match the parameter's own, or the load would find no child and apply the default
// instead of the stored numbers.
juce::ValueTree stateWith (const juce::String& identifier, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree parent ("state");
    juce::ValueTree child (identifier);

    for (const auto& [key, value] : properties)
        child.setProperty (key, value, nullptr);

    parent.appendChild (child, nullptr);
    return parent;
}

TEST (MidiParamState, SaveWritesTheTenKeysInOrder)
{
    auto p = makeSyncable();
    p->setPlainValue (4.0f);
    juce::ValueTree parent ("state");

    p->saveState (parent);

    const auto child = parent.getChildWithName ("Rate");
    ASSERT_TRUE (child.isValid());

    const juce::StringArray expected { "UnQ_Prop_CurrentRange_min", "UnQ_Prop_CurrentRange_max",
                                       "Beat_Prop_CurrentRange_min", "Beat_Prop_CurrentRange_max",
                                       "Pitch_Prop_CurrentRange_min", "Pitch_Prop_CurrentRange_max",
                                       "units", "QIndex", "pitch_QIndex", "value" };
    // Reads the keys by index, because their order is part of the check; looking them up by name
    // would only prove that they exist.
    juce::StringArray written;

    for (int i = 0; i < child.getNumProperties(); ++i)
        written.add (child.getPropertyName (i).toString());

    EXPECT_EQ (written, expected);
    EXPECT_EQ (child["units"].toString(), "Hz");
    // The stored value is the plain one, 4 Hz, not its proportion 0.4 of the range.
    EXPECT_DOUBLE_EQ ((double) child["value"], 4.0);
    EXPECT_DOUBLE_EQ ((double) child["Beat_Prop_CurrentRange_max"], 4.0);
    EXPECT_EQ (child.getNumChildren(), 0);
}

TEST (MidiParamState, SavedStateLoadsBackIntoAFreshParameter)
{
    auto saved = makeSyncable();
    // The order matters. The current range is set while the plain mode is on and so belongs to the
    // plain settings; the beat quantisation then switches to tempo mode, and the 0.5 after it is a
    // number of measures, not of Hz.
    saved->setCurrentRange (2.0f, 6.0f);
    saved->setBeatQuantisation (3);
    saved->setPlainValue (0.5f);
    juce::ValueTree parent ("state");
    saved->saveState (parent);

    auto loaded = makeSyncable();
    loaded->loadState (parent);

    const auto* vo = loaded->getValueObject();
    EXPECT_TRUE (vo->isTempoMode());
    EXPECT_EQ (vo->getBeatQuantisation(), 3);
    EXPECT_EQ (vo->getUnits(), "meas");
    // The plain range comes back even though tempo mode is active: each mode's range is stored and
    // loaded separately.
    EXPECT_EQ (vo->plainSettings.currentRange.start, 2.0f);
    EXPECT_EQ (vo->plainSettings.currentRange.end, 6.0f);
    EXPECT_FLOAT_EQ (loaded->getPlainValue(), 0.5f);
    // A load leaves the parameter reporting itself as held or gesturing, although no gesture was
    // begun here.
    EXPECT_TRUE (loaded->isHeldOrGesturing());
    EXPECT_TRUE (deliveredParamState (*loaded).isEquivalentTo (parent.getChildWithName ("Rate")));
}

TEST (MidiParamState, AMissingChildIsCreatedAndTheDefaultAppliedWithTheHostTold)
{
    HostedProcessor processor;
    HostRecorder recorder;
    processor.addListener (&recorder);

    auto* p = processor.host (new MidiParam ("Cutoff", Range (20.0f, 20000.0f)));
    p->setUnits ("Hz");
    p->setCurrentRange (100.0f, 5000.0f);
    p->setDefaultValue (1000.0f, false);
    p->setInverted (true); // the default is a plain value: inversion must not mirror it
    // Value and automator are both moved away from what the default load should produce, so that
    // each reset shows.
    p->setPlainValue (4000.0f);
    p->getAutomator()->setEnabled (true);

    juce::ValueTree parent ("state");
    p->loadState (parent);

    // A load writes to the tree it is given: it adds the missing child but leaves it without
    // properties.
    EXPECT_TRUE (parent.getChildWithName ("Cutoff").isValid());
    EXPECT_EQ (parent.getChildWithName ("Cutoff").getNumProperties(), 0);
    EXPECT_NEAR (p->getPlainValue(), 1000.0f, 0.01f);
    EXPECT_FALSE (p->getAutomator()->isEnabled());
    // Only the value and the automator are reset; the unit and the current range stay as they were
    // set before the load.
    EXPECT_EQ (p->getUnits(), "Hz");
    EXPECT_EQ (p->getCurrentRangeStart(), 100.0f);
    EXPECT_EQ (p->getCurrentRangeEnd(), 5000.0f);

    // The host hears of the default later, from the message thread, so the test has to wait for
    // it.
    EXPECT_TRUE (waitFor ([&] { return recorder.count (HostRecorder::Kind::value, 0) > 0; }));
    // The recorder was declared after the processor and is therefore destroyed first, so it must
    // leave the listener list while both still exist.
    processor.removeListener (&recorder);
}

TEST (MidiParamState, StoredCurrentRangesAreClampedOnlyInPlainMode)
{
    auto p = makeSyncable();
    // The plain bounds -5 and 20 are cut to the full range 0..10. The tempo bounds may leave their
    // full range 1/64..4: 0.001 and 16 are kept, as both lie within 1/1024..64, sixteen times
    // further out at each end.
    auto parent = stateWith ("Rate", { { "UnQ_Prop_CurrentRange_min", -5.0 },
                                       { "UnQ_Prop_CurrentRange_max", 20.0 },
                                       { "Beat_Prop_CurrentRange_min", 0.001 },
                                       { "Beat_Prop_CurrentRange_max", 16.0 },
                                       { "value", 3.0 } });
    p->loadState (parent);

    const auto* vo = p->getValueObject();
    EXPECT_EQ (vo->plainSettings.currentRange.start, 0.0f);
    EXPECT_EQ (vo->plainSettings.currentRange.end, 10.0f);
    EXPECT_FLOAT_EQ (vo->tempoSettings.currentRange.start, 0.001f);
    EXPECT_FLOAT_EQ (vo->tempoSettings.currentRange.end, 16.0f);
}

TEST (MidiParamState, AnEmptyPlainCurrentRangeIsReset)
{
    auto p = makeParam ("Gain", 0.0f, 10.0f);
    // Equal bounds leave no width to map a control onto, so the current range goes back to the
    // full 0..10 instead of standing still at 4.
    auto parent = stateWith ("Gain", { { "UnQ_Prop_CurrentRange_min", 4.0 },
                                       { "UnQ_Prop_CurrentRange_max", 4.0 },
                                       { "value", 3.0 } });
    p->loadState (parent);

    EXPECT_EQ (p->getCurrentRangeStart(), 0.0f);
    EXPECT_EQ (p->getCurrentRangeEnd(), 10.0f);
}

TEST (MidiParamState, RangeBoundsThatAreNoNumbersCountAsMissing)
{
    auto p = makeParam ("Gain", 0.0f, 10.0f);
    // Neither bound can be clamped to a meaningful place, so both are treated as if the key were
    // not there and the full range remains.
    auto parent = stateWith ("Gain", { { "UnQ_Prop_CurrentRange_min", std::numeric_limits<double>::quiet_NaN() },
                                       { "UnQ_Prop_CurrentRange_max", std::numeric_limits<double>::infinity() },
                                       { "value", 3.0 } });
    p->loadState (parent);

    EXPECT_EQ (p->getCurrentRangeStart(), 0.0f);
    EXPECT_EQ (p->getCurrentRangeEnd(), 10.0f);
}

TEST (MidiParamState, PercentagesAndMixesNeverLoadATempoType)
{
    struct Case
    {
        const char* name;
        const char* units;
        bool startInTempo;
    };

    // Either reason is enough to refuse tempo: the unit "%", or a name such as "Dry Mix" or "Wet
    // Mix" even with the unit Hz. The middle case starts in tempo mode, so there the load has to
    // leave that mode, not merely avoid entering it.
    const Case cases[] = { { "Depth", "%", false }, { "Dry Mix", "Hz", true }, { "Wet Mix", "Hz", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeSyncable (c.name);
        p->setUnits (c.units);

        if (c.startInTempo)
            p->setBeatQuantisation (5);

        // A name with a space goes through the sanitiser, so that the child carries the identifier
        // under which the parameter looks for it.
        auto parent = stateWith (MidiParam::sanitiseIdentifier (c.name), { { "QIndex", 3 }, { "value", 0.5 } });
        p->loadState (parent);

        EXPECT_EQ (p->getValueObject()->getMode(), ParameterValueObject::plainMode);
        EXPECT_EQ (p->getValueObject()->getBeatQuantisation(), 0);
    }
}

TEST (MidiParamState, TempoSettingsAreIgnoredWithoutTempoSync)
{
    auto p = makeParam ("Level", 0.0f, 10.0f);
    p->setUnits ("dB");
    // Without a tempo range the stored index and unit are both dropped, and 5 is read on the plain
    // scale.
    auto parent = stateWith ("Level", { { "QIndex", 3 }, { "units", "meas" }, { "value", 5.0 } });
    p->loadState (parent);

    EXPECT_EQ (p->getValueObject()->getMode(), ParameterValueObject::plainMode);
    EXPECT_EQ (p->getUnits(), "dB");
    EXPECT_EQ (p->getPlainValue(), 5.0f);
}

TEST (MidiParamState, TheScaleSwitchesBeforeTheValueApplies)
{
    auto p = makeParam ("Pitch", 0.0f, 12.0f);
    p->setModeRange (ParameterValueObject::pitchMode, Range (-24.0f, 24.0f), true);
    // The value -20 lies outside the plain 0..12 but inside the pitch range -24..24, so the result
    // tells which range was in force when it was read.
    auto parent = stateWith ("Pitch", { { "pitch_QIndex", 2741 }, { "value", -20.0 } });
    p->loadState (parent);

    EXPECT_TRUE (p->getValueObject()->isPitchMode());
    EXPECT_EQ (p->getUnits(), "semis");
    EXPECT_EQ (p->getPlainValue(), -20.0f); // read in the plain range first, it would have been 0
}

TEST (MidiParamState, StoredValuesAreHeldToTheRangeAndNoNumbersGiveTheDefault)
{
    struct Case
    {
        double stored;
        float expected;
    };

    const Case cases[] = {
        { 0.75, 0.75f },
        { 7.0, 1.0f },
        { 1.0e30, 1.0f },  // a float, but no gain or frequency survives it
        { -1.0e30, 0.0f },
        { std::numeric_limits<double>::quiet_NaN(), 0.25f },
        { std::numeric_limits<double>::infinity(), 0.25f },
        { -1.0e300, 0.25f }, // finite, but no float
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        auto p = makeParam ("Amount", 0.0f, 1.0f);
        // The default 0.25 differs from both ends of the range, so a clamped value cannot be
        // mistaken for one that fell back on the default. Numbers that fit a float are clamped;
        // NaN, infinity and -1e300 give the default.
        p->setDefaultValue (0.25f, true);
        auto parent = stateWith ("Amount", { { "value", c.stored } });
        p->loadState (parent);
        EXPECT_EQ (p->getPlainValue(), c.expected);
    }
}

// Whatever a state holds, the parameter ends with ordered, finite ranges inside
// the room it allows, and a value inside them.
TEST (MidiParamState, StoredRangesAndValuesOutOfAllProportionAreHeldInside)
{
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<const char*, juce::var>> properties;
        // The current ranges expected after the load, one for each mode, whichever mode is active.
        Range plain, tempo;
        float value;
        bool tempoMode;
    };

    const auto tempoFull = Range (1.0f / 64.0f, 4.0f);
    // For 1/64..4 this gives 1/1024..64, the furthest that stored tempo bounds can reach.
    const auto tempoRoom = Range (tempoFull.start / 16.0f, tempoFull.end * 16.0f); // a widened range's room
    // Swapped or equal bounds give back the full range; they are not put in order. The value is
    // held to the full range, not the current one, so 7 survives a current range of 2..5. An index
    // of 1e30 does not switch the tempo on. With tempo on, far bounds stop at 1/1024 and 64 and
    // the value 1e30 follows to 64, while with equal bounds -1e30 stops at 1/64.
    const Case cases[] = {
        { "plain bounds swapped", { { "UnQ_Prop_CurrentRange_min", 8.0 }, { "UnQ_Prop_CurrentRange_max", 2.0 }, { "value", 5.0 } },
          Range (0.0f, 10.0f), tempoFull, 5.0f, false },
        { "value outside the current range but inside the full one",
          { { "UnQ_Prop_CurrentRange_min", 2.0 }, { "UnQ_Prop_CurrentRange_max", 5.0 }, { "value", 7.0 } },
          Range (2.0f, 5.0f), tempoFull, 7.0f, false },
        { "every number 1e30",
          { { "UnQ_Prop_CurrentRange_min", 1.0e30 }, { "UnQ_Prop_CurrentRange_max", 1.0e30 }, { "Beat_Prop_CurrentRange_min", 1.0e30 },
            { "Beat_Prop_CurrentRange_max", 1.0e30 }, { "Pitch_Prop_CurrentRange_min", 1.0e30 }, { "Pitch_Prop_CurrentRange_max", 1.0e30 },
            { "QIndex", 1.0e30 }, { "pitch_QIndex", 1.0e30 }, { "value", 1.0e30 } },
          Range (0.0f, 10.0f), tempoFull, 10.0f, false },
        { "tempo bounds far out, tempo on",
          { { "Beat_Prop_CurrentRange_min", -1.0e30 }, { "Beat_Prop_CurrentRange_max", 1.0e30 }, { "QIndex", 3 }, { "value", 1.0e30 } },
          Range (0.0f, 10.0f), tempoRoom, tempoRoom.end, true },
        { "tempo bounds equal, tempo on",
          { { "Beat_Prop_CurrentRange_min", 0.5 }, { "Beat_Prop_CurrentRange_max", 0.5 }, { "QIndex", 3 }, { "value", -1.0e30 } },
          Range (0.0f, 10.0f), tempoFull, tempoFull.start, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeSyncable();
        auto parent = stateWith ("Rate", c.properties);
        p->loadState (parent);

        const auto* vo = p->getValueObject();
        const auto plain = vo->plainSettings.copyCurrentRange();
        const auto tempo = vo->tempoSettings.copyCurrentRange();
        EXPECT_EQ (plain.start, c.plain.start);
        EXPECT_EQ (plain.end, c.plain.end);
        EXPECT_FLOAT_EQ (tempo.start, c.tempo.start);
        EXPECT_FLOAT_EQ (tempo.end, c.tempo.end);
        EXPECT_EQ (vo->isTempoMode(), c.tempoMode);
        EXPECT_FLOAT_EQ (p->getPlainValue(), c.value);
    }
}

TEST (MidiParamState, AnAutomatorsBaseValueIsHeldToTheUnitRange)
{
    for (double stored : { 1.0e30, -1.0e30 })
    {
        SCOPED_TRACE (stored);
        auto p = makeParam ("Amount", 0.0f, 1.0f);
        // The automator's state is a child of the parameter's child and has its own base value,
        // separate from the "value" property beside it.
        juce::ValueTree automator ("Automator");
        automator.setProperty ("enabled", true, nullptr);
        automator.setProperty ("baseValue", stored, nullptr);
        auto parent = stateWith ("Amount", { { "value", stored } });
        // A ValueTree is a handle to shared data, so appending to the child returned here changes
        // the tree under parent.
        parent.getChild (0).appendChild (automator, nullptr);
        p->loadState (parent);

        // Asserted first, because without an enabled automator the next line would not be testing
        // the base value.
        ASSERT_TRUE (p->isAutomated());
        EXPECT_EQ (p->getAutomatedValue(), stored > 0 ? 1.0f : 0.0f);
    }
}

TEST (MidiParamState, MetaParametersKeepTheirValueButLoseTheirModulation)
{
    auto p = makeParam ("Launch", 0.0f, 1.0f);
    // A meta parameter ignores the stored value: the 0 in the tree must not replace the 1 set
    // here.
    p->isMeta = true;
    p->setPlainValue (1.0f);
    auto parent = stateWith ("Launch", { { "value", 0.0 } });

    p->loadState (parent);

    EXPECT_EQ (p->getPlainValue(), 1.0f);
    EXPECT_EQ (p->modulationDepth.load(), 0.0f);
}

TEST (MidiParamState, AThreadAskedToStopLoadsNothing)
{
    // A load asks the thread it runs on whether it should exit, so the test needs a juce::Thread
    // of its own to run one that is already told to stop.
    struct Loader : juce::Thread
    {
        Loader() : juce::Thread ("Loader") {}
        MidiParam* param = nullptr;
        juce::ValueTree parent;

        void run() override
        {
            // Raising the flag from inside run makes certain that it is set before the load
            // begins, with no race against the test's thread.
            signalThreadShouldExit();
            param->loadState (parent);
        }
    };

    auto p = makeParam ("Gain", 0.0f, 10.0f);
    p->setPlainValue (2.0f);

    Loader loader;
    loader.param = p.get();
    // The stored 9 is valid in 0..10, so a load that went ahead would show in the value.
    loader.parent = stateWith ("Gain", { { "value", 9.0 } });
    loader.startThread();
    // The thread must have ended before the value is read and before the loader, which it runs on,
    // is destroyed.
    ASSERT_TRUE (loader.waitForThreadToExit (5000));

    EXPECT_EQ (p->getPlainValue(), 2.0f);
}

TEST (MidiParamState, AnEnabledAutomatorIsSavedAndAStaleOneRemoved)
{
    auto p = makeParam ("Sweep", 0.0f, 100.0f);
    p->setPlainValue (20.0f);
    auto* automator = p->getAutomator();
    automator->setEnabled (true);
    automator->setBaseValue (0.6f);

    juce::ValueTree parent ("state");
    p->saveState (parent);
    auto child = parent.getChildWithName ("Sweep");
    // While the automator is enabled, "value" holds its base value 0.6 as a proportion, not the
    // plain 20. Once it is disabled, the same key holds the plain value again, as checked further
    // down.
    EXPECT_FLOAT_EQ ((float) (double) child["value"], 0.6f);

    const auto automatorState = child.getChildWithName ("Automator");
    ASSERT_TRUE (automatorState.isValid());
    EXPECT_TRUE ((bool) automatorState["enabled"]);
    EXPECT_FLOAT_EQ ((float) (double) automatorState["baseValue"], 0.6f);

    auto restored = makeParam ("Sweep", 0.0f, 100.0f);
    restored->loadState (parent);
    EXPECT_TRUE (restored->isAutomated());
    EXPECT_FLOAT_EQ (restored->getAutomatedValue(), 0.6f);

    automator->setEnabled (false);
    // Saving again into the same parent updates the existing child, so the handle taken earlier
    // sees the change. The automator's node has to go, or the next load would switch the
    // automation back on.
    p->saveState (parent);
    EXPECT_FALSE (child.getChildWithName ("Automator").isValid());
    EXPECT_DOUBLE_EQ ((double) child["value"], 20.0);

    // This parameter is still automated from the first load; a state without an automator node
    // must switch that off, not leave it alone.
    restored->loadState (parent);
    EXPECT_FALSE (restored->isAutomated());
    EXPECT_FLOAT_EQ (restored->getPlainValue(), 20.0f);
}

TEST (MidiParamState, SettingsKeepTheDirectionAndTheStateOneLevelDeeper)
{
    for (const int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (mode);
        auto p = makeParam ("Drive", 0.0f, 10.0f);
        p->saveMode = mode;
        p->setInverted (true);
        p->setPlainValue (7.0f);

        juce::ValueTree settings ("settings");
        p->saveSettings (settings);

        const auto child = settings.getChildWithName ("Drive");
        // The direction is written in each of the three modes. Only mode 2 also nests the state,
        // as a second "Drive" inside the first.
        EXPECT_TRUE ((bool) child["inverted"]);
        EXPECT_EQ (child.getChildWithName ("Drive").isValid(), mode == 2);
    }
}

TEST (MidiParamState, LoadingSettingsBindsTheMidiMapAndAppliesOnlyTheValueInMode2)
{
    auto saved = makeParam ("Drive", 0.0f, 10.0f);
    saved->saveMode = 2;
    saved->setInverted (true);
    // The current range differs from the full one, so the checks at the end can tell whether it
    // was carried over along with the value.
    saved->setCurrentRange (2.0f, 4.0f);
    saved->setPlainValue (3.0f);
    juce::ValueTree settings ("settings");
    saved->saveSettings (settings);

    auto loaded = makeParam ("Drive", 0.0f, 10.0f);
    loaded->saveMode = 2;
    loaded->loadSettings (settings);

    EXPECT_TRUE (loaded->isInverted());
    // Comparing two ValueTrees tests whether they refer to the same node, not whether their
    // contents match: the parameter holds on to the settings' own child, not a copy of it.
    EXPECT_EQ (loaded->getSettingsTree(), settings.getChildWithName ("Drive"));
    EXPECT_EQ (loaded->getPlainValue(), 3.0f);
    EXPECT_EQ (loaded->getCurrentRangeStart(), 0.0f); // ranges stay in the state, not the settings
    EXPECT_EQ (loaded->getCurrentRangeEnd(), 10.0f);
}
} // namespace
