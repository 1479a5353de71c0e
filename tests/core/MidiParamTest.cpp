/*
 * Checks how a parameter turns names, control values, MIDI, automation and modulation into one
 * stored plain value. A control value in 0..1 goes in through the parameter, is mapped to plain
 * units in its value object, and is read back in both forms. Proxies share the value object of
 * their source, so several tests compare value object pointers and listener counts as well as
 * values. Each test builds its own parameters, so no state passes between them.
 */
#include "core/DeliveredParamState.h"
#include "core/MidiParam.h"
#include "core/ParameterAutomator.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Range = juce::NormalisableRange<float>;

// The default 0..1 range makes plain and normalised values equal, so tests that use it can compare
// the two directly; scaling only shows with another range.
std::unique_ptr<MidiParam> makeParam (const juce::String& name, float start = 0.0f, float end = 1.0f)
{
    return std::make_unique<MidiParam> (name, Range (start, end));
}

TEST (MidiParam, IdentityFollowsTheNameRules)
{
    auto plain = makeParam ("Mag Threshold");
    EXPECT_EQ (plain->getIdentifier().toString(), "MagThreshold");
    EXPECT_EQ (plain->getName (10), "Mag Threshold"); // the length is not applied
    EXPECT_EQ (plain->getParameterID(), "Mag Threshold");
    EXPECT_EQ (plain->getVersionHint(), 830);

    // With no usable character, identifier and display name fall back to "none", but the parameter
    // ID keeps the raw text.
    for (const juce::String unusable : { "", "%" })
    {
        auto p = makeParam (unusable);
        EXPECT_EQ (p->getIdentifier().toString(), "none");
        EXPECT_EQ (p->getName (100), "none");
        EXPECT_EQ (p->getParameterID(), unusable);
    }

    auto source = makeParam ("Low");
    MidiParam proxy ("Thru Lo", source.get());
    EXPECT_EQ (proxy.getIdentifier().toString(), "ThruLo");
    EXPECT_EQ (proxy.getName (100), "Low");
    EXPECT_EQ (proxy.getParameterID(), "Thru Lo");

    // Built from the proxy alone, it takes the proxy's identifier "ThruLo" as its parameter ID,
    // while its own identifier comes from the shared name "Low". It binds to the source's value
    // object.
    MidiParam second (&proxy);
    EXPECT_EQ (second.getIdentifier().toString(), "Low");
    EXPECT_EQ (second.getName (100), "Low");
    EXPECT_EQ (second.getParameterID(), "ThruLo");
    EXPECT_EQ (second.getValueObject(), source->getValueObject());
}

TEST (MidiParam, AnIdentifierOnceSetIsNotChangedByLaterNames)
{
    auto p = makeParam ("Cutoff");
    p->setName ("Frequency");
    EXPECT_EQ (p->getIdentifier().toString(), "Cutoff");
    EXPECT_EQ (p->getName (100), "Frequency");

    p->setIdentifier ("%%"); // nothing usable: no change
    EXPECT_EQ (p->getIdentifier().toString(), "Cutoff");
    p->setIdentifier ("Cut_2");
    EXPECT_EQ (p->getIdentifier().toString(), "Cut_2");
    EXPECT_EQ (p->getName (100), "Frequency");
}

TEST (MidiParam, ProxiesMoveTogether)
{
    auto source = makeParam ("Level", 0.0f, 10.0f);
    MidiParam proxy ("Thru Level", source.get());

    proxy.setNormalisedValue (0.25f, false, 0.0);
    EXPECT_FLOAT_EQ (source->getPlainValue(), 2.5f);

    source->setPlainValue (5.0f);
    EXPECT_FLOAT_EQ (proxy.getValue(), 0.5f);
    // One listener for the source and one for the proxy.
    EXPECT_EQ (source->getValueObject()->getNumListeners(), 2);
}

TEST (MidiParam, InvertedParameterMirrorsTheControlValueOnly)
{
    auto p = makeParam ("Depth");
    p->setInverted (true);

    // Control 0.2 is stored as 1 - 0.2 = 0.8. getValue mirrors it back to 0.2, while
    // getNormalisedValue and the MIDI value follow the stored side: 0.8 * 127 = 101.6, cut to 101.
    p->setNormalisedValue (0.2f, false, 0.0);
    EXPECT_FLOAT_EQ (p->getPlainValue(), 0.8f);
    EXPECT_FLOAT_EQ (p->getValue(), 0.2f);
    EXPECT_FLOAT_EQ (p->getNormalisedValue(), 0.8f);
    EXPECT_EQ (p->getMidiValue(), 101);

    // Plain values bypass the mirror: 0.3 is stored as given, and only the control side reads 1 -
    // 0.3 = 0.7.
    p->setPlainValue (0.3f);
    EXPECT_FLOAT_EQ (p->getPlainValue(), 0.3f);
    EXPECT_NEAR (p->getValue(), 0.7f, 1e-6);

    p->setInverted (false);
    // 0.999 * 127 = 126.87 gives 126, so the MIDI value is truncated, not rounded.
    p->setPlainValue (0.999f);
    EXPECT_EQ (p->getMidiValue(), 126);
}

TEST (MidiParam, SetNormalisedValueMapsClampsQuantisesAndTruncates)
{
    auto p = makeParam ("Steps", 0.0f, 10.0f);
    p->setCurrentRange (2.0f, 8.0f);

    p->setNormalisedValue (1.5f, false, 0.0); // control values are clamped, then the current range applies
    EXPECT_FLOAT_EQ (p->getPlainValue(), 8.0f);
    // NaN must not reach the stored value; it lands on the low end of the current range.
    p->setNormalisedValue (std::nanf (""), false, 0.0);
    EXPECT_FLOAT_EQ (p->getPlainValue(), 2.0f);

    p->getValueObject()->setWholeNumbers (true);
    // The current range gives 2 + 0.57 * 6 = 5.42, stored as 5.
    p->setNormalisedValue (0.57f, false, 0.0);
    EXPECT_FLOAT_EQ (p->getPlainValue(), 5.0f);

    auto pitch = makeParam ("Pitch", 0.0f, 127.0f);
    pitch->setModeRange (ParameterValueObject::pitchMode, Range (0.0f, 127.0f), false);
    pitch->setPitchQuantisation (2741);
    pitch->setNormalisedValue (61.5f / 127.0f, false, 0.0);
    EXPECT_FLOAT_EQ (pitch->getPlainValue(), 62.0f);
}

TEST (MidiParam, SetNormalisedValueRecordsTheStateAndHistory)
{
    auto p = makeParam ("Launch");
    p->getValueObject()->setRecordHistory (true);

    // Sent out of time order on purpose: the history must come back sorted, and the later call
    // with the earlier time must not replace the value.
    p->setNormalisedValue (1.0f, false, 64.0);
    p->setNormalisedValue (0.0f, false, 32.0);

    const auto points = p->getValueObject()->getHistory();
    ASSERT_EQ (points.size(), 2);
    EXPECT_EQ (points[0].time, 32.0);
    EXPECT_EQ (points[1].time, 64.0);
    EXPECT_FLOAT_EQ (p->getPlainValue(), 1.0f); // the latest time wins
    EXPECT_DOUBLE_EQ ((double) deliveredParamState (*p)["value"], (double) p->getValue());
}

TEST (MidiParam, SetValueWithItsOwnValueChangesNothing)
{
    auto p = makeParam ("Gain");
    p->setNormalisedValue (0.4f, false, 0.0);
    const auto stamp = p->getLastChangeTime();

    // Lets the clock move on, so a change time written again by setValue would differ from the
    // stamp.
    juce::Thread::sleep (5);
    p->setValue (p->getValue());

    EXPECT_EQ (p->getLastChangeTime(), stamp);
    const auto state = deliveredParamState (*p);
    EXPECT_FALSE (state.hasProperty ("value") && (double) state["value"] != (double) p->getValue());
}

TEST (MidiParam, ToggleButtonsFlipOnAnyNonZeroMidiValue)
{
    auto p = makeParam ("Mute");
    p->buttonMode = 1;

    p->setValueFromMidi (0.0f, 0.0);
    EXPECT_EQ (p->getPlainValue(), 0.0f);
    p->setValueFromMidi (0.5f, 0.0);
    EXPECT_EQ (p->getPlainValue(), 1.0f);
    // A zero, the button's release, leaves the toggle alone; only the next non-zero value flips it
    // back.
    p->setValueFromMidi (0.0f, 0.0);
    EXPECT_EQ (p->getPlainValue(), 1.0f);
    p->setValueFromMidi (0.5f, 0.0);
    EXPECT_EQ (p->getPlainValue(), 0.0f);
    EXPECT_FALSE (p->isGesturing()); // each MIDI value is a closed gesture
}

TEST (MidiParam, MomentaryButtonsStayDownWhileAnotherMappingHoldsThem)
{
    auto p = makeParam ("Play");
    p->buttonMode = 2;
    p->addMapping (MidiMapEntry());
    p->addMapping (MidiMapEntry());
    const auto mappings = p->getMappings();

    p->setValueFromMidi (1.0f, 0.0);
    // setValueFromMidi is called directly here, so the test sets each mapping's last value by
    // hand. The second one still at 1 keeps the zero from releasing the button.
    mappings[0]->lastValue = 0.0f;
    mappings[1]->lastValue = 1.0f;
    p->setValueFromMidi (0.0f, 0.0);
    EXPECT_EQ (p->getPlainValue(), 1.0f);

    mappings[1]->lastValue = 0.0f;
    p->setValueFromMidi (0.0f, 0.0);
    EXPECT_EQ (p->getPlainValue(), 0.0f);
}

TEST (MidiParam, AnEnabledAutomatorTakesEditsAsItsBaseValue)
{
    auto p = makeParam ("Cutoff", 0.0f, 100.0f);
    p->setPlainValue (20.0f);

    auto* automator = p->getAutomator();
    EXPECT_EQ (p->getAutomator(), automator);
    // The automator starts from the current value, 20 of 0..100, and stays disabled until told
    // otherwise.
    EXPECT_FLOAT_EQ (automator->getBaseValue(), 0.2f);
    EXPECT_FALSE (p->isAutomated());

    automator->setEnabled (true);
    // The edit moves only the base: the plain value stays at 20, while getValue already reports
    // 0.6.
    p->setNormalisedValue (0.6f, true, 0.0);
    EXPECT_FLOAT_EQ (automator->getBaseValue(), 0.6f);
    EXPECT_FLOAT_EQ (p->getPlainValue(), 20.0f);
    EXPECT_FLOAT_EQ (p->getValue(), 0.6f);

    p->setCurrentRange (10.0f, 50.0f);
    // Automation maps through the current range, 10 + 0.5 * 40 = 30, and leaves the base at 0.6,
    // which getAutomatedValue still returns.
    p->setAutomatedValue (0.5f);
    EXPECT_FLOAT_EQ (p->getPlainValue(), 30.0f);
    EXPECT_FLOAT_EQ (p->getAutomatedValue(), 0.6f);
}

TEST (MidiParam, ModulationKeepsTheBaseUntilStopped)
{
    auto p = makeParam ("Rate");
    p->setNormalisedValue (0.4f, false, 0.0);
    EXPECT_FALSE (p->isModulated());
    p->setModulationBase (0.9f); // only while modulated
    // With no modulation running the base reads -1, and the 0.9 is dropped.
    EXPECT_EQ (p->getModulationBase(), -1.0f);

    p->stopModulation (false); // nothing to stop
    EXPECT_FLOAT_EQ (p->getPlainValue(), 0.4f);

    p->clearModulation();
    EXPECT_EQ (p->modulationDepth.load(), 0.0f);
    EXPECT_FALSE (p->isModulated());
}

TEST (MidiParam, CopySettingsRebindsToAnotherValueObject)
{
    auto a = makeParam ("Alpha");
    auto b = makeParam ("Beta");
    a->setValueTextPrefix ("1/");
    auto* ownOfB = b->getValueObject();
    // Rebinding b drops its hold on its own value object; this reference keeps the object alive
    // for the listener count read below.
    ParameterValueObject::Ptr keepAlive (ownOfB);

    b->copySettingsFrom (a.get(), true);
    EXPECT_EQ (b->getValueObject(), a->getValueObject());
    EXPECT_EQ (b->getName (100), "Alpha");
    EXPECT_EQ (b->getIdentifier().toString(), "Beta");
    EXPECT_EQ (b->getValueTextPrefix(), "1/");
    EXPECT_EQ (ownOfB->getNumListeners(), 0);
    EXPECT_EQ (a->getValueObject()->getNumListeners(), 2);

    // A null source detaches b onto a value object apart from a's, leaving a as the only listener
    // on its own.
    b->copySettingsFrom (nullptr, false);
    EXPECT_NE (b->getValueObject(), a->getValueObject());
    EXPECT_EQ (b->getName (100), "none");
    EXPECT_EQ (a->getValueObject()->getNumListeners(), 1);
}
} // namespace
