/*
 * Exercises the conversions between a parameter's plain value, its proportion of the full range
 * and the control value that a host reads and writes. A plain value becomes a linear proportion,
 * the skew bends that, and inversion mirrors the result last; text takes the same route in both
 * directions. Each test builds its own parameters with makeParam, so no state passes from one test
 * to the next. The later tests cover units and modes, where a switch of mode also changes the
 * range the plain value has to fit.
 */
#include "core/MidiParam.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Range = juce::NormalisableRange<float>;

std::unique_ptr<MidiParam> makeParam (float start, float end)
{
    return std::make_unique<MidiParam> ("Test", Range (start, end));
}

TEST (MidiParamRanges, CurrentRangeReplacesAPlaceholderRangeAndOtherwiseOnlyWidens)
{
    auto p = makeParam (0.0f, 1.0f);

    struct Step
    {
        float min, max;
        float fullStart, fullEnd, value;
    };

    // The steps run on one parameter and build on each other. The first replaces 0..1 by 2..8 and
    // lifts the value to 2. Then 3..5 lies inside 2..8, so the full range stays and only the value
    // moves, to 3. Last, 1..9 exceeds both ends and widens the full range, while 3 is still inside
    // and stays.
    const Step steps[] = {
        { 2.0f, 8.0f, 2.0f, 8.0f, 2.0f },
        { 3.0f, 5.0f, 2.0f, 8.0f, 3.0f },
        { 1.0f, 9.0f, 1.0f, 9.0f, 3.0f },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << s.min << ".." << s.max);
        p->setCurrentRange (s.min, s.max);
        EXPECT_EQ (p->getRangeStart(), s.fullStart);
        EXPECT_EQ (p->getRangeEnd(), s.fullEnd);
        EXPECT_EQ (p->getCurrentRangeStart(), s.min);
        EXPECT_EQ (p->getCurrentRangeEnd(), s.max);
        EXPECT_EQ (p->getPlainValue(), s.value);
    }
}

TEST (MidiParamRanges, SkewForCentreAndItsInverse)
{
    auto p = makeParam (20.0f, 20000.0f);
    p->setSkewForCentre (1000.0f);

    // The skew is log 0.5 / log p, where p = 980 / 19980 = 0.049049 is the linear proportion of
    // 1000. Raising p to 0.22990 gives 0.5, and raising 0.5 to it gives the 0.85269 below.
    EXPECT_NEAR (p->getRange().skew, 0.22990f, 1e-5);
    EXPECT_FALSE (p->getRange().symmetricSkew);

    const auto skewed = p->applySkew (0.5f);
    EXPECT_NEAR (skewed, 0.85269f, 1e-5);
    EXPECT_NEAR (p->removeSkew (skewed), 0.5f, 1e-6);
    EXPECT_EQ (p->applySkew (1.7f), 1.0f);
    EXPECT_EQ (p->applySkew (0.0f), 0.0f);

    // Without skew: applySkew clamps, removeSkew does not.
    auto linear = makeParam (0.0f, 1.0f);
    EXPECT_EQ (linear->applySkew (1.5f), 1.0f);
    EXPECT_EQ (linear->removeSkew (1.5f), 1.5f);

    p->setDefaultValue (1000.0f, false);
    // The default proportion is the linear one, without skew; getDefaultValue is what adds skew
    // and inversion.
    EXPECT_NEAR (p->getDefaultProportion(), 0.049049f, 1e-6);
}

// A host resets a parameter by setting the default it reads: on a skewed
// range that must be the skewed position, the value a state without one
// restores, whichever way the control turns.
TEST (MidiParamRanges, TheHostsDefaultIsTheControlValueOfTheDefault)
{
    for (const bool inverted : { false, true })
    {
        SCOPED_TRACE (inverted ? "inverted" : "upright");
        auto p = makeParam (-80.0f, 6.0f);
        p->setSkewForCentre (0.0f);
        p->setDefaultValue (0.0f, false);
        p->setInverted (inverted);
        // Moves the value off the default, or the reset below could pass without changing
        // anything.
        p->setPlainValue (-20.0f);

        EXPECT_NEAR (p->getDefaultProportion(), 80.0f / 86.0f, 1e-6);
        EXPECT_NEAR (p->getDefaultValue(), 0.5f, 1e-6); // 0 dB sits mid-control
        EXPECT_NEAR (p->getText (p->getDefaultValue(), 100).getFloatValue(), 0.0f, 1e-3);

        p->setValue (p->getDefaultValue());
        EXPECT_NEAR (p->getPlainValue(), 0.0f, 1e-3);

        p->setPlainValue (-20.0f);
        // With no child for the parameter in it, the state makes loadState fall back on the
        // default.
        juce::ValueTree parent ("state");
        p->loadState (parent);
        EXPECT_NEAR (p->getPlainValue(), 0.0f, 1e-3);
        EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1e-6);
    }

    // Off centre, inversion mirrors the control value.
    auto p = makeParam (20.0f, 20000.0f);
    p->setSkewForCentre (1000.0f);
    p->setDefaultValue (1000.0f, false);
    p->setInverted (true);
    EXPECT_NEAR (p->getDefaultValue(), 1.0f - p->applySkew (p->getDefaultProportion()), 1e-6);
    p->setValue (p->getDefaultValue());
    EXPECT_NEAR (p->getPlainValue(), 1000.0f, 0.5f);
}

TEST (MidiParamRanges, TextNamesThePlainValueOfAControlValue)
{
    auto p = makeParam (20.0f, 20000.0f);
    // The control value is clamped first, so 1.5 names the top of the range. The second argument
    // does not shorten the text: with 2, all five digits remain.
    EXPECT_EQ (p->getText (1.5f, 2), "20000");
    EXPECT_EQ (p->getText (0.0f, 2), "20");
    EXPECT_EQ (p->getText (0.5f, 2), "10010");

    p->setInverted (true);
    EXPECT_EQ (p->getText (0.0f, 2), "20000");

    // The host's round trip names the parameter's own value.
    p->setPlainValue (5000.0f);
    EXPECT_EQ (p->getText (p->getValue(), 8), "5000");

    auto unit = makeParam (0.0f, 1.0f);
    unit->setPlainValue (0.5f);
    EXPECT_EQ (unit->getCurrentValueAsText(), "0.50");
}

TEST (MidiParamRanges, ValueForTextIsAControlValue)
{
    auto p = makeParam (0.0f, 100.0f);
    // The number is read up to the unit and divided by the range: 12.5 / 100 = 0.125. Text without
    // a number counts as 0, and 250 is clamped to the top.
    EXPECT_FLOAT_EQ (p->getValueForText ("12.5 Hz"), 0.125f);
    EXPECT_FLOAT_EQ (p->getValueForText ("abc"), 0.0f);
    EXPECT_FLOAT_EQ (p->getValueForText ("250"), 1.0f);

    p->setInverted (true);
    EXPECT_FLOAT_EQ (p->getValueForText ("12.5 Hz"), 0.875f);

    // Text to value to text names the same number.
    p->setValue (p->getValueForText ("40"));
    EXPECT_FLOAT_EQ (p->getPlainValue(), 40.0f);
}

TEST (MidiParamRanges, BooleanOnlyForExactlyZeroToOneWithWholeNumbers)
{
    struct Case
    {
        float start, end;
        bool wholeNumbers, expected;
    };

    const Case cases[] = {
        { 0.0f, 1.0f, true, true },
        { 0.0f, 1.0f, false, false },
        { 0.0f, 2.0f, true, false },
    };

    for (const auto& c : cases)
    {
        auto p = makeParam (c.start, c.end);
        p->getValueObject()->setWholeNumbers (c.wholeNumbers);
        EXPECT_EQ (p->isBoolean(), c.expected);
    }
}

TEST (MidiParamRanges, MeasuresAreRefusedWithoutTempoSync)
{
    auto p = makeParam (0.0f, 10.0f);
    p->setUnits ("Hz");
    // A refused unit leaves the earlier one in place; the tempo range given below is what makes
    // the same call succeed.
    p->setUnits ("meas");
    EXPECT_EQ (p->getUnits(), "Hz");
    EXPECT_EQ (p->getLabel(), "Hz");

    p->setModeRange (ParameterValueObject::tempoMode, Range (0.25f, 4.0f), false);
    p->setUnits ("meas");
    EXPECT_EQ (p->getUnits(), "meas");
}

TEST (MidiParamRanges, PitchQuantisationClampsIntoThePitchRange)
{
    auto p = makeParam (0.0f, 127.0f);
    p->setPlainValue (100.0f);
    p->setModeRange (ParameterValueObject::pitchMode, Range (-24.0f, 24.0f), true);

    // Quantising the pitch switches the mode, the unit and the range together. The value 100 fits
    // 0..127 but not -24..24, so it ends at 24.
    p->setPitchQuantisation (2741);
    EXPECT_TRUE (p->getValueObject()->isPitchMode());
    EXPECT_EQ (p->getUnits(), "semis");
    EXPECT_EQ (p->getPlainValue(), 24.0f);
    EXPECT_EQ (p->getRangeStart(), -24.0f);
}
} // namespace
