#include "core/Quantisation.h"

#include <cmath>
#include <cstdint>

double nearestPowerOfTwo (double x) noexcept
{
    if (x == 0.0)
        return 0.0;

    // std::round takes halves away from zero.
    return std::pow (2.0, std::round (std::log (std::abs (x)) / std::log (2.0)));
}

namespace
{
// The power of two at or below x, doubled once x has passed it by the given margin.
double powerStep (double x, double p, bool inclusive) noexcept
{
    const auto limit = 1.1 * p;
    return (inclusive ? x >= limit : x > limit) ? 2.0 * p : p;
}

double snapMagnitude (double x, int type) noexcept
{
    const auto p = nearestPowerOfTwo (x);

    switch (type)
    {
        case 2: // dotted
            return 0.75 * powerStep (x, p, false);

        case 3: // straight
            return p;

        case 4: // triplets
            return 2.0 * powerStep (x, p, false) / 3.0;

        case 5: // common: the nearest of triplet, dotted and straight
        {
            const auto q = powerStep (x, p, true);

            if (x <= 0.68 * q)
                return 2.0 * q / 3.0;

            if (x <= 0.8 * q)
                return 0.75 * q;

            return q;
        }

        case 6:
        case 9: // whole numbers
            return std::round (x);

        case 7: // even numbers above
        {
            const auto n = (std::int64_t) x;
            return (double) (n - (n % 2) + 2);
        }

        case 8: // odd numbers
        {
            const auto n = (std::int64_t) x;
            const auto m = (std::int64_t) (x - 1.0);
            return (double) (n - (m % 2) + 1);
        }

        case 10: // whole multiples above 1, whole divisions below
            if (x > 1.0)
                return (double) (float) std::round (x);

            return x == 0.0 ? 0.0 : std::round (1.0 / x);

        case 11: // steps of five
        {
            const auto n = (std::int64_t) x;
            return (double) (n - (n % 5) + 1);
        }

        default:
            return x;
    }
}
} // namespace

double snapToDivision (double v, int type) noexcept
{
    auto x = std::abs (v);

    if (type < 2 || type > 11 || ! std::isfinite (x))
        return x;

    constexpr double smallestDivision = 1.0 / 256.0;

    if (x > 0.0 && x < smallestDivision)
        x = 0.0;

    const auto r = snapMagnitude (x, type);
    return v < 0.0 ? -r : r;
}

double snapToScale (int baseKey, int mask, double v) noexcept
{
    // Far outside any pitch range the integer steps below would overflow.
    constexpr double pitchLimit = 1.0e9;

    if (mask <= 1 || ! (std::abs (v) < pitchLimit))
        return v;

    // Lower the base key by whole octaves until it is not above v.
    auto key = (std::int64_t) baseKey;

    if ((double) key > v)
        key -= 12 * (std::int64_t) std::ceil (((double) key - v) / 12.0);

    const auto n = (std::int64_t) v;
    const auto degree = (int) ((n - key) % 12);
    const auto octave = n - degree;
    const auto bits = (std::uint32_t) mask;

    for (int k = degree; k < 32; ++k)
        if ((bits >> k) & 1u)
            return (double) (octave + k);

    for (int k = 0; k < 32; ++k)
        if ((bits >> k) & 1u)
            return (double) (octave + 12 + k);

    return v;
}
