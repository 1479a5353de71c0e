/*
 * Checks how ParamInfo turns a control position from 0 to 1 into a native value and back, and
 * which label, default and limits it gives for an id. The last test chains a JUCE range with this
 * mapping, where the normalised position is the only value passed on.
 */
#include "effects/dynamics/filterdesign/Params.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <string>

namespace
{
using namespace Dsp;

TEST (FilterDesignParams, ControlValuesMapToNativeValues)
{
    struct Case
    {
        ParamID id;
        double control, native;
    };

    // Frequency is mapped logarithmically: halfway is sqrt (10 * 22040) = 469.47 Hz. Q runs over
    // powers of two from 1/16 to 16, so its middle is 1. Order is linear: 1 + 49 / 49 = 2.
    const Case cases[] = {
        { idFrequency, 0.0, 10.0 },
        { idFrequency, 0.5, 469.4678 },
        { idFrequency, 1.0, 22040.0 },
        { idBandwidthHz, 1.0, 22040.0 },
        { idQ, 0.0, 0.0625 },
        { idQ, 0.5, 1.0 },
        { idQ, 1.0, 16.0 },
        { idBandwidth, 0.75, 4.0 },
        { idSlope, 0.5, 1.0 },
        { idSlope, 1.0, 4.0 },
        { idGain, 0.5, 0.0 },
        { idGain, 0.0, -24.0 },
        { idOrder, 1.0 / 49.0, 2.0 },
        { idOrder, 1.0, 50.0 },
        { idOrder, 0.0, 1.0 },
        { idSampleRate, 1.0, 192000.0 },
        { idRippleDb, 1.0, 12.0 },
        { idStopDb, 0.0, 3.0 },
        { idRolloff, 0.8, 0.0 },
        { idPoleTheta, 1.0, 3.14159265358979 },
        { idZeroReal, 0.0, -1.0 },
    };

    for (const auto& c : cases)
    {
        // The second argument is the highest order, so idOrder reaches 50 at control 1.
        const ParamInfo info (c.id, 50);
        SCOPED_TRACE (std::string (info.getLabel()) + " at " + std::to_string (c.control));
        // The tolerance is relative for values above 1 and absolute below, which keeps results
        // near zero testable.
        EXPECT_NEAR (info.toNativeValue (c.control), c.native, 1e-4 * std::max (1.0, std::abs (c.native)));

        if (c.id != idOrder)
            EXPECT_NEAR (info.toControlValue (info.toNativeValue (c.control)), c.control, 1e-12);
    }
}

TEST (FilterDesignParams, LabelsDefaultsAndClamping)
{
    struct Case
    {
        ParamID id;
        const char* label;
        double defaultValue;
    };

    const Case cases[] = {
        { idSampleRate, "Fs", 44100.0 },   { idFrequency, "Fc", 2000.0 },  { idQ, "Q", 1.0 },
        { idBandwidth, "BW", 1.0 },        { idBandwidthHz, "BW", 1720.0 }, { idGain, "Gain", -6.0 },
        { idSlope, "Slope", 1.0 },         { idRippleDb, "Ripple", 0.01 }, { idStopDb, "Stop", 48.0 },
        { idOrder, "Order", 2.0 },         { idRolloff, "W", 0.0 },        { idPoleRho, "Pd", 0.5 },
        { idPoleTheta, "Pa", 1.5707963 }, { idZeroRho, "Zd", 0.5 },       { idZeroTheta, "Za", 1.5707963 },
        { idPoleReal, "A1", 0.25 },        { idZeroReal, "B1", -0.25 },
    };

    for (const auto& c : cases)
    {
        const ParamInfo info (c.id, 25);
        SCOPED_TRACE (c.label);
        EXPECT_STREQ (info.getLabel(), c.label);
        EXPECT_NEAR (info.getDefaultValue(), c.defaultValue, 1e-6);
        EXPECT_EQ (info.clamp (1.0e9), info.toNativeValue (1.0));
        EXPECT_EQ (info.clamp (-1.0e9), info.toNativeValue (0.0));
        // NaN fails ordinary comparisons, so it needs its own check; it must end at the lower
        // limit.
        EXPECT_EQ (info.clamp (std::nan ("")), info.toNativeValue (0.0));
    }

    EXPECT_EQ (ParamInfo (idOrder, 25).clamp (40.0), 25.0);
}

// A frequency shown on a 10..22000 Hz range with skew 0.2 reaches a design
// through its normalised value and the design's own mapping.
TEST (FilterDesignParams, ShownFrequencyGoesThroughTheNormalisedValue)
{
    const juce::NormalisableRange<float> shown (10.0f, 22000.0f, 0.0f, 0.2f);
    const double v = shown.convertTo0to1 (200.0f);

    EXPECT_NEAR (v, 0.38664, 1e-5);
    // The two curves differ, so 200 Hz does not survive the trip: (190 / 21990)^0.2 = 0.38664, and
    // 10 * 2204^0.38664 = 196.2 Hz.
    EXPECT_NEAR (ParamInfo (idFrequency).toNativeValue (v), 196.2, 0.05);
}
} // namespace
