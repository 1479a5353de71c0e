// Hand-placed poles and zeros.
#pragma once

#include "effects/dynamics/filterdesign/Biquad.h"
#include "effects/dynamics/filterdesign/DesignSupport.h"

namespace Dsp
{
namespace Custom
{
namespace Design
{
// g (1 - B1 z^-1) / (1 - A1 z^-1), g = 10^(Gain / 20).
struct OnePole : ParamList<idSampleRate, idGain, idPoleReal, idZeroReal>
{
    static constexpr int maxStages = 1;
    static constexpr int maxOrder = 0;

    int design (const Params& p, Biquad* sections) noexcept;
};

// Poles Pd e^(+-j Pa), zeros Zd e^(+-j Za), gain g = 10^(Gain / 20).
struct TwoPole : ParamList<idSampleRate, idGain, idPoleRho, idPoleTheta, idZeroRho, idZeroTheta>
{
    static constexpr int maxStages = 1;
    static constexpr int maxOrder = 0;

    int design (const Params& p, Biquad* sections) noexcept;
};
} // namespace Design
} // namespace Custom
} // namespace Dsp
