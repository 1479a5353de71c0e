// Analog low-pass and shelf prototypes of the ordered families, w = 1 being
// the design frequency. Low passes have |H(0)| as their family defines it;
// shelves have the shelf gain at s = 0 and 0 dB at infinity.
#pragma once

#include "effects/dynamics/filterdesign/AnalogPrototype.h"

namespace Dsp
{
namespace detail
{
// -3.01 dB at w = 1.
void butterworthLowPass (int order, AnalogPrototype& out) noexcept;
// Half the gain (in dB) at w = 1.
void butterworthShelf (int order, double gainDb, AnalogPrototype& out) noexcept;

// Equiripple pass band between 0 and -rippleDb, -rippleDb at w = 1.
void chebyshevILowPass (int order, double rippleDb, AnalogPrototype& out) noexcept;
void chebyshevIShelf (int order, double gainDb, double rippleDb, AnalogPrototype& out) noexcept;

// 0 dB at DC, equiripple stop band from w = 1 on, -stopDb at w = 1.
void chebyshevIILowPass (int order, double stopDb, AnalogPrototype& out) noexcept;
void chebyshevIIShelf (int order, double gainDb, double stopDb, AnalogPrototype& out) noexcept;

// Equiripple pass and stop bands: -rippleDb at w = 1, stop band from the
// selectivity 5 e^(rolloff - 1) + 1 on.
void ellipticLowPass (int order, double rippleDb, double rolloff, AnalogPrototype& out) noexcept;

// Roots of the reverse Bessel polynomial (unit delay at DC).
void besselLowPass (int order, AnalogPrototype& out) noexcept;

// The optimum-L response (monotonic, steepest at w = 1), -3.01 dB at w = 1.
void legendreLowPass (int order, AnalogPrototype& out) noexcept;
} // namespace detail
} // namespace Dsp
