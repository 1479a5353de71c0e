#include "effects/modulation/EnvFollowerProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "plugin/MySharedData.h"

#include <cmath>

EnvFollowerProcessor::EnvFollowerProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    // Its own code stays the frame's -1: the factory makes it by 1.
    enabledParam.setPlainValue (0.0f);

    auto* mode = new MidiParam ("Mode", MidiParam::Range (0.0f, 1.0f));
    parameters.add (mode);
    mode->setCurrentRange (0.0f, 1.0f);
    mode->buttonMode = 1;
    mode->setUnits ({});

    auto* threshold = new MidiParam ("Threshold", MidiParam::Range (0.0f, 1.0f));
    parameters.add (threshold);
    threshold->setUnits ("dB");
    threshold->getValueObject()->setRange (-100.0f, -6.0f);
    threshold->setCurrentRange (-100.0f, -6.0f);
    threshold->setSkewForCentre (-40.0f);
    threshold->setPlainValue (-40.0f);

    const int sources[] = { ADSR_Generator::attackIndex, ADSR_Generator::decayIndex, ADSR_Generator::sustainIndex,
                            ADSR_Generator::releaseIndex, ADSR_Generator::attackSlopeIndex,
                            ADSR_Generator::releaseSlopeIndex };

    for (const int source : sources)
        EffectFrame::addPlainProxy (*this, generator.getParameter (source));

    generator.setSustainPercent();
    generator.setUseDecay (true);
    registerParameters();
}

EnvFollowerProcessor::~EnvFollowerProcessor() = default;

void EnvFollowerProcessor::prepare (double sampleRate, int)
{
    generator.prepare ((int) sampleRate);
    envelopeParameters.forget();
}

void EnvFollowerProcessor::reset()
{
    generator.release (false); // no change message from the audio thread
    levelLeft.store (0.0f, std::memory_order_relaxed);
    levelRight.store (0.0f, std::memory_order_relaxed);
    envelopeLeft.store (0.0f, std::memory_order_relaxed);
    envelopeRight.store (0.0f, std::memory_order_relaxed);
}

void EnvFollowerProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    if (channels == 0 || n == 0)
        return;

    envelopeParameters.follow (generator);

    const float left = buffer.getRMSLevel (0, 0, n);
    // A one-channel block is measured by its own channel alone.
    const float right = channels > 1 ? buffer.getRMSLevel (1, 0, n) : left;

    if (! std::isfinite (left) || ! std::isfinite (right))
    {
        reset();
        return;
    }

    levelLeft.store (left, std::memory_order_relaxed);
    levelRight.store (right, std::memory_order_relaxed);

    const float mean = 0.5f * left + 0.5f * right;
    const float level = mean <= 0.0f ? silenceDb : juce::jmax (20.0f * std::log10 (mean), silenceDb);
    const auto* thresholdParam = getParameterById (thresholdIndex);
    const float threshold = thresholdParam != nullptr && thresholdParam->getValueObject() != nullptr
                                ? thresholdParam->getPlainValue()
                                : 0.0f;

    if (level > threshold)
    {
        const bool holding = generator.isActive() && generator.getState() != ADSR_Generator::releaseState;

        if (! holding)
            generator.startAttack (true);
    }
    else if (level < threshold && generator.isActive() && generator.getState() != ADSR_Generator::releaseState)
    {
        generator.release (true);
    }

    const float envelope = generator.advance (n);
    envelopeLeft.store (envelope, std::memory_order_relaxed);
    envelopeRight.store (envelope, std::memory_order_relaxed);

    levelFifo.write (&level, 1);
    envelopeFifo.write (&envelope, 1);
}

void EnvFollowerProcessor::parameterValueChanged (int index, float normalisedValue)
{
    if (sharedData->sampleRate.load() == 0.0)
        return;

    InternalPlugin::parameterValueChanged (index, normalisedValue);
    sendChangeMessage();
}
