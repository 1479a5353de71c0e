// Modulation of a parameter around a fixed base value: while modulated, the
// control value that the host and views see is the base, and the value object
// carries base plus a ramped offset.
//
// Threads: the modulating effect and the block loop run on the audio thread;
// edits from other threads write only the atomic base, and a stop from the
// state code (any thread) leaves a request that the next block applies.
#include "core/MidiParam.h"

#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
constexpr float modulationRampSeconds = 0.05f;
constexpr double defaultSampleRate = 44100.0; // the shared data's own default
constexpr float smallestModulation = 0.0001f; // below this the input counts as none
} // namespace

int MidiParam::getModulationRampLength() const noexcept
{
    const auto rate = sharedData != nullptr ? sharedData->sampleRate.load() : defaultSampleRate;
    return rate > 0.0 && std::isfinite (rate) ? (int) std::floor (rate * modulationRampSeconds) : 0;
}

void MidiParam::applyModulation()
{
    if (valueObject == nullptr || ! isModulated())
        return;

    // storePlainFromNormalised clamps the sum into 0..1.
    storePlainFromNormalised (modulationBase.load() + modulationRamp.current, 0.0);
}

void MidiParam::setModulatedValue (float x)
{
    if (! (x >= smallestModulation)) // NaN counts as none as well
        x = 0.0f;

    // A stop asked for before this input is over: the modulation goes on.
    modulationStopRequest.store (noModulationStop);
    modulationReleasing = false;
    const auto offset = x * modulationDepth.load (std::memory_order_relaxed);

    if (! isModulated())
    {
        // The base is the position before inversion, so getValue is unchanged.
        modulationBase.store (getNormalisedValue());
        modulationRamp.current = modulationRamp.target = offset;
        modulationRamp.samplesLeft = 0;
    }
    else
    {
        modulationRamp.reset (getModulationRampLength());
        modulationRamp.setTarget (offset);
    }

    applyModulation();
    postChangeMessage();
}

void MidiParam::takeModulationStopRequest() noexcept
{
    if (modulationStopRequest.load (std::memory_order_relaxed) == noModulationStop)
        return;

    switch (modulationStopRequest.exchange (noModulationStop))
    {
        case modulationStopWithFade:
            // The fade takes 50 ms from where the offset stands, without a jump.
            modulationReleasing = true;
            modulationRamp.length = getModulationRampLength();
            modulationRamp.setTarget (0.0f);
            break;

        case modulationStopAtOnce:
            modulationReleasing = true;
            modulationRamp.current = modulationRamp.target = 0.0f;
            modulationRamp.samplesLeft = 0;
            break;

        default:
            break;
    }
}

void MidiParam::advanceModulation (int numSamples)
{
    takeModulationStopRequest();

    if (! isModulated() && ! modulationRamp.isRunning())
        return;

    modulationRamp.skip (numSamples);
    applyModulation();

    if (modulationReleasing && ! modulationRamp.isRunning())
        modulationBase.store (notModulated);
}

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

    // The request goes first: a block that sees the modulation ended also sees it.
    modulationStopRequest.store (fadeOut ? modulationStopWithFade : modulationStopAtOnce);

    if (! fadeOut)
        modulationBase.store (notModulated);

    postChangeMessage();
}

void MidiParam::clearModulation()
{
    stopModulation (false);
    modulationDepth.store (0.0f);
    postChangeMessage();
}
