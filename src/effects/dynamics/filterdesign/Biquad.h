// Second-order sections and the two state layouts that run them.
// Coefficients are normalised to a0 = 1:
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
#pragma once

#include <complex>

// Two channels in the lanes of one SSE2 vector. Left out where the compiler may
// fuse a multiply and an add in the plain path, which would then differ from it.
#if (defined(__SSE2__) || defined(_M_X64)) && ! defined(__FMA__)
 #include <emmintrin.h>
 #define DSP_PAIRED_SECTIONS 1
#else
 #define DSP_PAIRED_SECTIONS 0
#endif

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

    // Two channels through the same numSections sections over samples
    // [start, end), with their states l and r: the channels share one vector,
    // each lane doing process's operations in its order, so each channel comes
    // out as process gives it alone. Several sections keep more independent
    // work in flight than there are arithmetic units for scalars. False when
    // not built here: the caller runs process.
    template <int numSections>
    static bool processPair (float* left, float* right, int start, int end, const Biquad* sections,
                             DirectFormI* l, DirectFormI* r) noexcept
    {
#if DSP_PAIRED_SECTIONS
        __m128d b0[(size_t) numSections], b1[(size_t) numSections], b2[(size_t) numSections], a1[(size_t) numSections], a2[(size_t) numSections];
        __m128d x1s[(size_t) numSections], x2s[(size_t) numSections], y1s[(size_t) numSections], y2s[(size_t) numSections];

        for (int s = 0; s < numSections; ++s)
        {
            b0[s] = _mm_set1_pd (sections[s].b0);
            b1[s] = _mm_set1_pd (sections[s].b1);
            b2[s] = _mm_set1_pd (sections[s].b2);
            a1[s] = _mm_set1_pd (sections[s].a1);
            a2[s] = _mm_set1_pd (sections[s].a2);
            x1s[s] = _mm_set_pd (r[s].x1, l[s].x1);
            x2s[s] = _mm_set_pd (r[s].x2, l[s].x2);
            y1s[s] = _mm_set_pd (r[s].y1, l[s].y1);
            y2s[s] = _mm_set_pd (r[s].y2, l[s].y2);
        }

        for (int i = start; i < end; ++i)
        {
            __m128d x = _mm_set_pd ((double) right[i], (double) left[i]);

            for (int s = 0; s < numSections; ++s)
            {
                const __m128d y = _mm_sub_pd (_mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b0[s], x), _mm_mul_pd (b1[s], x1s[s])),
                                                                      _mm_mul_pd (b2[s], x2s[s])),
                                                          _mm_mul_pd (a1[s], y1s[s])),
                                              _mm_mul_pd (a2[s], y2s[s]));
                x2s[s] = x1s[s];
                x1s[s] = x;
                y2s[s] = y1s[s];
                y1s[s] = y;
                x = y;
            }

            left[i] = (float) _mm_cvtsd_f64 (x);
            right[i] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (x, x));
        }

        auto split = [] (__m128d v, double& leftValue, double& rightValue)
        {
            double lanes[2];
            _mm_storeu_pd (lanes, v);
            leftValue = lanes[0];
            rightValue = lanes[1];
        };

        for (int s = 0; s < numSections; ++s)
        {
            split (x1s[s], l[s].x1, r[s].x1);
            split (x2s[s], l[s].x2, r[s].x2);
            split (y1s[s], l[s].y1, r[s].y1);
            split (y2s[s], l[s].y2, r[s].y2);
        }

        return true;
#else
        (void) left, (void) right, (void) start, (void) end, (void) sections, (void) l, (void) r;
        return false;
#endif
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
