/*
 * Holds one table of parameter properties and the conversions that read it. kindOf returns the row
 * for an identifier, and its mapping selects the formula that ParamInfo uses between control and
 * native values. The ranges appear both in the table and in the formulas of the curved mappings,
 * so a changed range has to be changed in both places.
 */
#include "effects/dynamics/filterdesign/Params.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Frequencies span 10 Hz .. 22040 Hz logarithmically: 10 * 2204^v.
constexpr double lowestFrequency = 10.0;
// The ratio of the highest to the lowest frequency. A control value of 0.5 lands on the geometric
// middle, 10 * sqrt (2204), or about 469 Hz.
constexpr double frequencySpan = 2204.0;

enum class Mapping
{
    linear,
    frequency,     // lowestFrequency * frequencySpan^v
    octaves8,      // 2^(8v - 4)
    octaves4,      // 2^(4v - 2)
    order
};

struct Kind
{
    const char* label;
    Mapping mapping;
    double low, high; // native values at 0 and 1 (the order's top is the design's)
    double defaultValue;
};

// Defaults are native values. The order's row gives 1 as its upper end, but the conversions and
// clamp use maxOrder instead.
Kind kindOf (ParamID id) noexcept
{
    switch (id)
    {
        case idSampleRate:  return { "Fs", Mapping::linear, 11025.0, 192000.0, 44100.0 };
        case idFrequency:   return { "Fc", Mapping::frequency, 10.0, 22040.0, 2000.0 };
        case idQ:           return { "Q", Mapping::octaves8, 0.0625, 16.0, 1.0 };
        case idBandwidth:   return { "BW", Mapping::octaves8, 0.0625, 16.0, 1.0 };
        case idBandwidthHz: return { "BW", Mapping::frequency, 10.0, 22040.0, 1720.0 };
        case idGain:        return { "Gain", Mapping::linear, -24.0, 24.0, -6.0 };
        case idSlope:       return { "Slope", Mapping::octaves4, 0.25, 4.0, 1.0 };
        case idOrder:       return { "Order", Mapping::order, 1.0, 1.0, 2.0 };
        case idRippleDb:    return { "Ripple", Mapping::linear, 0.001, 12.0, 0.01 };
        case idStopDb:      return { "Stop", Mapping::linear, 3.0, 60.0, 48.0 };
        case idRolloff:     return { "W", Mapping::linear, -16.0, 4.0, 0.0 };
        case idPoleRho:     return { "Pd", Mapping::linear, 0.0, 1.0, 0.5 };
        case idPoleTheta:   return { "Pa", Mapping::linear, 0.0, pi, pi / 2 };
        case idZeroRho:     return { "Zd", Mapping::linear, 0.0, 1.0, 0.5 };
        case idZeroTheta:   return { "Za", Mapping::linear, 0.0, pi, pi / 2 };
        case idPoleReal:    return { "A1", Mapping::linear, -1.0, 1.0, 0.25 };
        case idZeroReal:    return { "B1", Mapping::linear, -1.0, 1.0, -0.25 };
    }

    // An identifier outside the enumeration gets an empty label and a plain 0..1 range.
    return { "", Mapping::linear, 0.0, 1.0, 0.0 };
}
} // namespace

bool Params::operator== (const Params& other) const noexcept
{
    return std::equal (std::begin (value), std::end (value), std::begin (other.value));
}

// A largest order below 1 is raised to 1, so maxOrder - 1 never goes negative in the conversions.
ParamInfo::ParamInfo (ParamID paramId, int maxOrderOfDesign) noexcept
    : id (paramId), maxOrder (std::max (1, maxOrderOfDesign))
{
}

const char* ParamInfo::getLabel() const noexcept
{
    return kindOf (id).label;
}

double ParamInfo::toNativeValue (double v) const noexcept
{
    const auto kind = kindOf (id);

    switch (kind.mapping)
    {
        case Mapping::linear:    return (1.0 - v) * kind.low + v * kind.high;
        case Mapping::frequency: return lowestFrequency * std::pow (frequencySpan, v);
        case Mapping::octaves8:  return std::pow (2.0, 8.0 * v - 4.0);
        case Mapping::octaves4:  return std::pow (2.0, 4.0 * v - 2.0);
        case Mapping::order:     return std::floor (1.0 + v * (maxOrder - 1) + 0.5);
    }

    return v;
}

// Inverse of toNativeValue, also without limiting: a gain of -6 dB gives 18 / 48 = 0.375. The
// logarithmic mappings return 0 for native values of zero or less, which have no logarithm, and a
// maximum order of 1 returns 0 to avoid dividing by zero.
double ParamInfo::toControlValue (double native) const noexcept
{
    const auto kind = kindOf (id);

    switch (kind.mapping)
    {
        case Mapping::linear:
            return (native - kind.low) / (kind.high - kind.low);
        case Mapping::frequency:
            return native > 0.0 ? std::log (native / lowestFrequency) / std::log (frequencySpan) : 0.0;
        case Mapping::octaves8:
            return native > 0.0 ? (std::log2 (native) + 4.0) / 8.0 : 0.0;
        case Mapping::octaves4:
            return native > 0.0 ? (std::log2 (native) + 2.0) / 4.0 : 0.0;
        case Mapping::order:
            return maxOrder > 1 ? (native - 1.0) / (maxOrder - 1) : 0.0;
    }

    return native;
}

double ParamInfo::clamp (double native) const noexcept
{
    // The ends of each mapping, written out: designs clamp at every sample of a glide.
    const auto kind = kindOf (id);
    const double low = kind.low;
    const double high = kind.mapping == Mapping::order ? (double) maxOrder : kind.high;

    // Written as a negated comparison so that NaN, which fails every comparison, also ends at the
    // lower limit.
    if (! (native >= low))
        return low;

    return std::min (native, high);
}

double ParamInfo::getDefaultValue() const noexcept
{
    return kindOf (id).defaultValue;
}
} // namespace Dsp
