// Gives an envelope its parameters at a block's start where they moved since
// the last one: each stage change clears that stage's curve cache, so an
// envelope driven block by block applies only moved values. The audio thread's.
#pragma once

#include "sampler/ADSR_Generator.h"

#include <array>
#include <limits>

class EnvelopeParameterFollower
{
public:
    EnvelopeParameterFollower() noexcept { forget(); }

    // The next follow applies every value (after construction or a prepare).
    void forget() noexcept { seen.fill (std::numeric_limits<float>::quiet_NaN()); }

    void follow (ADSR_Generator& envelope) noexcept
    {
        bool moved = false;

        for (int i = 0; i < ADSR_Generator::numParameters; ++i)
        {
            const float v = envelope.getParameter (i).getPlainValue();
            moved = moved || ! (v == seen[(size_t) i]);
            seen[(size_t) i] = v;
        }

        if (moved)
            envelope.updateFromParameters();
    }

private:
    std::array<float, ADSR_Generator::numParameters> seen {};
};
