#include "sampler/BPMShifter.h"

#include "plugin/MySharedData.h"
#include "sampler/AudioClip.h"

#include <cfloat>
#include <cmath>

namespace
{
constexpr float fadeInSeconds = 0.02f;
constexpr int tailGrainsPerSecond = 20; // 50 ms grains
constexpr int windowBlocks = 16;        // speeds up to 16 need no reallocation
constexpr int minLibrarySampleRate = 8000;

constexpr float minTempo = 0.0125f;
constexpr float maxTempo = 8.0f;
constexpr float unityTempoTolerance = 0.00001f;

struct ParameterSetup
{
    const char* name;
    float start, end;
    float initialValue;
};

const ParameterSetup setups[BPMShifter::numParameters] = {
    { "looping", 0.0f, 1.0f, 0.0f },
    { "Freq", -64.0f, 64.0f, 1.0f },
    { "syncedLength_Measures", 0.125f, 32.0f, 1.0f },
    { "Tempo", 0.125f, 8.0f, 1.0f },
    { "PitchSemis", -12.0f, 12.0f, 0.0f },
    { "Key", -24.0f, 24.0f, 0.0f },
    { "Speed", -24.0f, 24.0f, 0.0f },
    { "sync lock", 0.0f, 1.0f, 0.0f },
};

// Pitch-like parameters in semitones, with their pitch mode over the same range.
void makeSemitones (MidiParam& p, float extent, bool quantiseToScale)
{
    p.setUnits ("semis");
    p.setModeRange (ParameterValueObject::pitchMode, MidiParam::Range (-extent, extent), false);

    if (quantiseToScale)
        p.setPitchQuantisation (4095); // all twelve notes

    p.setDefaultValue (0.5f, true);
}

bool nearlyEqual (float a, float b) noexcept
{
    const auto tolerance = juce::jmax (FLT_MIN, FLT_EPSILON * juce::jmax (std::abs (a), std::abs (b)));
    return std::abs (a - b) <= tolerance;
}
} // namespace

//==============================================================================
BPMShifter::BPMShifter()
    : shared (MySharedData::getInstance())
{
    setRate (1.0);
    setPitch (1.0);
    setTempo (1.0);
    setLibrarySampleRate (44100.0);
    setChannels (2);
    setSetting (SETTING_USE_AA_FILTER, 1);
    setSetting (SETTING_SEQUENCE_MS, 2);
    setSetting (SETTING_OVERLAP_MS, 0);
    publishEffectiveValues();

    triggers.ensureStorageAllocated (maxTriggersPerBlock);

    for (const auto& s : setups)
    {
        auto* p = parameters.add (new MidiParam (s.name, MidiParam::Range (s.start, s.end)));
        p->setPlainValue (s.initialValue);
    }

    getParameter (freqIndex).setDefaultValue (0.5078125f, true); // the value 1

    auto& tempoParam = getParameter (tempoIndex);
    tempoParam.setSkew (0.4);
    tempoParam.setDefaultValue ((1.0f - 0.125f) / (8.0f - 0.125f), true);

    auto& pitch = getParameter (pitchIndex);
    pitch.setName ("Pitch"); // shown as "Pitch", saved as "PitchSemis"
    makeSemitones (pitch, 12.0f, true);
    makeSemitones (getParameter (keyIndex), 24.0f, true);
    makeSemitones (getParameter (speedIndex), 24.0f, false);

    for (int i : { (int) freqIndex, (int) syncedLengthIndex, (int) tempoIndex, (int) pitchIndex, (int) keyIndex,
                   (int) speedIndex })
        getParameter (i).getValueObject()->addListener (this);
}

BPMShifter::~BPMShifter()
{
    for (int i : { (int) freqIndex, (int) syncedLengthIndex, (int) tempoIndex, (int) pitchIndex, (int) keyIndex,
                   (int) speedIndex })
        if (auto* vo = getParameter (i).getValueObject())
            vo->removeListener (this);

    for (int i = parameters.size(); --i >= 0;)
        parameters.remove (i);
}

void BPMShifter::setLibrarySampleRate (double sampleRate)
{
    const auto libraryRate = juce::jlimit (minLibrarySampleRate, maxLibrarySampleRate, (int) sampleRate);

    // The library throws for rates it does not support; none may leave here.
    try
    {
        setSampleRate ((uint) libraryRate);
    }
    catch (...)
    {
    }
}

void BPMShifter::prepare (double sampleRate, int blockSize)
{
    const auto intRate = (int) sampleRate;

    setLibrarySampleRate (sampleRate);
    envelope.prepare (intRate);
    tailRing.prepare ((int) (sampleRate / tailGrainsPerSecond));
    resampler.prepare (intRate);
    resampler.antiAliasEnabled = true;
    window.setSize (2, windowBlocks * juce::jmax (1, blockSize), false, true, false);

    gainRamp.target = 0.0f;
    gainRamp.reset ((int) std::floor ((float) sampleRate * fadeInSeconds));
    gainRamp.setTarget (1.0f);
}

void BPMShifter::setClip (juce::AudioBuffer<float>* newClip, AudioClip* owner)
{
    // Only the caller's thread writes these, so reading them unlocked is safe; a
    // clip handed over again (every finished load does) must not write to what
    // a running block reads.
    if (newClip == clip && owner == clipOwner)
        return;

    const juce::ScopedLock sl (lock);
    clipOwner = owner;

    if (newClip == clip)
        return;

    clip = newClip;
    resetParameters();
    clear();
}

void BPMShifter::resetParameters()
{
    const juce::ScopedLock sl (lock);
    getParameter (freqIndex).setPlainValue (1.0f);
    getParameter (tempoIndex).setPlainValue (1.0f);
    getParameter (pitchIndex).setPlainValue (0.0f);
    position = -1.0f;
}

void BPMShifter::addTrigger (float newPosition, float offset, float velocity)
{
    // Never grows on the audio thread.
    if (triggers.size() < maxTriggersPerBlock)
        triggers.add ({ newPosition, offset, velocity });
}

//==============================================================================
void BPMShifter::triggerAt (double newPosition, double offset, float speed)
{
    const juce::ScopedLock sl (lock);

    if (clip == nullptr || clipOwner == nullptr)
    {
        restart (newPosition, offset, speed, clip);
        return;
    }

    // Another thread may restart the voice while the clip loads: no tail then.
    AudioClip::ScopedTryAccess access (*clipOwner);
    restart (newPosition, offset, speed, access ? &access.getBuffer() : nullptr);
}

void BPMShifter::restart (double newPosition, double offset, float speed, const juce::AudioBuffer<float>* source)
{
    if (newPosition == (double) position && newPosition != 0.0)
        return;

    // The tail starts with the next rendered segment: inside a block the ring has
    // already moved past what was rendered, and a write behind the read position
    // would only be heard a whole ring later.
    const auto tailOffset = inBlock ? 0 : juce::jmax (0, (int) offset - 1);

    if (source != nullptr)
        tailRing.writeGrain ((double) position, *source, envelope.getLevel(), speed, tailOffset);

    envelope.startAttack (false);

    // A start from the clip's beginning is the sound's own onset, which a fade-in
    // would take away (a drum hit's attack); other restarts fade in over the jump.
    gainRamp.target = newPosition == 0.0 ? 1.0f : 0.0f;
    gainRamp.reset (gainRamp.length);
    gainRamp.setTarget (1.0f);

    position = startPosition = (float) newPosition;
}

//==============================================================================
float BPMShifter::process (const float* speeds, juce::AudioBuffer<float>& out)
{
    const juce::ScopedLock sl (lock);

    const auto numSamples = out.getNumSamples();
    const auto tempoTimesRate = tempo * rate;
    rendered = true;

    // The clip's length counts only while its buffer can be read: during a load
    // the block is silent and nothing wraps.
    double length = 0.0;
    float advance = 0.0f;

    if (clip != nullptr && clipOwner == nullptr)
    {
        length = (double) clip->getNumSamples();
        advance = renderWithTriggers (speeds, numSamples, *clip, out, tempoTimesRate, length);
    }
    else if (clip != nullptr)
    {
        if (AudioClip::ScopedTryAccess access (*clipOwner); access)
        {
            length = (double) access.getBuffer().getNumSamples();
            advance = renderWithTriggers (speeds, numSamples, access.getBuffer(), out, tempoTimesRate, length);
        }
    }

    // Nothing rendered: the position still moves with the block.
    if (length <= 0.0)
        advance = moveBy (speeds, numSamples, tempoTimesRate, length);

    triggers.clearQuick();

    // An empty clip has no grid to wrap on.
    if (length > 0.0)
        syncTargetPosition = (float) std::fmod ((double) syncTargetPosition + numSamples * tempoTimesRate, length);

    return advance;
}

float BPMShifter::moveBy (const float* speeds, int numSpeeds, double tempoTimesRate, double length)
{
    double speedSum = 0.0;

    for (int i = 0; i < numSpeeds; ++i)
        speedSum += speeds[i];

    const auto advance = (float) (speedSum * tempoTimesRate);
    position += advance;

    if (getParameter (loopingIndex).getPlainValue() != 0.0f && length > 0.0)
        position = (float) std::fmod ((double) position + length, length);

    return advance;
}

float BPMShifter::renderWithTriggers (const float* speeds, int numSpeeds, juce::AudioBuffer<float>& source,
                                      juce::AudioBuffer<float>& out, double tempoTimesRate, double length)
{
    const juce::ScopedValueSetter<bool> inside (inBlock, true);
    const auto freq = getParameter (freqIndex).getPlainValue();
    int prev = 0;
    float advance = 0.0f;

    // The position moves with every segment: a restart's tail goes on from where
    // the old sound was, and the new sound's next block follows on from its
    // offset rather than from the block's start.
    for (const auto& t : triggers)
    {
        if (t.offset < 0.0f)
            continue;

        const auto end = (int) juce::jlimit (0.0f, (float) numSpeeds, std::floor (t.offset));

        if (end > prev)
        {
            renderSegment (speeds + prev, end - prev, source, out, prev);
            advance += moveBy (speeds + prev, end - prev, tempoTimesRate, length);
        }

        restart (t.position, t.offset, freq, &source);
        prev = juce::jmax (prev, juce::jmin (numSpeeds, (int) t.offset));
    }

    if (prev < numSpeeds)
    {
        renderSegment (speeds + prev, numSpeeds - prev, source, out, prev);
        advance += moveBy (speeds + prev, numSpeeds - prev, tempoTimesRate, length);
    }

    return advance;
}

void BPMShifter::renderSegment (const float* speeds, int numSpeeds, const juce::AudioBuffer<float>& source,
                                juce::AudioBuffer<float>& out, int outStart)
{
    const auto clipLength = source.getNumSamples();

    if (numSpeeds <= 0 || clipLength <= 0 || ! std::isfinite (position))
        return;

    // Positions relative to the whole sample below the play position.
    const auto base = std::floor ((double) position);
    const auto c = (double) position - base;

    double sum = c, m = c, M = c;

    for (int i = 0; i < numSpeeds; ++i)
    {
        sum += speeds[i];
        m = juce::jmin (m, sum);
        M = juce::jmax (M, sum);
    }

    if (m == M)
        return;

    auto count = (int) (std::ceil (M) - std::floor (m)) + 1;

    if (count <= 0)
        return;

    const auto readStart = (float) (c - std::floor (m));
    auto start = (long long) (base + std::floor (m));

    if (start < -(long long) count)
        return;

    // Every window sample is written below, so nothing is kept: keeping content
    // would reallocate whenever a segment needs more than the last one.
    window.setSize (2, count, false, false, true);

    int windowStart = 0;

    if (start < 0)
    {
        windowStart = (int) -start;
        count -= windowStart;
        start = 0;
    }

    if (start >= clipLength)
        return;

    const auto n = (int) juce::jmin ((long long) count, (long long) clipLength - start);

    if (n < 1)
        return;

    // Before the clip start and past its end the window reads silence.
    window.clear (0, windowStart);
    window.clear (windowStart + n, window.getNumSamples() - windowStart - n);

    // The fade-in ends after exactly its length of read samples, even mid-segment;
    // the rest of the segment is copied at the ramp's target.
    const auto g0 = gainRamp.current;
    const auto rampSamples = juce::jmin (n, gainRamp.samplesLeft);
    gainRamp.skip (rampSamples);
    const auto g1 = gainRamp.current;
    gainRamp.skip (n - rampSamples);
    const auto lastSourceChannel = source.getNumChannels() - 1;

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* src = source.getReadPointer (juce::jmin (ch, lastSourceChannel), (int) start);

        if (rampSamples == 0 || nearlyEqual (g0, g1))
        {
            window.copyFrom (ch, windowStart, src, n, gainRamp.current);
            continue;
        }

        window.copyFromWithRamp (ch, windowStart, src, rampSamples, g0, g1);

        if (n > rampSamples)
            window.copyFrom (ch, windowStart + rampSamples, src + rampSamples, n - rampSamples, gainRamp.current);
    }

    const auto outChannels = juce::jmin (2, out.getNumChannels());
    juce::AudioBuffer<float> destination (out.getArrayOfWritePointers(), outChannels, outStart, numSpeeds);

    resampler.resampleWithSpeeds (window, destination, speeds, numSpeeds, readStart);
    tailRing.mixInto (destination);
    envelope.applyTo (destination);
}

//==============================================================================
void BPMShifter::parameterValueObjectChanged (ParameterValueObject* changed)
{
    const auto hostTempo = shared->playHead.getPosition()->getBpm().orFallback (120.0);

    if (! (hostTempo > 0.0))
        return;

    if (changed == getParameter (tempoIndex).getValueObject())
    {
        auto x = changed != nullptr ? changed->getValue() : 0.0f;

        if (x < minTempo || x > maxTempo)
            return;

        if (std::abs (x - 1.0f) < unityTempoTolerance)
            x = 1.0f;

        // The block reads the library's tempo under the same lock.
        const juce::ScopedLock sl (lock);

        if (x == 0.0f || (double) x == tempo)
            return;

        setTempo (x);
        publishEffectiveValues();
    }
    else if (changed == getParameter (pitchIndex).getValueObject())
    {
        const juce::ScopedLock sl (lock);
        setPitch (std::pow (2.0, (double) changed->getValue() / 12.0));
        publishEffectiveValues();
    }
}

void BPMShifter::publishEffectiveValues() noexcept
{
    effectiveTempo = tempo;
    effectiveRate = rate;
}
