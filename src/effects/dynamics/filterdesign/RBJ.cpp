#include "effects/dynamics/filterdesign/RBJ.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{
namespace RBJ
{
namespace
{
constexpr double twoPi = 6.28318530717958647692;

struct Corner
{
    double w0, cosW, sinW;
};

Corner cornerOf (double sampleRate, double frequency) noexcept
{
    const double w0 = twoPi * detail::normalisedFrequency (frequency, sampleRate);
    return { w0, std::cos (w0), std::sin (w0) };
}

double alphaFromQ (const Corner& c, double q) noexcept
{
    return c.sinW / (2.0 * detail::clampedValue (idQ, q));
}

// The bandwidth in octaves between the -3 dB points (band pass) or the
// midpoint gains (peaking), measured on the digital frequency axis.
double alphaFromBandwidth (const Corner& c, double bandwidth) noexcept
{
    const double bw = detail::clampedValue (idBandwidth, bandwidth);

    // Near Nyquist w0 / sin w0 grows without bound and a wide band would make
    // alpha infinite (NaN sections); past this the band spans the axis anyway.
    constexpr double widest = 20.0;
    return c.sinW * std::sinh (std::min (widest, std::log (2.0) / 2.0 * bw * c.w0 / c.sinW));
}

Biquad normalised (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

double shelfAmplitude (double gainDb) noexcept
{
    return std::pow (10.0, detail::clampedValue (idGain, gainDb) / 40.0);
}

// 2 sqrt(A) alpha of the shelf formulas. The root is 1 / Q of the shelf's
// corner; a slope steeper than the gain allows would make it imaginary (NaN
// sections), and near that point Q grows without bound, so the shelf is held
// at the largest Q the other designs offer.
double shelfTerm (const Corner& c, double a, double slope) noexcept
{
    const double s = detail::clampedValue (idSlope, slope);
    const double smallestInverseQ = 1.0 / ParamInfo (idQ).toNativeValue (1.0);
    const double root = std::max (smallestInverseQ * smallestInverseQ, (a + 1.0 / a) * (1.0 / s - 1.0) + 2.0);
    const double alpha = c.sinW / 2.0 * std::sqrt (root);
    return 2.0 * std::sqrt (a) * alpha;
}
} // namespace

Biquad lowPass (double sampleRate, double frequency, double q) noexcept
{
    const auto c = cornerOf (sampleRate, frequency);
    const double alpha = alphaFromQ (c, q);
    const double b1 = 1.0 - c.cosW;
    return normalised (b1 / 2.0, b1, b1 / 2.0, 1.0 + alpha, -2.0 * c.cosW, 1.0 - alpha);
}

Biquad highPass (double sampleRate, double frequency, double q) noexcept
{
    const auto c = cornerOf (sampleRate, frequency);
    const double alpha = alphaFromQ (c, q);
    const double b1 = 1.0 + c.cosW;
    return normalised (b1 / 2.0, -b1, b1 / 2.0, 1.0 + alpha, -2.0 * c.cosW, 1.0 - alpha);
}

Biquad allPass (double sampleRate, double frequency, double q) noexcept
{
    const auto c = cornerOf (sampleRate, frequency);
    const double alpha = alphaFromQ (c, q);
    return normalised (1.0 - alpha, -2.0 * c.cosW, 1.0 + alpha, 1.0 + alpha, -2.0 * c.cosW, 1.0 - alpha);
}

Biquad bandPass1 (double sampleRate, double frequency, double bandwidth) noexcept
{
    const auto c = cornerOf (sampleRate, frequency);
    const double alpha = alphaFromBandwidth (c, bandwidth);
    const double half = c.sinW / 2.0; // Q * alpha
    return normalised (half, 0.0, -half, 1.0 + alpha, -2.0 * c.cosW, 1.0 - alpha);
}

Biquad bandPass2 (double sampleRate, double frequency, double bandwidth) noexcept
{
    const auto c = cornerOf (sampleRate, frequency);
    const double alpha = alphaFromBandwidth (c, bandwidth);
    return normalised (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c.cosW, 1.0 - alpha);
}

Biquad bandStop (double sampleRate, double frequency, double bandwidth) noexcept
{
    const auto c = cornerOf (sampleRate, frequency);
    const double alpha = alphaFromBandwidth (c, bandwidth);
    return normalised (1.0, -2.0 * c.cosW, 1.0, 1.0 + alpha, -2.0 * c.cosW, 1.0 - alpha);
}

Biquad lowShelf (double sampleRate, double frequency, double gainDb, double slope) noexcept
{
    const auto c = cornerOf (sampleRate, frequency);
    const double a = shelfAmplitude (gainDb);
    const double t = shelfTerm (c, a, slope);
    const double ap = a + 1.0, am = a - 1.0;

    return normalised (a * (ap - am * c.cosW + t),
                       2.0 * a * (am - ap * c.cosW),
                       a * (ap - am * c.cosW - t),
                       ap + am * c.cosW + t,
                       -2.0 * (am + ap * c.cosW),
                       ap + am * c.cosW - t);
}

Biquad highShelf (double sampleRate, double frequency, double gainDb, double slope) noexcept
{
    const auto c = cornerOf (sampleRate, frequency);
    const double a = shelfAmplitude (gainDb);
    const double t = shelfTerm (c, a, slope);
    const double ap = a + 1.0, am = a - 1.0;

    return normalised (a * (ap + am * c.cosW + t),
                       -2.0 * a * (am + ap * c.cosW),
                       a * (ap + am * c.cosW - t),
                       ap - am * c.cosW + t,
                       2.0 * (am - ap * c.cosW),
                       ap - am * c.cosW - t);
}

Biquad bandShelf (double sampleRate, double frequency, double gainDb, double bandwidth) noexcept
{
    const auto c = cornerOf (sampleRate, frequency);
    const double a = shelfAmplitude (gainDb);
    const double alpha = alphaFromBandwidth (c, bandwidth);
    return normalised (1.0 + alpha * a, -2.0 * c.cosW, 1.0 - alpha * a,
                       1.0 + alpha / a, -2.0 * c.cosW, 1.0 - alpha / a);
}
} // namespace RBJ
} // namespace Dsp
