// Modulation of a parameter around a fixed base value: while modulated, the
// control value that the host and views see is the base, and the value object
// carries base plus a ramped offset.
//
// Threads: the modulating effect and the block loop run on the audio thread;
// edits from other threads write only the atomic base.
#include "core/MidiParam.h"

void MidiParam::setModulationBase (float newBase) noexcept
{
    if (isModulated())
        modulationBase.store (newBase);
}

void MidiParam::stopModulation (bool fadeOut)
{
    if (! isModulated())
        return;

    if (valueObject != nullptr)
        storePlainFromNormalised (modulationBase.load(), 0.0);

    modulationReleasing = true;

    if (fadeOut)
    {
        modulationRamp.setTarget (0.0f);
    }
    else
    {
        modulationBase.store (notModulated);
        modulationRamp.current = modulationRamp.target = 0.0f;
        modulationRamp.samplesLeft = 0;
    }

    postChangeMessage();
}

void MidiParam::clearModulation()
{
    stopModulation (false);
    modulationDepth = 0.0f;
    postChangeMessage();
}
