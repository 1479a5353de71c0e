/*
 * Applies volume, pan and mute to audio as two smoothed side gains, and follows the levels for
 * metering. updateGains turns the parameters into ramp targets; the applyGain variants then
 * multiply audio and advance those same two ramps, so a stretch of audio should pass through one
 * variant once. Solo is stored with the other parameters but does not enter the gains here. The
 * working buffer is normally a view of separate storage, and growBuffer keeps the two in step
 * whenever a longer block arrives.
 */
#include "engine/AudioNode.h"

#include "core/BlockLevels.h"

#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
// Atomic, so nodes built on different threads still draw different numbers.
std::atomic<int> nextNodeId { 0 };

constexpr int yellowColorId = 10028;
constexpr int lightBlueColorId = 10029;

constexpr float rampSeconds = 0.01f;
constexpr float silenceDb = -100.0f; // at or below: gain 0

// Palette colours of the installed style sheet; an id it lacks gives opaque black.
juce::Colour paletteColour (int id)
{
    return MySharedData::findStyleSheetColour (id, juce::Colour (0xff000000));
}

// The threshold gives true zero instead of a tiny remainder: -20 dB gives 0.1, while -100 dB gives
// 0 rather than 0.00001. The volume range ends at -80 dB, so its lowest setting still passes a
// gain of 0.0001.
float gainFromDb (float db) noexcept
{
    return db > silenceDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

void setUpToggle (MidiParam& p, juce::Colour colour)
{
    p.setPlainValue (0.0f);
    p.setDefaultValue (0.0f, true);
    p.buttonMode = 1; // each non-zero MIDI message flips it
    p.getValueObject()->setColour (colour);
}
} // namespace

AudioNode::AudioNode()
    : sharedData (MySharedData::getInstance()),
      volume ("Volume", MidiParam::Range (-80.0f, 6.0f, 0.0f, 4.0f)),
      pan ("Pan", MidiParam::Range (-100.0f, 100.0f)),
      nodeId (nextNodeId++),
      mute ("Mute", MidiParam::Range (0.0f, 1.0f)),
      solo ("Solo", MidiParam::Range (0.0f, 1.0f))
{
    // The buffer owns no samples here and only points into storage, which is how
    // bufferIsStorageView later recognises it.
    buffer.setDataToReferTo (storage.getArrayOfWritePointers(), storage.getNumChannels(), storage.getNumSamples());
    buffer.clear();

    volume.setUnits ("dB");
    volume.setPlainValue (0.0f);
    volume.setDefaultValue (80.0f / 86.0f, true); // 0 dB as a linear proportion of -80..6

    pan.setUnits ("%");
    pan.setPlainValue (0.0f);
    pan.setDefaultValue (0.5f, true);

    solo.setName ("S");

    setUpToggle (mute, paletteColour (yellowColorId));
    setUpToggle (solo, paletteColour (lightBlueColorId));
}

AudioNode::~AudioNode() = default;

//==============================================================================
void AudioNode::saveState (juce::ValueTree& tree)
{
    for (auto* p : { &volume, &pan, &mute, &solo })
        p->saveState (tree);
}

void AudioNode::loadState (juce::ValueTree tree)
{
    for (auto* p : { &volume, &pan, &mute, &solo })
        p->loadState (tree);
}

void AudioNode::loadStateHeldBy (juce::ValueTree tree)
{
    // Loads just the parameters that have a child in the tree; the others keep their present
    // values.
    for (auto* p : { &volume, &pan, &mute, &solo })
        if (tree.getChildWithName (p->getIdentifier()).isValid())
            p->loadState (tree);
}

void AudioNode::prepare (int blockSize)
{
    // Only ever lengthens the buffer. Calling this before playback keeps the allocation out of the
    // audio callback.
    growBuffer (blockSize);
}

// Sets the exact length, shorter or longer, whereas prepare never shortens. A length below the
// host's block size lasts only until the next syncToHost, which grows the buffer again.
void AudioNode::setBlockLength (int numSamples)
{
    numSamples = juce::jmax (0, numSamples);

    if (numSamples <= buffer.getNumSamples())
        buffer.setSize (buffer.getNumChannels(), numSamples, true, true, true); // only moves the end mark
    else
        growBuffer (numSamples);
}

bool AudioNode::bufferIsStorageView() const noexcept
{
    // The channel count is tested first because reading pointer 0 needs a channel; a buffer
    // without channels counts as not being a view.
    return buffer.getNumChannels() > 0 && buffer.getNumChannels() <= storage.getNumChannels()
        && buffer.getReadPointer (0) == storage.getReadPointer (0);
}

void AudioNode::growBuffer (int numSamples)
{
    const int length = buffer.getNumSamples();

    if (length >= numSamples)
        return;

    // A subclass that sized the buffer itself keeps its own storage.
    if (! bufferIsStorageView())
    {
        buffer.setSize (buffer.getNumChannels(), numSamples, true, true, true);
        return;
    }

    const int channels = buffer.getNumChannels();
    // Read before the mark is dropped below, since it decides whether the whole buffer or just the
    // new part is cleared.
    const bool wasClear = buffer.hasBeenCleared();

    // Only a block beyond the prepared size gets here on the audio thread.
    if (storage.getNumSamples() < numSamples)
        storage.setSize (storage.getNumChannels(), numSamples, true, true, false);

    // Shrinking a view only moved its end mark, so the samples beyond it are
    // stale: the grown part reads as zeros, as a copy-keeping resize gives.
    // Re-pointing keeps the clear mark, which would make the clear below skip.
    buffer.setNotClear();
    // Must follow any resize of storage, which can move the samples and leave the old pointers
    // dangling.
    buffer.setDataToReferTo (storage.getArrayOfWritePointers(), channels, numSamples);

    // A view of 512 samples cut to 128 and grown to 256 gets samples 128 to 255 zeroed. A buffer
    // that was clear gets its mark back, which lets the gain and metering code skip it.
    if (wasClear)
        buffer.clear();
    else
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (c, length), numSamples - length);
}

void AudioNode::syncToHost()
{
    // The owner's prepare call has normally grown the buffer already.
    growBuffer (sharedData->blockSize);

    currentLength = buffer.getNumSamples();

    // At 48000 Hz the glide lasts 480 samples. It is recomputed on each sync, so a changed sample
    // rate takes effect without a separate call.
    const int rampLength = (int) std::floor ((float) (int) sharedData->sampleRate * rampSeconds);

    for (auto& ramp : gainRamps)
        ramp.length = rampLength;
}

//==============================================================================
void AudioNode::updateGains()
{
    syncToHost();

    // Both targets start at zero, so a muted node glides to silence through the ramps instead of
    // cutting off.
    std::array<float, 2> targets { 0.0f, 0.0f };

    if (mute.getPlainValue() == 0.0f)
    {
        const float factor = gainFactor.load();
        // Kept off 0 and 1 because both p and 1 - p are divisors below.
        const float p = juce::jlimit (0.01f, 0.99f, pan.getNormalisedValue());
        const float v = gainFromDb (volume.getPlainValue());
        // At the centre, p = 0.5, each side gets 3 - 6 = -3 dB. At p = 0.75 the left gets 3 - 12 =
        // -9 dB and the right 3 - 4 = -1 dB. At the left limit, 0.01, the right side falls to -297
        // dB, which gainFromDb turns into exact zero.
        targets[0] = v * gainFromDb (3.0f - 3.0f / (1.0f - p)) * factor;
        targets[1] = v * gainFromDb (3.0f - 3.0f / p) * factor;
    }

    for (size_t side = 0; side < 2; ++side)
        if (! juce::approximatelyEqual (targets[side], gainRamps[side].target))
            gainRamps[side].setTarget (targets[side]);
}

void AudioNode::applyRampsTo (juce::AudioBuffer<float>& target, int start, int numSamples)
{
    // Without a sample rate the audio passes unchanged and the ramps stay where they are.
    if (sharedData->sampleRate <= 0.0)
        return;

    const bool offline = offlineBlocks;

    for (int side = 0; side < 2; ++side)
    {
        auto& ramp = gainRamps[(size_t) side];
        // A mono target takes the left gain alone, and a cleared one has nothing to scale. The
        // ramps advance even then, so they stay in time with the audio.
        const bool applies = side < target.getNumChannels() && ! target.hasBeenCleared();

        if (applies && offline)
        {
            // Offline each sample of the glide takes its own value on the ramp,
            // and the rest the target: where the host's blocks begin or split
            // moves no sample's gain, so renders on other cycles match.
            const int gliding = juce::jmin (numSamples, ramp.samplesLeft);
            auto* data = target.getWritePointer (side, start);

            for (int i = 0; i < gliding; ++i)
                data[i] *= ramp.valueAt (i);

            // With 100 glide samples left in a block of 512, the loop handles those 100 and this
            // call the remaining 412.
            target.applyGain (side, start + gliding, numSamples - gliding, ramp.target);
            // Comes after the loop, which reads the ramp from its position at the start of the
            // block.
            ramp.skip (numSamples);
            continue;
        }

        // In real time, from the value before to the value after, linearly over the samples.
        const float before = ramp.current;
        // Moves the ramp first to learn the end value. A glide with 100 samples left in a block of
        // 512 is therefore spread over all 512.
        ramp.skip (numSamples);

        if (applies)
            target.applyGainRamp (side, start, numSamples, before, ramp.current);
    }
}

void AudioNode::applyGain()
{
    syncToHost();
    applyRampsTo (buffer, 0, currentLength);
}

// The range is cut to the current length: with 512 samples, a start of 500 and a count of 64
// process 12. Each call moves the ramps on, so consecutive ranges must come in playing order.
void AudioNode::applyGain (int start, int numSamples)
{
    syncToHost();
    start = juce::jlimit (0, currentLength, start);
    applyRampsTo (buffer, start, juce::jlimit (0, currentLength - start, numSamples));
}

void AudioNode::applyGainTo (juce::AudioBuffer<float>& other)
{
    syncToHost();
    applyRampsTo (other, 0, other.getNumSamples());
}

void AudioNode::addTo (juce::AudioBuffer<float>& target)
{
    const int n = target.getNumSamples();
    // Lengthens the buffer if needed, so reading n samples below stays within it; the added part
    // is silent.
    growBuffer (n);
    currentLength = n;

    // The channel count is a divisor below, so zero has to leave here. With one channel, both
    // sides are summed into it.
    if (target.getNumChannels() == 0)
        return;

    // A target marked clear holds zeros, so the framework's add copies into it.
    for (int c = 0; c < 2; ++c)
        target.addFrom (c % target.getNumChannels(), 0, buffer, c, 0, n);
}

void AudioNode::addFrom (const juce::AudioBuffer<float>& source)
{
    const int n = source.getNumSamples();
    growBuffer (n);
    currentLength = n;

    if (source.getNumChannels() == 0)
        return;

    // A mono source is added to both sides at full level, since every c % 1 is channel 0.
    for (int c = 0; c < 2; ++c)
        buffer.addFrom (c, 0, source, c % source.getNumChannels(), 0, n);
}

//==============================================================================
void AudioNode::meter (Meters& meters, const juce::AudioBuffer<float>& source, int numSamples,
                       float rmsWeight, float rmsFloor, float peakWeight, float peakFloor, bool rmsExactZone)
{
    const int channels = juce::jmin (source.getNumChannels(), maxMeteredChannels);
    // Keeps the largest channel count met so far, so a later mono source does not lower it.
    storeMeter (meters.numChannels, juce::jmax (meters.numChannels, channels));

    // Rises at once and falls gradually: a louder value replaces the meter before the blend, which
    // then changes nothing. From 1.0 with silence and weight 0.8 it reads 0.8, then 0.64. The
    // floor ends the endless tail; with zone set, a value exactly at the floor also becomes zero.
    auto follow = [] (float& meter, float fresh, float weight, float floor, bool zone)
    {
        auto m = meter;

        if (fresh > m)
            m = fresh;

        m = m * weight + fresh * (1.0f - weight);

        if (zone ? std::abs (m) <= floor : m < floor)
            m = 0.0f;

        storeMeter (meter, m);
    };

    for (int ch = 0; ch < channels; ++ch)
    {
        float rms = 0.0f, peak = 0.0f;

        // A cleared or empty block counts as silence, so the meters keep falling instead of
        // freezing.
        if (! source.hasBeenCleared() && numSamples > 0)
        {
            rms = juce::jlimit (0.0f, 1.0f, BlockLevels::rms (source.getReadPointer (ch), numSamples));
            peak = juce::jlimit (0.0f, 1.0f, source.getMagnitude (ch, 0, numSamples));
        }

        follow (meters.rms[(size_t) ch], rms, rmsWeight, rmsFloor, rmsExactZone);
        follow (meters.peak[(size_t) ch], peak, peakWeight, peakFloor, false);
    }
}

void AudioNode::measureLevels()
{
    syncToHost();
    meterOwnBuffer (currentLength);
}

void AudioNode::meterOwnBuffer (int numSamples)
{
    // The weights act per call, not per second, so smaller blocks make the meters fall faster.
    // With 0.96 the RMS halves in about 17 calls; with 0.8 the peak needs about three.
    meter (outputMeters, buffer, juce::jmin (numSamples, buffer.getNumSamples()), 0.96f, 1e-8f, 0.8f, 1e-5f, true);
}

void AudioNode::measureInputLevels (const juce::AudioBuffer<float>& other)
{
    syncToHost();
    meter (inputMeters, other, other.getNumSamples(), 0.95f, 1e-5f, 0.95f, 1e-5f, false);
}

void AudioNode::measureOutputLevels (const juce::AudioBuffer<float>& other)
{
    syncToHost();
    // Writes the same meters as meterOwnBuffer, so using both in one block applies the fall twice.
    meter (outputMeters, other, other.getNumSamples(), 0.95f, 1e-5f, 0.95f, 1e-5f, false);
}

float AudioNode::getAverageLevel() const
{
    // A single channel is halved as if the other side were silent, so 0.6 reads as 0.3. With more
    // than two channels the first two count.
    switch (loadMeter (outputMeters.numChannels))
    {
        case 0:  return 0.0f;
        case 1:  return loadMeter (outputMeters.rms[0]) * 0.5f;
        default: return (loadMeter (outputMeters.rms[0]) + loadMeter (outputMeters.rms[1])) * 0.5f;
    }
}
