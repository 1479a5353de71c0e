/*
 * Pins down how beat lengths and pitches are rounded, using tables of inputs and expected results.
 * snapToDivision picks its grid by type number, snapToScale moves a pitch to a degree of a 12-bit
 * scale mask, and nearestPowerOfTwo rounds a magnitude. The larger tables run in loops whose
 * traces name the failing row.
 */
#include "core/Quantisation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST (Quantisation, DivisionsSnapDottedStraightTripletsAndCommon)
{
    struct Case
    {
        double input;
        double dotted, straight, triplets, common;
    };

    // Dotted values are 1.5 times a power of two, triplets a third of one. Common is not simply
    // the closest of the three: 0.7 lies nearer to 2/3 than to 0.75, yet 0.75 is expected.
    const Case cases[] = {
        { 0.3, 0.375, 0.25, 1.0 / 3.0, 1.0 / 3.0 },
        { 0.7, 0.75, 0.5, 2.0 / 3.0, 0.75 },
        { 1.2, 1.5, 1.0, 4.0 / 3.0, 4.0 / 3.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        EXPECT_NEAR (snapToDivision (c.input, 2), c.dotted, 1e-9);
        EXPECT_NEAR (snapToDivision (c.input, 3), c.straight, 1e-9);
        EXPECT_NEAR (snapToDivision (c.input, 4), c.triplets, 1e-9);
        EXPECT_NEAR (snapToDivision (c.input, 5), c.common, 1e-9);
    }
}

TEST (Quantisation, DivisionsKeepSignDropTinyValuesAndIgnoreUnknownTypes)
{
    EXPECT_DOUBLE_EQ (snapToDivision (-0.3, 3), -0.25);
    EXPECT_DOUBLE_EQ (snapToDivision (0.002, 3), 0.0);
    EXPECT_DOUBLE_EQ (snapToDivision (-0.3, 1), 0.3); // no snapping, magnitude only
    EXPECT_DOUBLE_EQ (snapToDivision (-0.3, 12), 0.3);
}

TEST (Quantisation, DivisionsOfWholeNumberTypes)
{
    struct Case
    {
        int type;
        double input, expected;
    };

    // Types 7 and 8 both give even numbers, but 7 goes up, so 4.2 becomes 6 rather than 4. Type 10
    // lifts 0.3 to 3 yet keeps an exact 0.
    const Case cases[] = {
        { 6, 2.5, 3.0 },   { 9, 2.4, 2.0 },   { 7, 3.7, 4.0 },  { 7, 4.2, 6.0 },
        { 8, 3.7, 4.0 },   { 8, 4.2, 4.0 },   { 8, 5.5, 6.0 },   { 10, 3.4, 3.0 }, { 10, 0.3, 3.0 },
        { 10, 0.0, 0.0 },  { 11, 7.0, 6.0 },  { 11, 12.0, 11.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " of " << c.input);
        EXPECT_DOUBLE_EQ (snapToDivision (c.input, c.type), c.expected);
    }
}

TEST (Quantisation, ScalesSnapUpToTheNextDegree)
{
    struct Case
    {
        int baseKey, mask;
        double input, expected;
    };

    // Bit k of a mask stands for k semitones above the base key. In major on key 0, 61.5 lies in
    // class 1, which is unset, so it climbs to 62; masks 0 and 1 leave even the fraction alone.
    constexpr int major = 2741, minor = 1453, chromatic = 4095;

    const Case cases[] = {
        { 0, major, 61.5, 62.0 },  { 0, major, 71.9, 71.0 },  { 0, major, 72.0, 72.0 },
        { 0, minor, 71.0, 72.0 },  { 2, major, 63.0, 64.0 },  { -8, major, 60.0, 61.0 },
        { 4, major, 60.0, 61.0 },  { 0, chromatic, 61.7, 61.0 }, { 0, 1, 61.7, 61.7 },
        { 0, 0, 61.7, 61.7 },      { 0, major, -5.5, -5.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "key " << c.baseKey << " mask " << c.mask << " of " << c.input);
        EXPECT_DOUBLE_EQ (snapToScale (c.baseKey, c.mask, c.input), c.expected);
    }
}

TEST (Quantisation, ScalesLeaveValuesThatAreNoPitchAlone)
{
    EXPECT_TRUE (std::isnan (snapToScale (0, 2741, std::nan (""))));
    EXPECT_DOUBLE_EQ (snapToScale (0, 2741, -1.0e30), -1.0e30); // returns at once, no endless octave walk
}

TEST (Quantisation, NearestPowerOfTwo)
{
    // Zero stays zero, a tie goes up (3.0 gives 4.0), and the sign is lost.
    EXPECT_DOUBLE_EQ (nearestPowerOfTwo (0.0), 0.0);
    EXPECT_DOUBLE_EQ (nearestPowerOfTwo (3.0), 4.0);
    EXPECT_DOUBLE_EQ (nearestPowerOfTwo (0.3), 0.25);
    EXPECT_DOUBLE_EQ (nearestPowerOfTwo (-0.7), 0.5);
}
} // namespace
