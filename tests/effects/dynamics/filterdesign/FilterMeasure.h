// Measuring designs: response in dB and the gain of a settled sine.
#pragma once

#include "effects/dynamics/filterdesign/Filter.h"

#include <cmath>
#include <vector>

namespace filter_test
{
constexpr double pi = 3.14159265358979323846;

inline double toDb (double magnitude)
{
    return 20.0 * std::log10 (magnitude);
}

inline double responseDb (const Dsp::Filter& f, double hz, double sampleRate)
{
    return toDb (std::abs (f.response (hz / sampleRate)));
}

// The amplitude of the sine of angular frequency w (radians per sample) that
// best fits y[from..to) by least squares: exact for any number of cycles.
inline double fitSineAmplitude (const float* y, int from, int to, double w)
{
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;

    for (int i = from; i < to; ++i)
    {
        const double s = std::sin (w * i), c = std::cos (w * i);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y[i] * s;
        yc += y[i] * c;
    }

    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return std::hypot (a, b);
}

// Runs a sine through the first channel from a cleared state for two seconds
// and fits a sine to the last half second (least squares: exact for any
// number of cycles). Returns the gain in dB.
inline double settledSineDb (Dsp::Filter& f, double hz, double sampleRate)
{
    const int total = (int) (2.0 * sampleRate);
    const int settle = (int) (1.5 * sampleRate);

    std::vector<std::vector<float>> channels ((size_t) f.getNumChannels(), std::vector<float> ((size_t) total));
    std::vector<float*> pointers;

    for (auto& c : channels)
        pointers.push_back (c.data());

    const double w = 2.0 * pi * hz / sampleRate;

    for (int i = 0; i < total; ++i)
        channels[0][(size_t) i] = (float) std::sin (w * i);

    f.reset();
    f.process (total, pointers.data());

    return toDb (fitSineAmplitude (channels[0].data(), settle, total, w));
}
} // namespace filter_test
