// A value that moves linearly toward its target over a set number of samples.
// Plain members, touched by one thread at a time (normally the audio thread).
#pragma once

struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    int samplesLeft = 0;
    float step = 0.0f;
    int length = 0;

    // Sets the ramp length and lands on the target at once.
    void reset (int newLength) noexcept
    {
        length = newLength;
        current = target;
        samplesLeft = 0;
    }

    void setTarget (float newTarget) noexcept
    {
        if (newTarget == target)
            return;

        if (length <= 0)
        {
            current = target = newTarget;
            samplesLeft = 0;
            return;
        }

        target = newTarget;
        samplesLeft = length;
        step = (target - current) / (float) samplesLeft;
    }

    void skip (int numSamples) noexcept
    {
        if (numSamples >= samplesLeft)
        {
            current = target;
            samplesLeft = 0;
            return;
        }

        current += step * (float) numSamples;
        samplesLeft -= numSamples;
    }

    // The value offset samples on from here, while the ramp runs (offset <=
    // samplesLeft), counted back from the target: the same however the
    // samples before it were split into skips.
    float valueAt (int offset) const noexcept { return target - step * (float) (samplesLeft - offset); }

    bool isRunning() const noexcept { return samplesLeft > 0; }
};
