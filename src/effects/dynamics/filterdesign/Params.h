// Parameter vocabulary of the filter designs: the kinds a design can carry,
// their ranges, defaults and the mapping from a control value (0..1) to the
// native value (Hz, dB, octaves, ...).
#pragma once

namespace Dsp
{
enum ParamID
{
    idSampleRate,
    idFrequency,
    idQ,
    idBandwidth,   // octaves
    idBandwidthHz,
    idGain,        // dB
    idSlope,
    idOrder,
    idRippleDb,
    idStopDb,
    idRolloff,
    idPoleRho,
    idPoleTheta,
    idZeroRho,
    idZeroTheta,
    idPoleReal,
    idZeroReal
};

// Every design holds at most this many parameters; unused slots stay 0.
constexpr int maxParameters = 8;

struct Params
{
    double value[maxParameters] {};

    double& operator[] (int index) noexcept { return value[index]; }
    double operator[] (int index) const noexcept { return value[index]; }

    bool operator== (const Params& other) const noexcept;
    bool operator!= (const Params& other) const noexcept { return ! operator== (other); }
};

class ParamInfo
{
public:
    // maxOrder only matters for idOrder (the design template's largest order).
    explicit ParamInfo (ParamID id, int maxOrder = 50) noexcept;

    ParamID getId() const noexcept { return id; }
    const char* getLabel() const noexcept;

    double toNativeValue (double controlValue) const noexcept;
    double toControlValue (double nativeValue) const noexcept;

    // Limits a native value to toNativeValue (0)..toNativeValue (1); NaN gives the lower end.
    double clamp (double nativeValue) const noexcept;

    double getDefaultValue() const noexcept;

private:
    ParamID id;
    int maxOrder;
};
} // namespace Dsp
