/*
 * Sets up ranges, rings and work buffers for effects built on a swept delay. SweptLines holds what
 * passes between blocks: prepareLines sizes the buffers and rings, clearLines empties the rings
 * together with the positions, and clearBlockState resets the positions alone. prepareLines leaves
 * the positions as they are.
 */
#include "effects/modulation/ModulatedDelaySetup.h"

#include "plugin/MySharedData.h"

#include <cmath>

namespace ModulatedDelaySetup
{
namespace
{
constexpr int modulatedDelayMeasuresQuantisation = 5; // tempo mode, units "meas"
constexpr float modulatedDelayLowestHz = 0.1f, modulatedDelayHighestHz = 10.0f;
} // namespace

void setPlainRange (MidiParam& p, const juce::String& units, float start, float end, float value)
{
    p.setUnits (units);
    p.setRange (start, end);
    p.setCurrentRange (start, end);
    p.setPlainValue (value);
}

void setTempoSyncedRate (MidiParam& p, float start, float end, float skewCentre, float value)
{
    // The plain mode's ranges first: the setters act on the active mode.
    p.setUnits ("Hz");
    p.setRange (modulatedDelayLowestHz, modulatedDelayHighestHz);
    p.setCurrentRange (modulatedDelayLowestHz, modulatedDelayHighestHz);

    // The skew solves x^skew = 0.5 for the place x of the centre in the range: a centre of 1 in 0
    // to 4 lies at 0.25 and gives 0.5. A centre on or beyond an end gives a linear range and keeps
    // log away from 0.
    const float skew = skewCentre > start && skewCentre < end
                           ? (float) (std::log (0.5) / std::log ((double) (skewCentre - start) / (double) (end - start)))
                           : 1.0f;
    p.setModeRange (ParameterValueObject::tempoMode, { start, end, 0.0f, skew }, false);
    // Switches to measures, so value is taken in measures and has to be set after it.
    p.setBeatQuantisation (modulatedDelayMeasuresQuantisation);
    p.setPlainValue (value);
}

void growWork (juce::AudioBuffer<float>& buffer, int n)
{
    // Growing neither keeps the old samples nor zeroes the new ones, so the caller has to fill the
    // block.
    if (buffer.getNumSamples() < n)
        buffer.setSize (2, n, false, false, true);
}

void clearWork (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (c), buffer.getNumSamples());
}

void loadMemberStateNow (InternalPlugin& member, const juce::ValueTree& parentState)
{
    auto child = parentState.getChildWithName (member.getStateIdentifier());

    if (! child.isValid())
        return;

    member.loadExtraState (child);
}
int boundedSamplesPerBar (const MySharedData& shared, double sampleRate) noexcept
{
    return juce::jmin (shared.getSamplesPerBar(), (int) (longestBarSeconds * sampleRate));
}

void prepareRings (ModulatedDelay::Ring& delayRing, ModulatedDelay::Ring& feedbackRing, double sampleRate,
                   int block, int feedbackDivision)
{
    const int twoSeconds = (int) (2.0 * sampleRate);
    const int longestBar = (int) (longestBarSeconds * sampleRate);
    // Room first, so the lengths set below stay within it. At 48000 Hz that is 2880000 samples for
    // the delay ring and, with a division of 4, 720000 for the feedback ring.
    delayRing.reserve (juce::jmax (twoSeconds, longestBar));
    feedbackRing.reserve (juce::jmax (block, longestBar / feedbackDivision));
    delayRing.setLength (twoSeconds);
    feedbackRing.setLength (block);
    // setLength keeps samples the ring already held, so preparing a second time needs this.
    delayRing.clear();
    feedbackRing.clear();
}

SweptLines::SweptLines() noexcept
{
    clearWork (workBuffer);
    clearWork (speedBuffer);
}

void SweptLines::clearBlockState() noexcept
{
    previousDepth = 0.0;
    previousLfo = {};
    writePosition = 0.0f;
    previousFeedback = 0.0;
    feedbackPosition = 0;
    displayPhase = 0;
}

void SweptLines::clearLines() noexcept
{
    delayRing.clear();
    feedbackRing.clear();
    clearWork (workBuffer);
    clearBlockState();
}

void SweptLines::prepareLines (double sampleRate, int blockSize, int feedbackDivision)
{
    const int block = juce::jmax (1, blockSize);
    workBuffer.setSize (2, block);
    speedBuffer.setSize (2, block);
    clearWork (workBuffer);
    prepareRings (delayRing, feedbackRing, sampleRate, block, feedbackDivision);
}
} // namespace ModulatedDelaySetup
