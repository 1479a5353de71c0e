/*
 * Writes hand-placed poles and zeros straight into one section's coefficients, each value first
 * clamped to the range of its kind; p[0], the sample rate, is not read because nothing here
 * depends on it.
 */
#include "effects/dynamics/filterdesign/Custom.h"

#include <cmath>

namespace Dsp
{
namespace Custom
{
namespace Design
{
namespace
{
double gainOf (double gainDb) noexcept
{
    return std::pow (10.0, detail::clampedValue (idGain, gainDb) / 20.0);
}
} // namespace

int OnePole::design (const Params& p, Biquad* sections) noexcept
{
    const double g = gainOf (p[1]);
    const double a1 = detail::clampedValue (idPoleReal, p[2]);
    const double b1 = detail::clampedValue (idZeroReal, p[3]);

    // The denominator is 1 + a1 z^-1, so a pole at 0.5 is stored as -0.5.
    sections[0] = { g, -g * b1, 0.0, -a1, 0.0 };
    return 1;
}

int TwoPole::design (const Params& p, Biquad* sections) noexcept
{
    const double g = gainOf (p[1]);
    const double poleRho = detail::clampedValue (idPoleRho, p[2]);
    const double poleTheta = detail::clampedValue (idPoleTheta, p[3]);
    const double zeroRho = detail::clampedValue (idZeroRho, p[4]);
    const double zeroTheta = detail::clampedValue (idZeroTheta, p[5]);

    // A pole pair at radius 0.5 and angle 0 gives a1 = -1 and a2 = 0.25.
    sections[0] = { g,
                    -2.0 * g * zeroRho * std::cos (zeroTheta),
                    g * zeroRho * zeroRho,
                    -2.0 * poleRho * std::cos (poleTheta),
                    poleRho * poleRho };
    return 1;
}
} // namespace Design
} // namespace Custom
} // namespace Dsp
