/*
 * Applies one gain to all channels, ramping each block from the previous block's gain to the
 * parameter's current value.
 */
#include "effects/dynamics/GainProcessor.h"

#include "core/InternalPluginSupport.h"
#include "effects/dynamics/EffectFrame.h"

GainProcessor::GainProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = gainTypeCode;
    gain = EffectFrame::addOwnParameter (*this, "Gain", EffectFrame::decibelSetup (silenceDb, 24.0f));
    registerParameters();
}

GainProcessor::~GainProcessor() = default;

void GainProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Without a value object the gain is 0 dB, so the signal passes at unity.
    const float db = gain->getValueObject() != nullptr ? gain->getPlainValue() : 0.0f;
    const float target = db > silenceDb ? juce::Decibels::decibelsToGain (db, silenceDb) : 0.0f;
    const int n = buffer.getNumSamples();

    if (! buffer.hasBeenCleared())
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            applyLinearGain (buffer, ch, n, lastGain, target);

    // Updated even when a cleared buffer skipped the ramp, so the next block starts from here.
    lastGain = target;
}
