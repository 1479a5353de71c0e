#include "effects/modulation/GaterProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "plugin/MySharedData.h"

#include <cmath>

GaterProcessor::GaterProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = gaterTypeCode;
    mixParam.setNormalisedValue (1.0f, false, 0.0);

    EffectFrame::addPlainProxy (*this, envelope.getParameter (ADSR_Generator::attackIndex));
    EffectFrame::addPlainProxy (*this, envelope.getParameter (ADSR_Generator::releaseIndex));

    // A hit goes from the attack straight to the sustain.
    envelope.setUseDecay (false);
    registerParameters();
}

GaterProcessor::~GaterProcessor()
{
    stopLoadSaveThread();
}

int GaterProcessor::stepOf (double ppq) noexcept
{
    if (ppq >= 0.0)
        return (int) (ppq * 4.0) % ChanceSequence::numSteps;

    // Pre-roll counts down -1..-16, never 0: truncating would make the last
    // sixteenth before the bar step 0, firing the downbeat's step early and
    // leaving the downbeat itself without a decision.
    const auto sixteenths = (juce::int64) std::floor (ppq * 4.0);
    return -1 - (int) ((-sixteenths - 1) % ChanceSequence::numSteps);
}

void GaterProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    envelope.prepare ((int) sampleRate);
    node.prepare (maximumBlockSize);
    envelopeParameters.forget();
    chance.restart();
}

void GaterProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    mixParam.setNormalisedValue (1.0f, true, 0.0);
    envelopeParameters.follow (envelope);

    if (resetRequested.exchange (false))
    {
        envelope.release (false); // no change message from here
        previousPpq = 0.0f;
        chance.restart();

        for (auto& ramp : node.gainRamps)
            ramp.reset (ramp.length);
    }

    const auto ppq = sharedData->playHead.getStoredPosition().getPpqPosition().orFallback (0.0);
    const int step = stepOf (ppq);

    // Compared once per block: a block covering several steps decides once.
    if (step != stepOf ((double) previousPpq))
    {
        // A pre-roll step draws as any step does, and misses.
        if (chance.shouldTrigger (step >= 0 ? step : -1))
            envelope.startAttack (true);
        else
            envelope.release (true);
    }

    previousPpq = (float) ppq;

    const float e = envelope.advance (buffer.getNumSamples());
    node.volume.setNormalisedValue (e, true, 0.0);
    node.updateGains();
    node.applyGainTo (buffer);
}

void GaterProcessor::reset()
{
    resetRequested = true;
}

void GaterProcessor::saveExtraState (juce::ValueTree& stateTree)
{
    chance.writeState (stateTree);
}

void GaterProcessor::loadExtraState (juce::ValueTree stateTree)
{
    chance.readState (stateTree);
}
