/*
 * Checks a linear ramp counted in samples: reset() sets the length, setTarget() starts a glide and
 * skip() moves along it.
 */
#include "core/LinearRamp.h"

#include <gtest/gtest.h>

namespace
{
TEST (LinearRamp, JumpsWithoutALengthAndGlidesWithOne)
{
    LinearRamp ramp;
    ramp.setTarget (0.5f); // no length yet: a jump
    EXPECT_EQ (ramp.current, 0.5f);
    EXPECT_FALSE (ramp.isRunning());

    ramp.reset (2205);
    ramp.setTarget (0.5f); // same target: nothing starts
    EXPECT_FALSE (ramp.isRunning());

    ramp.setTarget (1.5f);
    EXPECT_EQ (ramp.samplesLeft, 2205);
    ramp.skip (441);
    // 441 of 2205 samples is a fifth of the way from 0.5 to 1.5.
    EXPECT_NEAR (ramp.current, 0.7f, 1e-5);
    EXPECT_EQ (ramp.samplesLeft, 1764);

    ramp.skip (5000); // past the end: lands exactly
    EXPECT_EQ (ramp.current, 1.5f);
    EXPECT_FALSE (ramp.isRunning());
}

TEST (LinearRamp, ResetLandsOnTheTargetAndKeepsTheNewLength)
{
    LinearRamp ramp;
    ramp.reset (100);
    ramp.setTarget (1.0f);
    ramp.skip (10);

    // Resetting 10 samples into the glide jumps to the target.
    ramp.reset (50);
    EXPECT_EQ (ramp.current, 1.0f);
    EXPECT_EQ (ramp.length, 50);
    EXPECT_FALSE (ramp.isRunning());

    ramp.setTarget (0.0f);
    EXPECT_EQ (ramp.samplesLeft, 50);
    // From 1 to 0 in 50 samples: -1 / 50.
    EXPECT_FLOAT_EQ (ramp.step, -0.02f);
}
} // namespace
