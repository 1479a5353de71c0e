// Analog prototypes of the ordered families (normalised so that w = 1 is the
// design frequency) and their conversion into digital second-order sections.
#pragma once

#include "effects/dynamics/filterdesign/Biquad.h"

#include <complex>

namespace Dsp
{
// A root of the prototype: a real root, or a complex one standing for itself
// and its conjugate.
struct Root
{
    std::complex<double> value;
    bool isPair = false;
};

struct AnalogPrototype
{
    // The largest order any family is built for.
    static constexpr int capacity = 50;

    Root poles[capacity];
    Root zeros[capacity]; // finite zeros only; the rest lie at infinity
    int numPoleRoots = 0, numZeroRoots = 0;

    // Magnitude at s = 0 (the response the transforms keep at their reference point).
    double dcGain = 1.0;

    void clear() noexcept { numPoleRoots = numZeroRoots = 0; dcGain = 1.0; }
    void addPole (std::complex<double> s) noexcept;
    void addZero (std::complex<double> s) noexcept;

    int poleDegree() const noexcept;
    int zeroDegree() const noexcept;
};

enum class Transform
{
    lowPass,  // w = 1 at the frequency
    highPass, // w = 1 at the frequency, s -> 1/s
    bandPass, // w = +-1 at the two band edges
    bandStop  // w = +-1 at the two band edges
};

// Maps the prototype onto the digital axis (bilinear transform, prewarped at
// the given frequencies, as fractions of the sample rate; lowPass and
// highPass use only the first), groups roots into sections and scales them so
// that the digital response at the reference point (DC, Nyquist or the band
// centre) equals the prototype's dcGain. Returns the number of sections.
int buildSections (const AnalogPrototype& prototype, Transform transform,
                   double firstFrequency, double secondFrequency,
                   Biquad* sections, int maxSections) noexcept;
} // namespace Dsp
