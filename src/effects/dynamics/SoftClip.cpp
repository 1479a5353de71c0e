/*
 * Bends each sample through a cubic, in place; without the clamp, x just under 1 would give 0.6667
 * / 0.666 = 1.001.
 */
#include "effects/dynamics/SoftClip.h"

#include <algorithm>

void softClip (float* samples, int n) noexcept
{
    constexpr float knee = 0.666f; // not 2/3: the curve's gain at small levels is 1 / 0.666

    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];

        if (x >= 1.0f)
            samples[i] = 1.0f;
        else if (x <= -1.0f)
            samples[i] = -1.0f;
        else
            samples[i] = std::clamp ((x - x * x * x / 3.0f) / knee, -1.0f, 1.0f);
    }
}
