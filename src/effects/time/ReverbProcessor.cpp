/*
 * Mixes the input with a wet copy that has passed the filter, the room and the pre-delay ring, in
 * that order. Preparing sizes the buffers and marks the room's settings as not yet sent, so the
 * next block passes the knob values on before it renders. Each block works on its own stereo copy,
 * which leaves the caller's buffer as the dry signal until the final mix. A result that is not
 * finite is silenced, and the filter, room and ring are cleared for the next block.
 */
#include "effects/time/ReverbProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "effects/time/RingBufferOps.h"

#include <cmath>

namespace
{
// Saving and loading share this name; changing it would make loading skip the filter in states
// already saved.
const juce::Identifier reverbFilterChild ("filter");

bool reverbBlockIsFinite (const juce::AudioBuffer<float>& b, int n) noexcept
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        const float* s = b.getReadPointer (ch);

        for (int i = 0; i < n; ++i)
            if (! std::isfinite (s[i]))
                return false;
    }

    return true;
}
} // namespace

ReverbProcessor::ReverbProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    // Start values only: they are not sent to the room, and the first hand-over overwrites all
    // six.
    roomSettings.roomSize = 0.5f;
    roomSettings.damping = 0.5f;
    roomSettings.wetLevel = 0.33f;
    roomSettings.dryLevel = 0.4f;
    roomSettings.width = 1.0f;
    roomSettings.freezeMode = 0.0f;

    room = std::make_unique<juce::Reverb>();
    typeCode = reverbTypeCode;
    enabledParam.setPlainValue (0.0f);

    // Parameters are added in the order of ParameterIndex, because getParameterById is called with
    // those values. A new one needs its enum entry at the same place.
    EffectFrame::addPlainProxy (*this, mixParam);

    EffectFrame::ParameterSetup preDelay;
    preDelay.units = "ms";
    preDelay.end = 200.0f;
    preDelay.useSkewCentre = true;
    preDelay.skewCentre = 15.0f;
    auto* pd = EffectFrame::addOwnParameter (*this, "PreDelay", preDelay);
    pd->setDefaultValue (0.2f, true);

    EffectFrame::ParameterSetup percent;
    percent.units = "%";
    percent.end = 100.0f;

    for (auto* name : { "Size", "Damping", "Width" })
        EffectFrame::addOwnParameter (*this, name, percent);

    EffectFrame::addOwnParameter (*this, "Freeze", EffectFrame::ParameterSetup());

    filter.autoLoadDefaultPreset = false;
    registerParameters();
}

ReverbProcessor::~ReverbProcessor()
{
    // Done here because the filter, which the state hooks below use, is destroyed before the base
    // class destructor runs.
    stopLoadSaveThread();
}

void ReverbProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    EffectFrame::forwardPlayHead (*this, newPlayHead, { &filter });
}

void ReverbProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    preparedRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const int block = juce::jmax (1, maximumBlockSize);

    filter.prepareToPlay (preparedRate, block);
    // The room's lines follow the rate: without this a 96 kHz room is half its size.
    room->setSampleRate (preparedRate);
    room->reset();

    // At 44100 Hz the ring holds 22050 samples, while the longest pre-delay of 200 ms needs 8820.
    // The minimum of 1 keeps the modulo valid.
    const int ringLength = juce::jmax (1, (int) (preparedRate * ringSeconds));

    if (preDelayRing.getNumSamples() != ringLength)
        preDelayRing.setSize (2, ringLength);

    preDelayRing.clear();
    preDelayWrite = 0;

    workBuffer.setSize (2, block, false, false, true);
    workBuffer.clear();

    // The knob values are clamped to 0..1, so -1 can never match and the next block must hand its
    // settings over.
    handedOver.fill (-1.0f);
}

void ReverbProcessor::handOverRoomSettings() noexcept
{
    const std::array<float, 4> shown {
        juce::jlimit (0.0f, 1.0f, getParameterById (sizeIndex)->getPlainValue() / 100.0f),
        juce::jlimit (0.0f, 1.0f, getParameterById (dampingIndex)->getPlainValue() / 100.0f),
        juce::jlimit (0.0f, 1.0f, getParameterById (widthIndex)->getPlainValue() / 100.0f),
        juce::jlimit (0.0f, 1.0f, getParameterById (freezeIndex)->getPlainValue()),
    };

    // Exact comparison works because an unmoved knob yields the same floats again.
    if (shown == handedOver)
        return;

    handedOver = shown;
    roomSettings.roomSize = shown[0];
    roomSettings.damping = shown[1];
    roomSettings.width = shown[2];
    roomSettings.freezeMode = shown[3];
    // The room returns wet signal only. Process adds the dry part itself, and a dry share here
    // would be held back by the pre-delay too.
    roomSettings.wetLevel = 1.0f;
    roomSettings.dryLevel = 0.0f;
    room->setParameters (roomSettings);
}

void ReverbProcessor::runPreDelay (juce::AudioBuffer<float>& work, int n) noexcept
{
    const int ringLength = preDelayRing.getNumSamples();

    if (ringLength <= 0)
        return;

    const float delay = juce::jlimit (0.0f, (float) (ringLength - 1),
                                      (float) (preparedRate / 1000.0 * getParameterById (preDelayIndex)->getPlainValue()));
    // A piece may not overwrite the older samples it still has to read: at most
    // the ring's length less the delay. Shorter blocks go through in one piece.
    const int longestPiece = juce::jmax (1, ringLength - (int) std::ceil (delay));

    for (int start = 0; start < n;)
    {
        const int piece = juce::jmin (longestPiece, n - start);
        // The view refers to the work buffer's own samples, so the delayed signal replaces the
        // input in place.
        float* channels[2] = { work.getWritePointer (0, start), work.getWritePointer (1, start) };
        juce::AudioBuffer<float> view (channels, 2, piece);

        // Writing comes before reading, so a delay of 0 returns the samples just written.
        copyToRingWithRamp (preDelayRing, preDelayWrite, view, 1.0f, 1.0f);
        // Adding the ring's length keeps the index from going negative, and the cast drops the
        // fraction. At 44100 Hz, 15 ms is 661.5 samples: from write position 100 the read starts
        // at 21488 of 22050.
        const int read = ((int) ((float) preDelayWrite - delay + (float) ringLength)) % ringLength;
        copyFromRingWithRamp (view, preDelayRing, read, 1.0f, 1.0f);

        preDelayWrite = (preDelayWrite + piece) % ringLength;
        start += piece;
    }
}

void ReverbProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    if (n <= 0 || channels <= 0)
        return;

    handOverRoomSettings();

    // Keeps its storage: only a block longer than any before allocates.
    workBuffer.setSize (2, n, false, false, true);
    workBuffer.copyFrom (0, 0, buffer, 0, 0, n);
    // A mono input feeds both sides of the room. Channels past the second get the dry gain but no
    // wet signal.
    workBuffer.copyFrom (1, 0, buffer, juce::jmin (1, channels - 1), 0, n);

    filter.processBlock (workBuffer, midi);
    room->processStereo (workBuffer.getWritePointer (0), workBuffer.getWritePointer (1), n);
    runPreDelay (workBuffer, n);

    buffer.applyGain (0, n, dryGain);

    for (int ch = 0; ch < juce::jmin (2, channels); ++ch)
        buffer.addFrom (ch, 0, workBuffer, ch, 0, n, wetGain);

    // A NaN would ring in the room's lines and the pre-delay for ever.
    if (! reverbBlockIsFinite (buffer, n))
    {
        buffer.clear (0, n);
        reset();
    }
}

// The write position and the hand-over record stay as they are: a cleared ring is silent from any
// position, and juce::Reverb::reset empties the lines without changing the parameters.
void ReverbProcessor::reset()
{
    room->reset();
    preDelayRing.clear();
    workBuffer.clear();
    filter.reset();
}

void ReverbProcessor::saveExtraState (juce::ValueTree& stateTree)
{
    // A ValueTree refers to shared data, so filling the child also fills stateTree. The null
    // argument means no undo manager records it.
    auto child = stateTree.getOrCreateChildWithName (reverbFilterChild, nullptr);
    filter.saveStateInto (child);
}

void ReverbProcessor::loadExtraState (juce::ValueTree stateTree)
{
    // An older state without it leaves the filter as it is.
    auto child = stateTree.getChildWithName (reverbFilterChild);

    if (child.isValid())
        filter.loadStateFrom (child);
}
