// Biquads from the audio-EQ cookbook formulas (bilinear transform prewarped at
// the centre or corner frequency). The free functions serve any code that
// needs one fixed section; the Design classes carry the same formulas with
// their parameter lists.
#pragma once

#include "effects/dynamics/filterdesign/Biquad.h"
#include "effects/dynamics/filterdesign/DesignSupport.h"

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
// One section; parameter 0 is the sample rate, parameter 1 the frequency.
template <ParamID... ids>
struct SingleSection : ParamList<idSampleRate, idFrequency, ids...>
{
    static constexpr int maxStages = 1;
    static constexpr int maxOrder = 0;
};

struct LowPass : SingleSection<idQ>
{
    int design (const Params& p, Biquad* s) noexcept
    {
        s[0] = lowPass (p[0], p[1], p[2]);
        return 1;
    }
};

struct HighPass : SingleSection<idQ>
{
    int design (const Params& p, Biquad* s) noexcept
    {
        s[0] = highPass (p[0], p[1], p[2]);
        return 1;
    }
};

struct BandPass1 : SingleSection<idBandwidth>
{
    int design (const Params& p, Biquad* s) noexcept
    {
        s[0] = bandPass1 (p[0], p[1], p[2]);
        return 1;
    }
};

struct BandPass2 : SingleSection<idBandwidth>
{
    int design (const Params& p, Biquad* s) noexcept
    {
        s[0] = bandPass2 (p[0], p[1], p[2]);
        return 1;
    }
};

struct BandStop : SingleSection<idBandwidth>
{
    int design (const Params& p, Biquad* s) noexcept
    {
        s[0] = bandStop (p[0], p[1], p[2]);
        return 1;
    }
};

struct LowShelf : SingleSection<idGain, idSlope>
{
    int design (const Params& p, Biquad* s) noexcept
    {
        s[0] = lowShelf (p[0], p[1], p[2], p[3]);
        return 1;
    }
};

struct HighShelf : SingleSection<idGain, idSlope>
{
    int design (const Params& p, Biquad* s) noexcept
    {
        s[0] = highShelf (p[0], p[1], p[2], p[3]);
        return 1;
    }
};

struct BandShelf : SingleSection<idGain, idBandwidth>
{
    int design (const Params& p, Biquad* s) noexcept
    {
        s[0] = bandShelf (p[0], p[1], p[2], p[3]);
        return 1;
    }
};

struct AllPass : SingleSection<idQ>
{
    int design (const Params& p, Biquad* s) noexcept
    {
        s[0] = allPass (p[0], p[1], p[2]);
        return 1;
    }
};

} // namespace Design
} // namespace RBJ
} // namespace Dsp
