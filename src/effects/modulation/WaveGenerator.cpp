/*
 * Makes a periodic or random wave from a running phase in radians, as audio or as a control
 * signal. setFrequency derives a master and a wave increment from one rate; the wave increment
 * moves the phase, applySkew bends it and waveValue reads the shape there. For audio, jumps and
 * corners are noted as events while the samples are made, and each chunk is then corrected,
 * filtered, shown on the display and added to the output under a gain ramp. Phases, filter state
 * and last gains persist between calls until restart.
 */
#include "effects/modulation/WaveGenerator.h"

#include "plugin/Globals.h"

#include <cmath>

namespace
{
// Single-precision constants of the phase arithmetic.
constexpr float pi = 3.1415927f;
constexpr float halfPi = 1.5707964f;
constexpr float twoPi = 6.2831855f;
constexpr float sineTableSize = 100.0f;

constexpr float phaseOffsetGlideSeconds = 0.05f;
constexpr float defaultOvertoneDepth = 64.0f; // what a state without the key reads as
constexpr float randomStepLimit = 10.0f;      // random walk step, in increments
constexpr float silentLevelDb = -100.0f;

// Pan law: 3 - 3/p dB for the channel's share p, silent below -100 dB.
float panGain (float share) noexcept
{
    // A centred share of 0.5 gives 3 - 6 = -3 dB, a gain of 0.708; 0.99 gives nearly 1, and 0.01
    // gives -297 dB and so 0. The share has to be above 0, which renderAudio's clamp ensures.
    const float levelDb = 3.0f - 3.0f / share;
    return levelDb > silentLevelDb ? std::pow (10.0f, levelDb * 0.05f) : 0.0f;
}

bool nearlyEqual (float a, float b) noexcept
{
    const float diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b))
           || diff < std::numeric_limits<float>::min();
}

float toneRatioFor (float masterPitch, float semitones) noexcept
{
    // Equal to masterPitch x 2^(semitones / 12): a master of 2 with 7 semitones gives 2^(19/12),
    // about 3.0. The master has to be above 0 for its logarithm.
    return std::pow (2.0f, (12.0f * std::log2 (masterPitch) + semitones) / 12.0f);
}
} // namespace

float triangleWave (float phase) noexcept
{
    // The shift by a quarter cycle puts a rising zero at phase 0, where y is 0.25 and u 0.5. The
    // peak of 1 falls on pi / 2 and the low of -1 on 3 pi / 2, the corners recordShapeEvent looks
    // for.
    const float y = std::fmod (phase + halfPi, twoPi) / twoPi;
    const float u = y < 0.5f ? 2.0f * y : 1.0f - (y - 0.5f) * 2.0f;
    return (u - 0.5f) * 2.0f;
}

void WaveGenerator::HighPass::setCutoff (double cutoff, double rate) noexcept
{
    // A second-order Butterworth high-pass by the bilinear transform. The b coefficients sum to 0,
    // so a constant offset is removed. The cutoff has to stay below half the rate, where the
    // tangent has its pole.
    const double n = std::tan (juce::MathConstants<double>::pi * cutoff / rate);
    const double n2 = n * n;
    const double c = 1.0 / (1.0 + juce::MathConstants<double>::sqrt2 * n + n2);
    b0 = (float) c;
    b1 = (float) (-2.0 * c);
    b2 = (float) c;
    a1 = (float) (2.0 * c * (n2 - 1.0));
    a2 = (float) (c * (1.0 - juce::MathConstants<double>::sqrt2 * n + n2));
}

void WaveGenerator::HighPass::process (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float in = samples[i];
        const float out = b0 * in + z1;
        // z1 takes the old z2 before the next line replaces it. Both carry over between calls, so
        // a block cut into chunks is filtered as one.
        z1 = b1 * in - a1 * out + z2;
        z2 = b2 * in - a2 * out;
        samples[i] = out;
    }

    // The state survives coefficient changes; only denormals are dropped.
    if (std::abs (z1) < 1.0e-15f)
        z1 = 0.0f;

    if (std::abs (z2) < 1.0e-15f)
        z2 = 0.0f;
}

WaveGenerator::WaveGenerator()
{
    fillSineTable();
    phaseOffset.reset ((int) std::floor (sampleRate * phaseOffsetGlideSeconds));
}

void WaveGenerator::prepare (float newSampleRate)
{
    if (! (newSampleRate > 0.0f) || ! std::isfinite (newSampleRate))
        return;

    sampleRate = newSampleRate;
    displayFifo.setSize (juce::jmax (512, (int) (sampleRate * 0.25f)));
    phaseOffset.reset ((int) std::floor (sampleRate * phaseOffsetGlideSeconds));
    // A prepare starts the wave over: a bounce plays the same however long
    // the host ran the generator before it.
    restart();
    buildBlepTables();
}

void WaveGenerator::restart() noexcept
{
    // Current value and target are set together, so the wave starts at its offset without a glide.
    phaseOffset.setCurrentAndTargetValue (getPhaseOffsetTarget());
    highPass.z1 = highPass.z2 = 0.0f;
    phase = startPhase;
    masterPhase = 0.0f;
    skewedPhase = previousSkewedPhase = 0.0f;
    lastGainLeft = lastGainRight = 0.0f;
    displayCounter = 0;
    clearEvents();
    // With a fixed seed the random wave draws the same numbers after each restart.
    random.setSeed (randomSeed);
    lastWaveValue.store (0.0f, std::memory_order_relaxed);
}

void WaveGenerator::setWaveType (int type) noexcept
{
    waveType.store (type, std::memory_order_relaxed);
    clearEvents();
}

float WaveGenerator::setFrequency (float increment) noexcept
{
    // With a master pitch of 2 and a tone ratio of 3, an increment of 0.01 becomes 0.02 for the
    // master and 0.03 for the wave. Where the two differ, hard sync restarts the wave at the
    // master's pace.
    const float master = increment * getMasterPitchOffset();
    const float wave = increment * getToneRatio();
    masterIncrement.store (master, std::memory_order_relaxed);
    waveIncrement.store (wave, std::memory_order_relaxed);
    currentIncrement.store (wave, std::memory_order_relaxed);
    return master;
}

float WaveGenerator::getFrequencyHz() const noexcept
{
    return sampleRate * currentIncrement.load (std::memory_order_relaxed) / twoPi;
}

float WaveGenerator::setToneOffset (float semitones) noexcept
{
    const float ratio = toneRatioFor (getMasterPitchOffset(), semitones);
    setToneRatio (ratio);
    return ratio;
}

float WaveGenerator::getToneOffset() const noexcept
{
    return 12.0f * std::log2 (getToneRatio()) - 12.0f * std::log2 (getMasterPitchOffset());
}

float WaveGenerator::applySkew (float phaseIn) const noexcept
{
    const float amount = getSkew();
    // The bent phase has the slope 1 - amount x sin (phase), so it never runs backwards while the
    // amount stays within -1..1. With 0.5, phase 0 maps to 0.5 and pi to 2.64; with -0.5, phase 0
    // maps to -0.5 and is wrapped to 5.78.
    float warped = amount != 0.0f ? phaseIn + std::cos (phaseIn) * amount : phaseIn;
    warped = std::fmod (warped, twoPi);
    return warped < 0.0f ? warped + twoPi : warped;
}

float WaveGenerator::waveValue (int type, float phaseIn, float& walk) noexcept
{
    switch (type)
    {
        case sine:
        {
            const float x = phaseIn / twoPi * sineTableSize;

            if (! std::isfinite (x) || sineTable.isEmpty())
                return 0.0f;

            const int size = sineTable.size();
            const int i = ((int) x % size + size) % size;
            const float t = x - std::floor (x);
            const float a = sineTable.getUnchecked (i);
            return a + (sineTable.getUnchecked ((i + 1) % size) - a) * t;
        }

        case sawDown:
            // Both saws pass through 0 at phase 0 and jump at pi, so their events belong to that
            // crossing and not to the wrap.
            return -(std::fmod (phaseIn + pi, twoPi) / pi - 1.0f);

        case sawUp:
            return std::fmod (phaseIn + pi, twoPi) / pi - 1.0f;

        case triangle:
            return triangleWave (phaseIn);

        case square:
            return phaseIn < pi ? 1.0f : -1.0f;

        case smoothedRandom:
        {
            // The step is held to ten increments, so a faster rate wanders faster: at 0.001 the
            // walk moves by at most 0.01 a call.
            const float limit = randomStepLimit * getWaveIncrement();
            const float step = juce::jlimit (-limit, limit, (random.nextFloat() - 0.5f) * 2.0f);
            walk = juce::jlimit (-1.0f, 1.0f, walk + step);
            return walk;
        }

        default:
            return 0.0f;
    }
}

float WaveGenerator::getWaveValue (float phaseIn) noexcept
{
    // The walk lives in lastWaveValue, and each call with the random shape moves it one step,
    // including the calls advance makes for the display. The other shapes leave it as it is.
    float walk = lastWaveValue.load (std::memory_order_relaxed);
    const float value = waveValue (getWaveType(), phaseIn, walk);
    lastWaveValue.store (walk, std::memory_order_relaxed);
    return value;
}

void WaveGenerator::advance (int numSamples) noexcept
{
    const float increment = getWaveIncrement();

    if (numSamples <= 0 || increment == 0.0f)
        return;

    const int c = displayCounter;

    // These values are worked out from the phase at the start of the block, so the loop has to run
    // before phase is moved on below.
    for (int k = 0; k < (numSamples - c) / displayDecimation; ++k)
    {
        const float at = std::fmod ((float) (k * displayDecimation) * increment + (float) c * increment + phase, twoPi);
        const float value = getWaveValue (applySkew (at));
        displayFifo.write (&value, 1);
    }

    displayCounter = (c + numSamples) % displayDecimation;

    phaseOffset.setTargetValue (getPhaseOffsetTarget());
    const float before = phaseOffset.getCurrentValue();
    // Only the glide's change within this block is added, because phase already contains what
    // earlier blocks added.
    const float d = phaseOffset.skip (numSamples) - before;

    phase = std::fmod ((float) numSamples * increment + phase + d, twoPi);
}

void WaveGenerator::recordShapeEvent (int type, float d, float increment, int index) noexcept
{
    float delta = skewedPhase - previousSkewedPhase;

    // A negative difference means the phase wrapped: from 6.2 to 0.1 is -6.1 + 6.2832 = 0.183.
    if (delta < 0.0f)
        delta += twoPi;

    switch (type)
    {
        case square:
        {
            // c is the distance past the last edge and c / delta the part of the sample after it:
            // from 3.10 to 3.20, delta is 0.10, c 0.0584 and the fraction 0.584. The height is the
            // value before the edge minus the value after, so the fall at pi gives 2 and the rise
            // at the wrap -2.
            const float c = std::fmod (skewedPhase, pi);

            if (delta > c) // crossed pi (+1 to -1) or wrapped (-1 to +1)
                addEvent ({ c / delta - (float) index, 0.0f, delta > skewedPhase ? -2.0f : 2.0f, 0.0f });

            break;
        }

        case sawDown:
        case sawUp:
        {
            const float c = std::fmod (skewedPhase, pi);

            // By the same sign rule sawDown, which rises from -1 to 1 at pi, gets -2.
            if (delta < skewedPhase && delta > c) // crossed pi without wrapping
                addEvent ({ c / delta - (float) index, 0.0f, type == sawDown ? -2.0f : 2.0f, 0.0f });

            break;
        }

        case triangle:
        {
            // A gliding offset moves the corners; their slope change is not known then.
            if (d != 0.0f)
                break;

            // e1 is the distance past the lower corner at 3 pi / 2, e2 past the upper one at pi /
            // 2; a corner was crossed in this sample when delta is greater.
            const float e1 = std::fmod (skewedPhase + halfPi, twoPi);
            const float e2 = std::fmod (skewedPhase + 3.0f * halfPi, twoPi);
            float corner, past;

            if (delta > e2)
            {
                corner = halfPi;
                past = e2;
            }
            else if (delta > e1)
            {
                corner = 3.0f * halfPi;
                past = e1;
            }
            else
            {
                break;
            }

            const float before = triangleWave (applySkew (corner - 0.0001f));
            const float at = triangleWave (applySkew (corner));
            const float after = triangleWave (applySkew (corner + 0.0001f));
            const float curvature = (1.0f / getBandwidth()) * ((after - at) - (at - before)) * 5000.0f;
            const auto slopeChange = (float) ((double) curvature * 64.7 * (double) increment);
            addEvent ({ past / delta - (float) (index + 1), 0.0f, 0.0f, slopeChange });
            break;
        }

        default:
            break; // sine and random are smooth enough; silence has nothing
    }
}

void WaveGenerator::renderSamples (float* destination, int numSamples, int indexBase) noexcept
{
    const int type = getWaveType();
    const bool records = getMode() != plain;
    const float increment = getWaveIncrement();
    const float master = getMasterIncrement();
    const bool syncing = isHardSync() && master != increment;
    // A sync can break even a sine, so it is included here although it has no shape events. The
    // random wave is left out, as reading its height would move the walk. The test relies on the
    // order of the wave codes.
    const bool syncEvents = records && type >= sine && type < smoothedRandom;
    float walk = lastWaveValue.load (std::memory_order_relaxed);

    phaseOffset.setTargetValue (getPhaseOffsetTarget());

    for (int i = 0; i < numSamples; ++i)
    {
        const int index = indexBase + i;
        const float offsetBefore = phaseOffset.getCurrentValue();
        const float d = phaseOffset.getNextValue() - offsetBefore;
        bool synced = false;

        if (syncing)
        {
            masterPhase = std::fmod (master + masterPhase + d + twoPi, twoPi);

            if (master > masterPhase) // the master wrapped within this sample
            {
                // A master increment of 0.2 that takes 6.2 to 6.4 wraps to 0.117, so f is 0.584.
                const float f = masterPhase / master; // part of the sample after the wrap

                if (syncEvents)
                {
                    const float atWrap = std::fmod (increment * (1.0f - f) + phase, twoPi);
                    const float height = waveValue (type, applySkew (atWrap), walk)
                                         - waveValue (type, applySkew (0.0f), walk);
                    addEvent ({ f - (float) index, 0.0f, height, 0.0f });
                }

                // The regular step below still adds a whole increment, which lands the phase on
                // increment x f, as if the wave had started from 0 at the wrap. With an increment
                // of 0.3 and f at 0.584 that is 0.175.
                phase = twoPi - increment * (1.0f - f);
                synced = true;
            }
        }

        phase = std::fmod (increment + phase + d, twoPi);
        skewedPhase = applySkew (phase);

        // The sync's own event covers the jump of this sample; the reset phase would otherwise be
        // taken for another edge.
        if (records && ! synced && type != sine)
            recordShapeEvent (type, d, increment, index);

        destination[i] = waveValue (type, skewedPhase, walk);
        previousSkewedPhase = skewedPhase;
    }

    // For the random wave this is the walk itself. For other shapes it passes on their last value,
    // from which a later switch to random continues.
    if (numSamples > 0)
        walk = destination[numSamples - 1];

    lastWaveValue.store (walk, std::memory_order_relaxed);
    currentIncrement.store (increment, std::memory_order_relaxed);
}

void WaveGenerator::renderWave (float* destination, int numSamples) noexcept
{
    // With an increment of 0 the destination keeps its old content. Otherwise it is overwritten
    // with the raw wave, without correction, filter, pan or volume.
    if (numSamples <= 0 || getWaveIncrement() == 0.0f)
        return;

    renderSamples (destination, numSamples, 0);
}

void WaveGenerator::pushDisplayValues (const float* samples, int numSamples) noexcept
{
    const int c = displayCounter;

    for (int k = 0; k < (numSamples - c) / displayDecimation; ++k)
    {
        const float value = samples[c + displayDecimation * k];

        if (std::abs (value) < 10.0f)
            displayFifo.write (&value, 1);
    }

    displayCounter = (c + numSamples) % displayDecimation;
}

void WaveGenerator::addToChannel (float* channel, const float* samples, int offset, int length,
                                  float startGain, float endGain, int totalLength) const noexcept
{
    if (nearlyEqual (startGain, endGain))
    {
        juce::FloatVectorOperations::addWithMultiply (channel + offset, samples, startGain, length);
        return;
    }

    // The ramp spans the whole block, not the chunk: from 0 to 1 over 1000 samples, sample 500
    // gets 0.5 wherever the chunks are cut.
    const float step = (endGain - startGain) / (float) totalLength;

    for (int k = 0; k < length; ++k)
        channel[offset + k] += samples[k] * (startGain + (float) (offset + k) * step);
}

void WaveGenerator::renderAudio (juce::AudioBuffer<float>& out, int numSamples) noexcept
{
    if (numSamples <= 0 || out.getNumChannels() < 2 || out.getNumSamples() < numSamples)
        return;

    const float increment = currentIncrement.load (std::memory_order_relaxed);
    const float gain = getVolume();

    // An increment above pi lies beyond half the sample rate. A volume of 0 still renders one
    // block to ramp down from the last gains; after that blocks are skipped and the phase stands
    // still.
    if (increment > pi || getWaveIncrement() == 0.0f
        || (gain == 0.0f && lastGainLeft == 0.0f && lastGainRight == 0.0f))
        return;

    const int m = getMode();

    if (m == bandLimitedAudio)
        setBandwidth (getOvertoneDepth() * increment / pi);

    // The high-pass follows half the master frequency, from 20 Hz on.
    const double masterHz = (double) getMasterIncrement() / juce::MathConstants<double>::twoPi * (double) sampleRate;
    const bool filtering = m == bandLimitedAudio && masterHz >= 20.0;

    if (filtering)
        highPass.setCutoff (0.5 * masterHz, (double) sampleRate);

    const float requestedPan = getPan();
    const float panPosition = juce::jlimit (0.01f, 0.99f, requestedPan);

    if (panPosition != requestedPan) // stored back clamped; otherwise left alone for other writers
        setPan (panPosition);
    const float gainRight = panGain (panPosition) * gain;
    const float gainLeft = panGain (1.0f - panPosition) * gain;
    // Stereo means the right channel in opposite polarity, so with a centred pan the two cancel
    // when summed to mono.
    const float polarityRight = isStereo() ? -1.0f : 1.0f;

    float* right = out.getWritePointer (1);
    float* left = out.getWritePointer (0);

    for (int offset = 0; offset < numSamples; offset += chunkSize)
    {
        const int length = juce::jmin (chunkSize, numSamples - offset);
        float* chunk = renderBuffer.data();

        // Events an owner takes are positioned relative to the whole block.
        renderSamples (chunk, length, m == lfoEvents ? offset : 0);

        if (m == bandLimitedAudio)
        {
            correctBlock (chunk, length);

            if (filtering)
                highPass.process (chunk, length);
        }

        // Taken before pan and volume, so the display keeps its height when the volume is low.
        pushDisplayValues (chunk, length);

        addToChannel (right, chunk, offset, length, polarityRight * lastGainRight, polarityRight * gainRight, numSamples);
        addToChannel (left, chunk, offset, length, lastGainLeft, gainLeft, numSamples);
    }

    // Stored after the loop, because all chunks of a block share one ramp start.
    lastGainRight = gainRight;
    lastGainLeft = gainLeft;
}

void WaveGenerator::writeState (juce::ValueTree& tree) const
{
    tree.setProperty ("waveType", getWaveType(), nullptr);
    tree.setProperty ("masterPitchOffset", (double) getMasterPitchOffset(), nullptr);
    tree.setProperty ("volume", (double) getVolume(), nullptr);
    tree.setProperty ("pan", (double) getPan(), nullptr);
    tree.setProperty ("skew", (double) getSkew(), nullptr);
    tree.setProperty ("blepOvertoneDepth", (double) getOvertoneDepth(), nullptr);
    tree.setProperty ("phaseAngleTarget", (double) getPhaseOffsetTarget(), nullptr);
    tree.setProperty ("stereo", isStereo(), nullptr);
    tree.setProperty ("hardSync", isHardSync(), nullptr);
    // Stored in semitones above the master, so readState can rebuild the ratio on a master pitch
    // it may have had to replace.
    tree.setProperty ("toneOffset", (double) getToneOffset(), nullptr);
}

void WaveGenerator::readState (const juce::ValueTree& tree)
{
    // A missing key takes its default; a value that is not a finite number
    // keeps what the generator has, so a damaged state cannot make it output NaN.
    auto number = [&tree] (const juce::Identifier& key, float whenMissing, float current)
    {
        if (! tree.hasProperty (key))
            return whenMissing;

        const auto value = (float) static_cast<double> (tree[key]);
        return std::isfinite (value) ? value : current;
    };

    const float type = number ("waveType", (float) sine, (float) getWaveType());
    // The clamp comes before the cast, since converting a float too large for an int is undefined.
    setWaveType ((int) juce::jlimit (-1.0f, 6.0f, type)); // codes outside 0..5 stay silent

    float masterPitch = number ("masterPitchOffset", 1.0f, getMasterPitchOffset());

    if (masterPitch <= 0.0f) // would make the tone ratio, and the output, NaN
        masterPitch = 1.0f;

    // Read before the master pitch changes, as the offset is measured from it.
    const float currentTone = getToneOffset();
    setMasterPitchOffset (masterPitch);
    // Stored values outside what the controls reach would make the output unbounded.
    setVolume (juce::jlimit (0.0f, 1.0f, number ("volume", getVolume(), getVolume())));
    setPan (juce::jlimit (0.0f, 1.0f, number ("pan", getPan(), getPan())));
    setSkew (juce::jlimit (-1.0f, 1.0f, number ("skew", getSkew(), getSkew())));
    setOvertoneDepth (juce::jlimit (4.0f, 128.0f, number ("blepOvertoneDepth", defaultOvertoneDepth, getOvertoneDepth())));
    setPhaseOffsetTarget (number ("phaseAngleTarget", getPhaseOffsetTarget(), getPhaseOffsetTarget()));
    setStereo ((bool) tree.getProperty ("stereo", false));
    hardSync.store (true, std::memory_order_relaxed);

    const float tone = number ("toneOffset", 0.0f, std::isfinite (currentTone) ? currentTone : 0.0f);
    const float ratio = toneRatioFor (masterPitch, tone);
    // An offset of 2000 semitones would overflow the ratio to infinity; the master pitch as the
    // ratio amounts to a tone offset of 0.
    setToneRatio (std::isfinite (ratio) && ratio > 0.0f ? ratio : masterPitch);
}
