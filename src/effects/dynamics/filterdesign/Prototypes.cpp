#include "effects/dynamics/filterdesign/Prototypes.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{
namespace detail
{
namespace
{
using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

double amplitudeOf (double gainDb) noexcept
{
    return std::pow (10.0, gainDb / 20.0);
}

// e^2 of 1 / (1 + e^2 F(w)^2) for an attenuation of db at F = 1.
double epsilonFor (double db) noexcept
{
    return std::sqrt (std::pow (10.0, db / 10.0) - 1.0);
}

// Left-half-plane roots of 1 + w^2n, scaled, one per conjugate pair.
void addButterworthRoots (int n, double scale, bool asZeros, AnalogPrototype& out) noexcept
{
    for (int k = 0; k < n / 2; ++k)
    {
        const double theta = pi * (2 * k + 1) / (2.0 * n);
        const Complex s = scale * Complex (-std::sin (theta), std::cos (theta));
        asZeros ? out.addZero (s) : out.addPole (s);
    }

    if (n % 2 != 0)
        asZeros ? out.addZero (-scale) : out.addPole (-scale);
}

enum class Place
{
    poles,
    zeros,
    invertedPoles, // roots in 1/s
    invertedZeros
};

// Left-half-plane roots of 1 + e^2 T(w)^2, one per conjugate pair. With
// evenZeroAtDc, an even order uses T_n (sqrt (a^2 + w^2 (1 - a^2))), a being
// the smallest positive zero of T_n, so that T is 0 at w = 0 and 1 at w = 1
// (a shelf then reaches its exact gain at DC).
void addChebyshevRoots (int n, double e, bool evenZeroAtDc, Place place, AnalogPrototype& out) noexcept
{
    const double mu = std::asinh (1.0 / e) / n;
    const double sh = std::sinh (mu), ch = std::cosh (mu);
    const double a = evenZeroAtDc && n % 2 == 0 ? std::sin (pi / (2.0 * n)) : 0.0;

    auto add = [&] (Complex s)
    {
        if (a != 0.0)
        {
            s = std::sqrt ((s * s + a * a) / (1.0 - a * a));

            if (s.real() > 0.0)
                s = -s;
        }

        if (place == Place::invertedPoles || place == Place::invertedZeros)
            s = 1.0 / s;

        (place == Place::poles || place == Place::invertedPoles) ? out.addPole (s) : out.addZero (s);
    };

    for (int k = 0; k < n / 2; ++k)
    {
        const double theta = pi * (2 * k + 1) / (2.0 * n);
        add (Complex (-sh * std::sin (theta), ch * std::cos (theta)));
    }

    if (n % 2 != 0)
        add (Complex (-sh, 0.0));
}

// All roots of sum c_k x^k (k = 0..n), by Aberth iteration in extended
// precision (Bessel coefficients reach 1e31 at order 25).
void polynomialRoots (const long double* c, int n, Complex* roots) noexcept
{
    using Wide = std::complex<long double>;
    Wide z[AnalogPrototype::capacity];
    const long double radius = std::pow (std::abs (c[0] / c[n]), 1.0L / n);

    for (int i = 0; i < n; ++i)
        z[i] = std::polar (radius, (long double) pi * (2.0L * i + 0.5L) / n);

    // Aberth converges cubically; once the steps stop shrinking they are
    // rounding noise and further sweeps only cost time.
    long double lastLargestStep = 1.0L;

    for (int iteration = 0; iteration < 100; ++iteration)
    {
        long double largestStep = 0.0L;

        for (int i = 0; i < n; ++i)
        {
            Wide value = c[n], slope = 0.0L;

            for (int k = n - 1; k >= 0; --k)
            {
                slope = slope * z[i] + value;
                value = value * z[i] + c[k];
            }

            const Wide newton = value / slope;
            Wide repulsion = 0.0L;

            for (int j = 0; j < n; ++j)
                if (j != i)
                    repulsion += 1.0L / (z[i] - z[j]);

            const Wide step = newton / (1.0L - newton * repulsion);
            z[i] -= step;
            largestStep = std::max (largestStep, std::abs (step) / std::max (1.0e-30L, std::abs (z[i])));
        }

        if (largestStep < 1.0e-17L || (largestStep < 1.0e-12L && largestStep > 0.5L * lastLargestStep))
            break;

        lastLargestStep = largestStep;
    }

    for (int i = 0; i < n; ++i)
        roots[i] = Complex ((double) z[i].real(), (double) z[i].imag());
}
} // namespace

void butterworthLowPass (int order, AnalogPrototype& out) noexcept
{
    out.clear();
    addButterworthRoots (order, 1.0, false, out);
}

// |H|^2 = (G^2 + G w^2n) / (1 + G w^2n): G at DC, 1 at infinity, G at w = 1.
void butterworthShelf (int order, double gainDb, AnalogPrototype& out) noexcept
{
    const double g = amplitudeOf (gainDb);
    const double spread = std::pow (g, 1.0 / (2.0 * order));

    out.clear();
    addButterworthRoots (order, 1.0 / spread, false, out);
    addButterworthRoots (order, spread, true, out);
    out.dcGain = g;
}

void chebyshevILowPass (int order, double rippleDb, AnalogPrototype& out) noexcept
{
    const double e = epsilonFor (rippleDb);

    out.clear();
    addChebyshevRoots (order, e, false, Place::poles, out);
    out.dcGain = order % 2 == 0 ? 1.0 / std::sqrt (1.0 + e * e) : 1.0;
}

// Shelves take the low pass's shape in power: |H|^2 = (G^2 + e^2 F^2) / (1 + e^2 F^2),
// so the deviation from 0 dB (|H|^2 - 1) falls like the low pass and the
// shelf reaches exactly G where F = 0 and 0 dB where F is infinite.
void chebyshevIShelf (int order, double gainDb, double rippleDb, AnalogPrototype& out) noexcept
{
    const double g = amplitudeOf (gainDb);
    const double e = epsilonFor (rippleDb);

    out.clear();
    addChebyshevRoots (order, e, true, Place::poles, out);
    addChebyshevRoots (order, e / g, true, Place::zeros, out);
    out.dcGain = g;
}

// 1 / (1 + e^2 F^2) with F (w) = 1 / T_n (1 / w).
void chebyshevIILowPass (int order, double stopDb, AnalogPrototype& out) noexcept
{
    const double e = epsilonFor (stopDb);

    out.clear();
    addChebyshevRoots (order, 1.0 / e, false, Place::invertedPoles, out);

    for (int k = 0; k < order / 2; ++k)
        out.addZero (Complex (0.0, 1.0 / std::cos (pi * (2 * k + 1) / (2.0 * order))));

    out.dcGain = 1.0;
}

void chebyshevIIShelf (int order, double gainDb, double stopDb, AnalogPrototype& out) noexcept
{
    const double g = amplitudeOf (gainDb);
    const double e = epsilonFor (stopDb);

    out.clear();
    addChebyshevRoots (order, 1.0 / e, true, Place::invertedPoles, out);
    addChebyshevRoots (order, g / e, true, Place::invertedZeros, out);
    out.dcGain = g;
}

// Elliptic functions in units of the quarter period (cd (u K, k), sn (u K, k))
// through the descending Landen transformation, after Orfanidis' lecture
// notes on elliptic filter design.
namespace
{
struct LandenSequence
{
    double k0 = 0.0;
    double k[16] {}; // k1, k2, ... down to negligible
    int count = 0;

    explicit LandenSequence (double modulus) noexcept : k0 (modulus)
    {
        double m = modulus;

        while (m > 1.0e-16 && count < 16)
        {
            m = std::pow (m / (1.0 + std::sqrt (1.0 - m * m)), 2.0);
            k[count++] = m;
        }
    }

    // Undoes the descent from the sine or cosine of the degenerate modulus.
    Complex ascend (Complex w) const noexcept
    {
        for (int n = count - 1; n >= 0; --n)
            w = (1.0 + k[n]) * w / (1.0 + k[n] * w * w);

        return w;
    }

    Complex cd (Complex u) const noexcept { return ascend (std::cos (u * (pi / 2.0))); }
    Complex sn (Complex u) const noexcept { return ascend (std::sin (u * (pi / 2.0))); }

    // u with sn (u K, k) = w.
    Complex inverseSn (Complex w) const noexcept
    {
        for (int n = 0; n < count; ++n)
        {
            const double previous = n == 0 ? k0 : k[n - 1];
            w = w / (1.0 + std::sqrt (1.0 - w * w * previous * previous)) * 2.0 / (1.0 + k[n]);
        }

        return 1.0 - std::acos (w) * (2.0 / pi);
    }
};
} // namespace

// Passband edge at w = 1 with ripple rippleDb, stop band from the selectivity
// xi = 5 e^(rolloff - 1) + 1 on.
void ellipticLowPass (int order, double rippleDb, double rolloff, AnalogPrototype& out) noexcept
{
    const int n = std::max (1, std::min (order, AnalogPrototype::capacity));
    const double e = epsilonFor (rippleDb);
    const double xi = 5.0 * std::exp (rolloff - 1.0) + 1.0;
    const LandenSequence selectivity (1.0 / xi);

    out.clear();

    // Degree equation: the discrimination modulus k1 = k^n prod sn^4 (u_i K, k).
    double k1 = std::pow (1.0 / xi, n);

    for (int i = 1; i <= n / 2; ++i)
        k1 *= std::pow (std::abs (selectivity.sn ((2.0 * i - 1.0) / n)), 4.0);

    const double v0 = (Complex (0.0, -1.0) * LandenSequence (k1).inverseSn (Complex (0.0, 1.0 / e))).real() / n;

    auto leftHalf = [] (Complex s) { return s.real() > 0.0 ? -std::conj (s) : s; };

    for (int i = 1; i <= n / 2; ++i)
    {
        const double u = (2.0 * i - 1.0) / n;
        out.addPole (leftHalf (Complex (0.0, 1.0) * selectivity.cd (Complex (u, -v0))));
        out.addZero (Complex (0.0, xi / selectivity.cd (u).real()));
    }

    if (n % 2 != 0)
        out.addPole (Complex (leftHalf (Complex (0.0, 1.0) * selectivity.sn (Complex (0.0, v0))).real(), 0.0));

    out.dcGain = n % 2 == 0 ? 1.0 / std::sqrt (1.0 + e * e) : 1.0;
}

void besselLowPass (int order, AnalogPrototype& out) noexcept
{
    out.clear();

    // The reverse Bessel polynomial, monic: a_k = (2n - k)! / (2^(n - k) k! (n - k)!),
    // built from a_n = 1 downwards: a_(k-1) = a_k * k (2n - k + 1) / (2 (n - k + 1)).
    const int n = std::max (1, std::min (order, AnalogPrototype::capacity));
    long double coefficients[AnalogPrototype::capacity + 1];
    coefficients[n] = 1.0L;

    for (int k = n; k > 0; --k)
        coefficients[k - 1] = coefficients[k] * k * (2.0L * n - k + 1.0L) / (2.0L * (n - k + 1.0L));

    Complex roots[AnalogPrototype::capacity];
    polynomialRoots (coefficients, n, roots);

    // One root per conjugate pair, and the real root of an odd order.
    for (int i = 0; i < n; ++i)
    {
        if (n % 2 != 0 && std::abs (roots[i].imag()) <= 1.0e-9 * std::abs (roots[i]))
            out.addPole (Complex (roots[i].real(), 0.0));
        else if (roots[i].imag() > 0.0)
            out.addPole (roots[i]);
    }
}

// Papoulis' optimum-L response: |H|^2 = 1 / (1 + L (w^2)), L the integral
// from -1 to 2 w^2 - 1 of v (x)^2 (odd order) or (x + 1) v (x)^2 (even
// order), v a sum of Legendre polynomials chosen so that L (1) = 1 and the
// slope at w = 1 is the steepest of any monotonic response.
void legendreLowPass (int order, AnalogPrototype& out) noexcept
{
    constexpr int most = AnalogPrototype::capacity;
    const int n = std::max (1, std::min (order, most));
    const bool odd = n % 2 != 0;
    const int k = odd ? (n - 1) / 2 : (n - 2) / 2;

    // v in powers of x, from the Legendre polynomials P_0 .. P_k.
    long double previous[most + 2] {}, current[most + 2] {}, v[most + 2] {};
    previous[0] = 1.0L; // P_0
    current[1] = 1.0L;  // P_1

    auto addLegendre = [&] (int i, const long double* p)
    {
        long double weight = 0.0L;

        if (odd)
            weight = (2.0L * i + 1.0L) / (std::sqrt (2.0L) * (k + 1.0L));
        else if (i % 2 == k % 2)
            weight = (2.0L * i + 1.0L) / std::sqrt ((k + 1.0L) * (k + 2.0L));

        for (int j = 0; j <= i; ++j)
            v[j] += weight * p[j];
    };

    addLegendre (0, previous);

    if (k >= 1)
        addLegendre (1, current);

    for (int i = 1; i < k; ++i)
    {
        // (i + 1) P_(i+1) = (2i + 1) x P_i - i P_(i-1)
        long double next[most + 2] {};

        for (int j = 0; j <= i + 1; ++j)
            next[j] = ((j > 0 ? (2.0L * i + 1.0L) * current[j - 1] : 0.0L) - i * previous[j]) / (i + 1.0L);

        std::copy (std::begin (current), std::end (current), std::begin (previous));
        std::copy (std::begin (next), std::end (next), std::begin (current));
        addLegendre (i + 1, current);
    }

    // The integrand v^2, times (x + 1) for an even order.
    long double integrand[2 * most + 4] {};

    for (int a = 0; a <= k; ++a)
        for (int b = 0; b <= k; ++b)
            integrand[a + b] += v[a] * v[b];

    int degree = 2 * k;

    if (! odd)
    {
        for (int j = degree + 1; j > 0; --j)
            integrand[j] += integrand[j - 1];

        ++degree;
    }

    // L as a polynomial in y = 2 w^2 - 1, then in u = w^2.
    long double inY[2 * most + 4] {};
    long double atMinusOne = 0.0L;

    for (int j = 0; j <= degree; ++j)
    {
        inY[j + 1] = integrand[j] / (j + 1.0L);
        atMinusOne += inY[j + 1] * (j % 2 == 0 ? -1.0L : 1.0L);
    }

    inY[0] = -atMinusOne;

    long double inU[most + 2] {};
    long double power[most + 2] {}; // (2u - 1)^j
    power[0] = 1.0L;

    for (int j = 0; j <= n; ++j)
    {
        for (int m = 0; m <= j; ++m)
            inU[m] += inY[j] * power[m];

        for (int m = j + 1; m > 0; --m)
            power[m] = 2.0L * power[m - 1] - power[m];

        power[0] = -power[0];
    }

    // Poles: 1 + L (u) = 0 with u = w^2 = -s^2; each root u gives the s = sqrt (-u) in the left half.
    long double characteristic[most + 2] {};

    for (int m = 0; m <= n; ++m)
        characteristic[m] = inU[m] * (m % 2 == 0 ? 1.0L : -1.0L); // in s^2

    characteristic[0] += 1.0L;

    Complex squares[most];
    polynomialRoots (characteristic, n, squares);

    out.clear();

    for (int i = 0; i < n; ++i)
    {
        Complex s = std::sqrt (squares[i]);

        if (s.real() > 0.0)
            s = -s;

        if (odd && std::abs (squares[i].imag()) <= 1.0e-9 * std::abs (squares[i]) && squares[i].real() > 0.0)
            out.addPole (Complex (-std::sqrt (squares[i].real()), 0.0));
        else if (s.imag() > 0.0)
            out.addPole (s);
    }
}
} // namespace detail
} // namespace Dsp
