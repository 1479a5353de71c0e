/*
 * Checks the custom one-pole and two-pole filters against transfer functions written out by hand
 * from the same poles, zeros and gain. The responses are compared as complex numbers, so phase
 * counts as well as level, and a short impulse through the one-pole checks the running filter.
 */
#include "FilterMeasure.h"

#include "effects/dynamics/filterdesign/Custom.h"

#include <gtest/gtest.h>

namespace
{
using namespace Dsp;
using namespace filter_test;
using Complex = std::complex<double>;

TEST (FilterDesignCustom, PolesAndZerosWhereTheyAreSet)
{
    const double g = std::pow (10.0, 3.0 / 20.0);

    FilterDesign<Custom::Design::OnePole, 1, DirectFormII> onePole;
    // The values are sample rate, gain in dB, pole and zero.
    onePole.setParams ([&] { Params p; p[0] = 48000; p[1] = 3.0; p[2] = 0.6; p[3] = -0.3; return p; }());

    FilterDesign<Custom::Design::TwoPole, 1, DirectFormII> twoPole;
    const double pd = 0.9, pa = 0.7, zd = 0.8, za = 2.1;
    twoPole.setParams ([&] { Params p; p[0] = 48000; p[1] = 3.0; p[2] = pd; p[3] = pa; p[4] = zd; p[5] = za; return p; }());

    for (double f : { 0.0, 0.05, 0.11, 0.27, 0.5 })
    {
        const Complex zi = std::polar (1.0, -2 * pi * f);
        const Complex expectedOne = g * (1.0 + 0.3 * zi) / (1.0 - 0.6 * zi);

        const Complex p = std::polar (pd, pa), z = std::polar (zd, za);
        // Each pole and zero comes with its conjugate, which keeps the filter's coefficients real.
        const Complex expectedTwo = g * (1.0 - z * zi) * (1.0 - std::conj (z) * zi)
                                  / ((1.0 - p * zi) * (1.0 - std::conj (p) * zi));

        EXPECT_NEAR (std::abs (onePole.response (f) - expectedOne), 0.0, 1e-12) << f;
        EXPECT_NEAR (std::abs (twoPole.response (f) - expectedTwo), 0.0, 1e-12) << f;
    }

    // The impulse response of the one-pole: g, then g (A1 - B1) A1^(n-1).
    float impulse[4] = { 1.0f, 0.0f, 0.0f, 0.0f };
    float* channels[] = { impulse };
    onePole.process (4, channels);
    EXPECT_NEAR (impulse[0], g, 1e-6);
    // The pole is 0.6 and the zero -0.3, so A1 - B1 is 0.9; the next sample is that times 0.6, or
    // 0.54 g.
    EXPECT_NEAR (impulse[1], g * 0.9, 1e-6);
    EXPECT_NEAR (impulse[2], g * 0.9 * 0.6, 1e-6);
}
} // namespace
