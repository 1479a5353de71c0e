// Small helpers shared by the design classes: their parameter lists and the
// reading of parameter values into the ranges a design can work with.
#pragma once

#include "effects/dynamics/filterdesign/Params.h"

namespace Dsp
{
// The parameter kinds of a design, in index order.
template <ParamID... ids>
struct ParamList
{
    static constexpr int numParams = sizeof...(ids);
    static_assert (numParams <= maxParameters, "too many parameters for one design");

    static ParamID paramId (int index) noexcept
    {
        constexpr ParamID list[] = { ids... };
        return list[index];
    }

    static constexpr int indexOf (ParamID id) noexcept
    {
        constexpr ParamID list[] = { ids... };

        for (int i = 0; i < numParams; ++i)
            if (list[i] == id)
                return i;

        return -1;
    }
};

namespace detail
{
// A sample rate that is not positive and finite falls back to the default rate.
double sampleRateOf (double value) noexcept;

// Frequency in Hz as a fraction of the sample rate, kept inside (0, 0.5).
double normalisedFrequency (double hz, double sampleRate) noexcept;

// A native value limited to the range of its kind.
double clampedValue (ParamID id, double value) noexcept;
} // namespace detail
} // namespace Dsp
