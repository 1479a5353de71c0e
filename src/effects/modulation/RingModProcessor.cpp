/*
 * Multiplies the input by an oscillator and sends the product through a flanger, a chorus and a
 * filter, each run only while enabled. process works in wetBuffer and copies it back at the end,
 * feeding a thinned sum of wet signal and carrier to the scope on the way. The member effects are
 * controlled through proxies that the constructor adds to this processor's own parameters. Their
 * states are saved with this one's and load on their own threads, so the widening of ranges that
 * follows a load waits until the flanger and chorus are done.
 */
#include "effects/modulation/RingModProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "core/MessageThreadJob.h"
#include "effects/modulation/ModulatedDelayLine.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
constexpr float ringModShortestMeasures = 1.0f / 256.0f, ringModLongestMeasures = 2.0f;
constexpr int ringModStraightQuantisation = 3;
constexpr float ringModOvertoneDepth = 8.0f;

// 1/256 .. 2 measures with 0.25 in the middle of the control.
juce::NormalisableRange<float> ringModMeasuresRange()
{
    // 0.12328767 is where 0.25 lies in the range: (0.25 - 1/256) / (2 - 1/256). Raised to this
    // skew, about 0.331, it gives 0.5.
    const auto skew = (float) (std::log (0.5) / std::log (0.12328767));
    return { ringModShortestMeasures, ringModLongestMeasures, 0.0f, skew };
}

// After a load the "F" controls span the whole range of their value mode again.
void ringModWidenToFullRange (MidiParam& p)
{
    if (auto* value = p.getValueObject())
    {
        const auto full = value->getRange();
        p.setCurrentRange (full.start, full.end);
    }
}
} // namespace

RingModProcessor::RingModProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = ringModTypeCode;
    carrierBuffer.setSize (2, 1000);
    carrierBuffer.clear();
    wetBuffer.setSize (2, 1000);
    wetBuffer.clear();

    carrier.setUpAsOscillator();
    carrier.generator.setWaveType (WaveGenerator::sine);
    carrier.generator.setStereo (true);

    auto* carrierFreq = carrier.getParameterById (WaveGenProcessor::freqIndex);
    carrierFreq->setModeRange (ParameterValueObject::tempoMode, ringModMeasuresRange(), false);
    carrierFreq->setBeatQuantisation (ringModStraightQuantisation);
    carrier.generator.setOvertoneDepth (ringModOvertoneDepth);

    EffectFrame::addPlainProxy (*this, enabledParam);
    EffectFrame::addPlainProxy (*this, mixParam);

    for (int i : { (int) WaveGenProcessor::freqIndex, (int) WaveGenProcessor::warpIndex, (int) WaveGenProcessor::phaseIndex,
                   (int) WaveGenProcessor::toneIndex, (int) WaveGenProcessor::toneDepthIndex })
        EffectFrame::addPlainProxy (*this, *carrier.getParameterById (i));

    // Returns the new proxy so that it can be adjusted further, as "Flanger F" is with its beat
    // quantisation.
    const auto named = [this] (const char* name, MidiParam& source)
    {
        auto* p = EffectFrame::addNamedProxy (*this, name, source);
        p->setName (name);
        return p;
    };

    named ("Flanger Enable", flanger.enabledParam);
    named ("Flanger Mix", *flanger.getParameterById (FlangerProcessor::mixIndex));
    named ("Flanger F", *flanger.getParameterById (FlangerProcessor::freqIndex))->setBeatQuantisation (ringModStraightQuantisation);
    named ("Flanger Feedback", *flanger.getParameterById (FlangerProcessor::feedbackIndex));
    named ("Chorus Enable", chorus.enabledParam);
    named ("Chorus Mix", *chorus.getParameterById (ChorusProcessor::mixIndex));
    named ("Chorus F", *chorus.getParameterById (ChorusProcessor::freqIndex));
    named ("Chorus Depth", *chorus.getParameterById (ChorusProcessor::depthIndex));
    named ("Filter Enable", filter.enabledParam);
    named ("Filter Mix", *filter.getParameterById (AutoFilterProcessor::mixIndex));
    named ("Filter F", *filter.getParameterById (AutoFilterProcessor::freqIndex));
    named ("Filter Res", *filter.getParameterById (AutoFilterProcessor::resIndex));

    // Starting values are set on the members' own parameters. Flanger depth and spread and chorus
    // stereo have no proxy above, so this is the place to change them.
    flanger.getParameterById (FlangerProcessor::mixIndex)->setNormalisedValue (1.0f, true, 0.0);
    flanger.getParameterById (FlangerProcessor::feedbackIndex)->setNormalisedValue (0.2f, true, 0.0);
    flanger.getParameterById (FlangerProcessor::depthIndex)->setNormalisedValue (0.03f, true, 0.0);
    flanger.getParameterById (FlangerProcessor::spreadIndex)->setPlainValue (1.0f);
    filter.getParameterById (AutoFilterProcessor::mixIndex)->setNormalisedValue (1.0f, true, 0.0);
    filter.getParameterById (AutoFilterProcessor::resIndex)->setPlainValue (1.2f);
    chorus.getParameterById (ChorusProcessor::stereoIndex)->setPlainValue (1.0f);
    chorus.getParameterById (ChorusProcessor::depthIndex)->setNormalisedValue (0.66f, false, 0.0);

    for (InternalPlugin* member : { (InternalPlugin*) &flanger, (InternalPlugin*) &chorus, (InternalPlugin*) &filter })
    {
        member->autoLoadDefaultPreset = false;
        // With all three off, runMember passes over them and a new instance gives the bare product
        // of input and carrier.
        member->enabledParam.setPlainValue (0.0f);
    }

    scopeFifo.setSize (scopeFifoSize);
    registerParameters();
}

RingModProcessor::~RingModProcessor()
{
    // The load-save thread can reach the members through the extra-state methods, so it is stopped
    // here, before they are destroyed.
    stopLoadSaveThread();
}

void RingModProcessor::parameterValueChanged (int index, float normalisedValue)
{
    InternalPlugin::parameterValueChanged (index, normalisedValue);
    sendChangeMessage();
}

void RingModProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    EffectFrame::forwardPlayHead (*this, newPlayHead, { &carrier, &filter, &flanger, &chorus });
}

void RingModProcessor::reset()
{
    // The carrier never hears the input: it keeps its phase, as a twin without the bad block would.
    flanger.reset();
    chorus.reset();
    filter.reset();
    carrierBuffer.clear();
    wetBuffer.clear();
    scopePhase = 0;
}

void RingModProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    filter.prepareToPlay (sampleRate, maximumBlockSize);

    // Sized to the largest block expected, so that process can move between shorter blocks within
    // this storage.
    for (auto* b : { &carrierBuffer, &wetBuffer })
        if (b->getNumChannels() != 2 || b->getNumSamples() != maximumBlockSize)
            b->setSize (2, juce::jmax (1, maximumBlockSize), true, true, true);

    carrier.prepareToPlay (sampleRate, maximumBlockSize);
    flanger.prepareToPlay (sampleRate, maximumBlockSize);
    chorus.prepareToPlay (sampleRate, maximumBlockSize);
}

void RingModProcessor::runMember (InternalPlugin& member, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    // Read once per block. A disabled member is not run at all, so the block passes unchanged and
    // the member's processing stands still meanwhile.
    if (member.enabledParam.getPlainValue() == 0.0f)
        return;

    member.processBlock (block, midi);
    member.applyDryWetMix (block);
}

void RingModProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    if (n == 0)
        return;

    // At least 1 even for a buffer with no channels, hence the second test in the loops below.
    // Channels past the second are left as they came in.
    const int channels = juce::jlimit (1, 2, buffer.getNumChannels());

    if (carrierBuffer.getNumSamples() != n)
    {
        // Nothing in them outlives a block: kept contents would make the
        // framework reallocate whenever a block grows, even within the
        // prepared size.
        carrierBuffer.setSize (2, n, false, true, true);
        wetBuffer.setSize (2, n, false, true, true);
    }

    carrier.processBlock (carrierBuffer, midi);

    // Each wet sample is input times carrier: 0.5 and -0.8 give -0.4. With a mono input only the
    // left channel is written, though the members still get both channels of wetBuffer.
    for (int ch = 0; ch < channels && ch < buffer.getNumChannels(); ++ch)
    {
        wetBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
        juce::FloatVectorOperations::multiply (wetBuffer.getWritePointer (ch), carrierBuffer.getReadPointer (ch), n);
    }

    runMember (flanger, wetBuffer, midi);
    runMember (chorus, wetBuffer, midi);
    runMember (filter, wetBuffer, midi);

    // A NaN or infinity left in the work buffers (a mono block keeps the right
    // channel) would run through the members again, and would reach the scope.
    if (! ModulatedDelay::isFinite (wetBuffer, n))
    {
        // Copied out before the reset, which clears wetBuffer; the other way round the output
        // would be silence. The early return also skips the scope for this block.
        for (int ch = 0; ch < channels && ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, wetBuffer, ch, 0, n);

        reset();
        return;
    }

    const auto* wet = wetBuffer.getReadPointer (0);
    const auto* carried = carrierBuffer.getReadPointer (0);

    // The scope sees the left channel only. A block shorter than scopePhase makes the count zero
    // or less, and nothing is written.
    for (int j = 0; j < (n - scopePhase) / scopeDecimation; ++j)
    {
        const int i = scopePhase % scopeDecimation + scopeDecimation * j;
        const float value = wet[i] + carried[i];
        scopeFifo.write (&value, 1);
    }

    scopePhase = (scopePhase + n) % scopeDecimation;

    for (int ch = 0; ch < channels && ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, wetBuffer, ch, 0, n);
}

void RingModProcessor::saveExtraState (juce::ValueTree& stateTree)
{
    carrier.saveStateInto (stateTree);
    flanger.saveStateInto (stateTree);
    chorus.saveStateInto (stateTree);
    filter.saveStateInto (stateTree);
}

void RingModProcessor::loadExtraState (juce::ValueTree stateTree)
{
    carrier.loadStateFrom (stateTree);
    flanger.loadStateFrom (stateTree);
    chorus.loadStateFrom (stateTree);
    filter.loadStateFrom (stateTree);

    // The members load on their own threads and would narrow the ranges again:
    // they are widened once both have finished.
    widenRangesPending = true;
    // The flag goes up before the job is handed over, since widenRangesWhenLoaded returns at once
    // without it. After two loads in a row, whichever call gets through first clears it and the
    // other finds nothing to do.
    MessageThreadJob::run ([this] { widenRangesWhenLoaded(); });
}

void RingModProcessor::widenRangesWhenLoaded()
{
    if (! widenRangesPending)
        return;

    // A member still loading is looked at again shortly.
    if (flanger.isLoadingState() || chorus.isLoadingState())
    {
        // Only the flanger and the chorus hold this up, as only their "F" ranges are widened
        // below; the filter may still be loading.
        widenTimer.startTimer (20);
        return;
    }

    // A started timer repeats until stopped, so it ends here along with the flag.
    widenTimer.stopTimer();
    widenRangesPending = false;
    ringModWidenToFullRange (*getParameterById (flangerFreqIndex));
    ringModWidenToFullRange (*getParameterById (chorusFreqIndex));
    // Listeners hear of it once, after both ranges are back to full.
    sendChangeMessage();
}
