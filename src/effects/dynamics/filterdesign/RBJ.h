// Biquads from the audio-EQ cookbook formulas (bilinear transform prewarped at
// the centre or corner frequency). The free functions serve any code that
// needs one fixed section; the Design classes carry the same formulas with
// their parameter lists.
#pragma once

#include "effects/dynamics/filterdesign/Biquad.h"
#include "effects/dynamics/filterdesign/DesignSupport.h"

#include <utility>

namespace Dsp
{
namespace RBJ
{
// Frequencies in Hz; bandwidths in octaves; gains in dB.
Biquad lowPass (double sampleRate, double frequency, double q) noexcept;
Biquad highPass (double sampleRate, double frequency, double q) noexcept;
Biquad allPass (double sampleRate, double frequency, double q) noexcept;
Biquad bandPass1 (double sampleRate, double frequency, double bandwidth) noexcept; // peak gain = Q
Biquad bandPass2 (double sampleRate, double frequency, double bandwidth) noexcept; // 0 dB peak
Biquad bandStop (double sampleRate, double frequency, double bandwidth) noexcept;
Biquad lowShelf (double sampleRate, double frequency, double gainDb, double slope) noexcept;
Biquad highShelf (double sampleRate, double frequency, double gainDb, double slope) noexcept;
Biquad bandShelf (double sampleRate, double frequency, double gainDb, double bandwidth) noexcept; // peaking

namespace Design
{
// One section from one of the formulas above, fed parameters 0, 1, 2 (, 3):
// the sample rate, the frequency and the formula's own kinds.
template <auto formula, ParamID... ids>
struct Section : ParamList<idSampleRate, idFrequency, ids...>
{
    static constexpr int maxStages = 1;
    static constexpr int maxOrder = 0;

    int design (const Params& p, Biquad* sections) noexcept
    {
        sections[0] = apply (p, std::make_index_sequence<2 + sizeof...(ids)>());
        return 1;
    }

private:
    template <std::size_t... i>
    static Biquad apply (const Params& p, std::index_sequence<i...>) noexcept
    {
        return formula (p[(int) i]...);
    }
};

using LowPass = Section<lowPass, idQ>;
using HighPass = Section<highPass, idQ>;
using BandPass1 = Section<bandPass1, idBandwidth>;
using BandPass2 = Section<bandPass2, idBandwidth>;
using BandStop = Section<bandStop, idBandwidth>;
using LowShelf = Section<lowShelf, idGain, idSlope>;
using HighShelf = Section<highShelf, idGain, idSlope>;
using BandShelf = Section<bandShelf, idGain, idBandwidth>;
using AllPass = Section<allPass, idQ>;
} // namespace Design
} // namespace RBJ
} // namespace Dsp
