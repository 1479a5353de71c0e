/*
 * Pins down how a host play position becomes a fraction of the bar, from 0 up to but not including
 * 1. One helper builds the positions, and a table runs them through the conversion for ordinary
 * beats, unusual meters, pre-roll and absent values. A second test probes both sides of a bar
 * line, where rounding could yield exactly 1.
 */
#include "engine/BarPosition.h"

#include <gtest/gtest.h>

namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;

PositionInfo makePosition (juce::Optional<double> ppq, juce::Optional<double> bpm, int numerator, bool withMeter = true)
{
    PositionInfo p;
    p.setPpqPosition (ppq);
    p.setBpm (bpm);

    if (withMeter)
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });

    return p;
}

TEST (BarPosition, PhaseOfAHostPosition)
{
    struct Case
    {
        const char* what;
        PositionInfo position;
        double expected;
    };

    // The fraction is the position modulo the bar length, divided by that length: 6.0 in a bar of
    // 4 leaves 2, giving 0.5. A numerator of 32 is limited to 20, so 30.0 leaves 10 of 20. At -5.0
    // the remainder has to wrap up to 3 of 4.
    const Case cases[] = {
        { "start of the song", makePosition (0.0, 120.0, 4), 0.0 },
        { "second beat of 4/4", makePosition (1.0, 120.0, 4), 0.25 },
        { "second bar wraps", makePosition (6.0, 120.0, 4), 0.5 },
        { "3/4 counts three quarters", makePosition (4.5, 90.0, 3), 0.5 },
        { "6/8 still counts quarter notes", makePosition (3.0, 120.0, 6), 0.5 },
        { "numerator 1 counts as 2", makePosition (1.0, 120.0, 1), 0.5 },
        { "numerator above 20 counts as 20", makePosition (30.0, 120.0, 32), 0.5 },
        { "no meter counts as 4/4", makePosition (3.0, 120.0, 0, false), 0.75 },
        { "no position in quarter notes", makePosition ({}, 120.0, 4), 0.0 },
        { "no tempo still gives the phase", makePosition (2.0, {}, 4), 0.5 },
        { "tempo 0", makePosition (2.0, 0.0, 4), 0.0 },
        { "pre-roll counts back from the song start", makePosition (-1.0, 120.0, 4), 0.75 },
        { "pre-roll of more than a bar", makePosition (-5.0, 120.0, 4), 0.75 },
        { "pre-roll at a bar line", makePosition (-4.0, 120.0, 4), 0.0 },
        { "not a number", makePosition (std::nan (""), 120.0, 4), 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (barPositionFraction (c.position), c.expected, 1e-12) << c.what;

    EXPECT_EQ (barPositionFraction (juce::Optional<PositionInfo> {}), 0.0);
    EXPECT_NEAR (barPositionFraction (juce::Optional<PositionInfo> (makePosition (1.0, 120.0, 4))), 0.25, 1e-12);
}

TEST (BarPosition, JustBelowTheBarLineStaysBelowOne)
{
    const double almostFour = std::nextafter (4.0, 0.0);
    const double r = barPositionFraction (makePosition (almostFour, 120.0, 4));
    EXPECT_GE (r, 0.0);
    EXPECT_LT (r, 1.0);

    // And just before the song start, from the other side.
    const double justBefore = barPositionFraction (makePosition (std::nextafter (0.0, -1.0), 120.0, 4));
    // Adding a bar of 4 to so small a negative number rounds to exactly 4, which would give 1 if
    // it were not folded back.
    EXPECT_GE (justBefore, 0.0);
    EXPECT_LT (justBefore, 1.0);
}
} // namespace
