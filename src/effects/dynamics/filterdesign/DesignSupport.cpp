/*
 * Brings sample rates, frequencies and parameter values into ranges the filter designs can compute
 * with, replacing unusable input instead of reporting it.
 */
#include "effects/dynamics/filterdesign/DesignSupport.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{
namespace detail
{
namespace
{
// Kept clear of 0 and Nyquist, where the bilinear mapping degenerates.
constexpr double lowestNormalisedFrequency = 1.0e-6;
constexpr double highestNormalisedFrequency = 0.499;
} // namespace

double sampleRateOf (double value) noexcept
{
    return std::isfinite (value) && value > 0.0 ? value : ParamInfo (idSampleRate).getDefaultValue();
}

double normalisedFrequency (double hz, double sampleRate) noexcept
{
    const double f = hz / sampleRateOf (sampleRate);

    // Written as a negated >= so that NaN, which fails the comparison, also takes the lower limit.
    if (! (f >= lowestNormalisedFrequency))
        return lowestNormalisedFrequency;

    return std::min (f, highestNormalisedFrequency);
}

double clampedValue (ParamID id, double value) noexcept
{
    return ParamInfo (id).clamp (value);
}
} // namespace detail
} // namespace Dsp
