// Second-order sections and the two state layouts that run them.
// Coefficients are normalised to a0 = 1:
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
#pragma once

#include <complex>

namespace Dsp
{
namespace detail
{
// Complex division without the library's infinity handling, which costs more
// than the rest of a redesign; operands here are finite and nonzero.
inline std::complex<double> divide (std::complex<double> a, std::complex<double> b) noexcept
{
    return a * std::conj (b) / std::norm (b);
}
} // namespace detail

struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    // Complex response at z^-1 = zInverse.
    std::complex<double> responseAt (std::complex<double> zInverse) const noexcept
    {
        const auto z2 = zInverse * zInverse;
        return detail::divide (b0 + b1 * zInverse + b2 * z2, 1.0 + a1 * zInverse + a2 * z2);
    }

    // Complex response at a frequency given as a fraction of the sample rate (0..0.5).
    std::complex<double> response (double normalisedFrequency) const noexcept
    {
        return responseAt (std::polar (1.0, -2.0 * 3.14159265358979323846 * normalisedFrequency));
    }
};

// Keeps the last two inputs and outputs: robust when coefficients change every sample.
class DirectFormI
{
public:
    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0; }

    double process (double x, const Biquad& s) noexcept
    {
        const double y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// Keeps two internal delays: the cheaper form for fixed coefficients.
class DirectFormII
{
public:
    void reset() noexcept { w1 = w2 = 0.0; }

    double process (double x, const Biquad& s) noexcept
    {
        const double w = x - s.a1 * w1 - s.a2 * w2;
        const double y = s.b0 * w + s.b1 * w1 + s.b2 * w2;
        w2 = w1;
        w1 = w;
        return y;
    }

private:
    double w1 = 0.0, w2 = 0.0;
};
} // namespace Dsp
