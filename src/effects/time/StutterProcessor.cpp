#include "effects/time/StutterProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "effects/time/RingBufferOps.h"
#include "engine/BarPosition.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
constexpr float stutterProcessorShortestMeasures = 1.0f / 256.0f, stutterProcessorLongestMeasures = 0.5f;
constexpr int stutterProcessorLengthQuantisation = 5, stutterProcessorWindowQuantisation = 3, stutterProcessorMoveQuantisation = 5;
constexpr int stutterProcessorAllPitchClasses = 4095;
constexpr float stutterProcessorLongestMove = 4.0f, stutterProcessorMoveSkew = 0.25f;
constexpr int stutterProcessorReservedSpeeds = 1000;
constexpr float stutterProcessorSnapUpFraction = 0.8f; // a start this far into a window goes to the next grid line
constexpr int stutterProcessorPlainToggle = 1;
constexpr double stutterProcessorLengthTolerance = 0.01;
// A host's tempo of 1 BPM would ask for minutes of history, allocated on the
// audio thread (a near-0 tempo for gigabytes): bars are taken as no longer than this.
constexpr double stutterProcessorLongestBarSeconds = 60.0;

// 1/256 .. 1/2 bar with 1/16 bar in the middle of the control.
juce::NormalisableRange<float> stutterProcessorMeasuresRange()
{
    const auto skew = (float) (std::log (0.5) / std::log (0.11811024));
    return { stutterProcessorShortestMeasures, stutterProcessorLongestMeasures, 0.0f, skew };
}

MidiParam* stutterProcessorAddTempoLength (StutterProcessor& owner, const char* name, const char* shownName, int quantisation)
{
    EffectFrame::ParameterSetup s;
    s.units = "ms";
    s.start = 0.01f;
    s.end = 500.0f;
    s.useSkewCentre = true;
    s.skewCentre = 50.0f;
    s.defaultValue = 50.0f;
    s.initialValue = 50.0f;

    auto* p = EffectFrame::addOwnParameter (owner, name, s);
    p->setName (shownName);
    p->setModeRange (ParameterValueObject::tempoMode, stutterProcessorMeasuresRange(), false);
    p->setBeatQuantisation (quantisation);
    p->setPlainValue (0.125f);
    return p;
}

MidiParam* stutterProcessorAddPercent (StutterProcessor& owner, const char* name, const char* shownName)
{
    EffectFrame::ParameterSetup s;
    s.units = "%";
    s.start = 0.0f;
    s.end = 100.0f;
    auto* p = EffectFrame::addOwnParameter (owner, name, s);
    p->setName (shownName);
    return p;
}

// Copies count samples of the looping source, from sourceStart on, into the
// destination at destStart: as many times round the source as needed.
void stutterProcessorCopyLooped (juce::AudioBuffer<float>& dest, int destStart, int count,
                        const juce::AudioBuffer<float>& source, int sourceStart, int channels) noexcept
{
    const int length = source.getNumSamples();

    if (count <= 0)
        return;

    if (length <= 0)
    {
        for (int c = 0; c < channels; ++c)
            dest.clear (c, destStart, count);

        return;
    }

    int from = ((sourceStart % length) + length) % length;

    while (count > 0)
    {
        const int n = juce::jmin (count, length - from);

        for (int c = 0; c < channels; ++c)
            dest.copyFrom (c, destStart, source, c, from, n);

        destStart += n;
        count -= n;
        from = 0;
    }
}

float stutterProcessorRms (const juce::AudioBuffer<float>& b, int channel, int n) noexcept
{
    return n > 0 ? b.getRMSLevel (channel, 0, n) : 0.0f;
}

// The two-channel level the effect compares: the mean of the channels' RMS.
float stutterProcessorLevel (const juce::AudioBuffer<float>& b, int n) noexcept
{
    if (b.getNumChannels() >= 2)
        return 0.5f * stutterProcessorRms (b, 0, n) + 0.5f * stutterProcessorRms (b, 1, n);

    return b.getNumChannels() == 1 ? stutterProcessorRms (b, 0, n) : 0.0f;
}

bool stutterProcessorAllFinite (const juce::AudioBuffer<float>& b, int channels, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        const auto* d = b.getReadPointer (c);
        float acc = 0.0f;

        for (int i = 0; i < n; ++i)
            acc += d[i] * 0.0f; // NaN for any NaN or infinity

        if (acc != 0.0f)
            return false;
    }

    return true;
}

// Sizes a buffer whose content is rebuilt after the call, keeping its storage.
void stutterProcessorSetLength (juce::AudioBuffer<float>& b, int length)
{
    if (b.getNumSamples() != length || b.getNumChannels() != 2)
        b.setSize (2, length, false, false, true);
}
} // namespace

StutterProcessor::StutterProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = stutterTypeCode;

    auto* enabled = EffectFrame::addPlainProxy (*this, enabledParam);
    enabled->getValueObject()->setWholeNumbers (true); // a toggle for the host
    enabled->buttonMode = stutterProcessorPlainToggle;
    EffectFrame::addPlainProxy (*this, mixParam);

    stutterProcessorAddTempoLength (*this, "Grain Length", "Size", stutterProcessorLengthQuantisation);
    stutterProcessorAddTempoLength (*this, "Grain Window", "Window", stutterProcessorWindowQuantisation);

    {
        EffectFrame::ParameterSetup s;
        s.units = "%";
        s.start = 50.0f;
        s.end = 200.0f;
        s.defaultValue = 100.0f;
        s.initialValue = 100.0f;
        auto* freq = EffectFrame::addOwnParameter (*this, "Grain Freq", s);
        freq->setName ("Freq");
        freq->getValueObject()->setRange (50.0f, 200.0f);
        freq->setModeRange (ParameterValueObject::pitchMode, { -24.0f, 24.0f, 0.0f, 1.0f }, false);
        freq->setPitchQuantisation (stutterProcessorAllPitchClasses);
        freq->setPlainValue (0.0f);
    }

    {
        EffectFrame::ParameterSetup s;
        s.units = "%";
        s.start = -stutterProcessorLongestMove;
        s.end = stutterProcessorLongestMove;
        s.defaultValue = 0.0f;
        auto* move = EffectFrame::addOwnParameter (*this, "Grain Move", s);
        move->setName ("Move");
        move->setModeRange (ParameterValueObject::tempoMode,
                            { -stutterProcessorLongestMove, stutterProcessorLongestMove, 0.0f, stutterProcessorMoveSkew, true }, false);
        move->setBeatQuantisation (stutterProcessorMoveQuantisation);
        move->setPlainValue (0.0f);
    }

    stutterProcessorAddPercent (*this, "Grain Position", "Position");
    stutterProcessorAddPercent (*this, "Fade Length", "Fade");

    dryLevel.setCurrentAndTargetValue (1.0f);
    gate = false;
    speeds.reserve (stutterProcessorReservedSpeeds);

    // Their values now are no moves.
    positionTaken = getParameterById (grainPositionIndex)->getPlainValue();
    chosenPosition = getParameterById (grainPositionIndex)->getNormalisedValue();
    fadeTaken = getParameterById (fadeLengthIndex)->getPlainValue();

    registerParameters();
}

StutterProcessor::~StutterProcessor()
{
    stopLoadSaveThread();
}

//==============================================================================
float StutterProcessor::lengthInSamples (int index) const noexcept
{
    auto* p = parameterAt (index);
    const auto units = p->getUnits();
    const float v = p->getPlainValue();

    if (units == "meas")
        return v * (float) getHistoryLength();

    if (units == "ms")
        return v * (float) rate.load() / 1000.0f;

    return v;
}

float StutterProcessor::getGrainLengthSamples() const noexcept
{
    return lengthInSamples (grainLengthIndex);
}

float StutterProcessor::getWindowLengthSamples() const noexcept
{
    return lengthInSamples (grainWindowIndex);
}

float StutterProcessor::getRequestedSpeed() const noexcept
{
    auto* p = parameterAt (grainFreqIndex);
    const float v = p->getPlainValue();

    // 2^(v/12) over 50..200 would ask for speeds up to 10^5.
    if (p->getUnits() == "%")
        return v / 100.0f;

    return std::pow (2.0f, v / 12.0f);
}

bool StutterProcessor::isEnabled() const noexcept
{
    auto* v = enabledParam.getValueObject();
    return v != nullptr && v->getValue() != 0.0f;
}

//==============================================================================
void StutterProcessor::setGrainStart (int position) noexcept
{
    requestedStart.store (position);
}

void StutterProcessor::rebuildGrain (bool flushTail) noexcept
{
    const int wanted = flushTail ? rebuildFlushingTail : rebuildKeepingTail;
    int current = requestedRebuild.load();

    while (current < wanted && ! requestedRebuild.compare_exchange_weak (current, wanted))
    {
    }
}

void StutterProcessor::setDryTarget (float target) noexcept
{
    requestedDryTarget.store (juce::jmax (0.0f, target));
}

void StutterProcessor::parameterValueChanged (int index, float normalisedValue)
{
    InternalPlugin::parameterValueChanged (index, normalisedValue);

    // "Grain Position" and "Fade Length" are read by the next block itself.
    if (index == enabledIndex && liveParam.getPlainValue() != 0.0f)
    {
        if (normalisedValue != 1.0f)
            setDryTarget (1.0f);
        else
            setGrainStart (-1); // at the write position

        requestedReadReset.store (true);
    }

    sendChangeMessage();
}

void StutterProcessor::loadExtraState (juce::ValueTree)
{
    if (auto* move = getParameterById (grainMoveIndex))
        if (auto* value = move->getValueObject())
        {
            const auto full = value->copyRange();
            move->setCurrentRange (full.start, full.end);
        }
}

//==============================================================================
void StutterProcessor::resizeBarBuffers (int samplesPerBar)
{
    // Storage for a bar plus one sample is kept from prepare: a steady tempo never allocates.
    setRingLength (historyRing, historyPages, 2, samplesPerBar);
    historyRing.clear();
    setRingLength (grainBuffer, grainPages, 2, juce::jmax (1, samplesPerBar / 2));
    grainBuffer.clear();
    grainLengthShown.store (grainBuffer.getNumSamples(), std::memory_order_relaxed);
    historyLength.store (samplesPerBar, std::memory_order_relaxed);
    for (auto& o : overviews)
        o.setHistoryLength (samplesPerBar);

    if (grainStart.load() >= samplesPerBar)
        grainStart.store (0, std::memory_order_relaxed);

    if (writePosition.load() >= samplesPerBar)
        writePosition.store (0, std::memory_order_relaxed);
}

int StutterProcessor::barLength() const noexcept
{
    const double shared = sharedData->sampleRate.load();
    const double longest = stutterProcessorLongestBarSeconds * (shared > 0.0 ? shared : rate.load());
    return (int) juce::jlimit (1.0, longest, (double) sharedData->getSamplesPerBar());
}

int StutterProcessor::longestBar (double preparedRate) const noexcept
{
    return (int) (stutterProcessorLongestBarSeconds * juce::jmax (sharedData->sampleRate.load(), preparedRate));
}

void StutterProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    rate.store (sampleRate);
    resampler.prepare ((int) sampleRate);
    tailRing.prepare ((int) (sampleRate / 20.0)); // 50 ms tails

    const int bar = barLength();
    const int block = juce::jmax (1, maximumBlockSize);

    // Reserve for the longest bar any tempo may ask for, then take the working
    // sizes within that storage: a slower tempo never allocates on the audio
    // thread, and only the bar in use takes memory (reserveRingStorage).
    const int longest = longestBar (sampleRate);
    reserveRingStorage (historyRing, historyPages, 2, longest + 1, reservedHistory);
    reserveRingStorage (grainBuffer, grainPages, 2, longest + 1, reservedGrain);
    resizeBarBuffers (bar);

    // A block reads at most four times its length of grain, plus the interpolation's neighbours.
    sourceBuffer.setSize (2, juce::jmax (bar / 2, 4 * block + 3), false, false, true);
    sourceBuffer.clear();
    outputBuffer.setSize (2, block, false, false, true);
    outputBuffer.clear();

    speeds.reserve ((size_t) juce::jmax ((int) sampleRate, block, stutterProcessorReservedSpeeds));
    speeds.assign ((size_t) sampleRate, 1.0f); // the last speed is 1 until the first block

    dryLevel.reset ((int) std::floor (sampleRate * 0.01));
    speedSmoother.reset ((int) std::floor (sampleRate * 0.01));
    dynamicsGain.reset ((int) std::floor (sampleRate * 0.001));
    setReadPosition (0.0);
    run.reset();
}

void StutterProcessor::reset()
{
    historyRing.clear();
    grainBuffer.clear();
    tailRing.clearRegion (0, tailRing.getRing().getNumSamples());
    for (auto& o : overviews)
        o.clear();
    resampler.reset();
    setReadPosition (0.0);
    dryLevel.setCurrentAndTargetValue (dryLevel.getTargetValue());
    speedSmoother.setCurrentAndTargetValue (speedSmoother.getTargetValue());

    // A gain target from a damaged level must not stay.
    const float g = dynamicsGain.getTargetValue();
    dynamicsGain.setCurrentAndTargetValue (std::isfinite (g) ? g : 1.0f);
}

void StutterProcessor::setReadPosition (double position) noexcept
{
    readPosition = position;
    readPositionShown.store ((float) position, std::memory_order_relaxed);
}

int StutterProcessor::grainSizeFor (float speed) const noexcept
{
    const int h = getHistoryLength();
    // The grain never spans more than the history holds.
    const double span = juce::jmin ((double) getGrainLengthSamples() * (double) speed, (double) h);

    if (! (span > -1.0))
        return 0;

    // The parameter's value comes back through its skew a hair off: a length within
    // a hundredth of a sample of a whole one counts as that.
    return (int) std::ceil (span - stutterProcessorLengthTolerance) + 1;
}

//==============================================================================
void StutterProcessor::takeControlMoves() noexcept
{
    // Read here rather than from the change notices: a notice runs on the
    // message thread whenever it gets there, the grain may have moved on by
    // then, and a bounce would depend on that thread's timing.
    auto* position = parameterAt (grainPositionIndex);

    if (const float plain = position->getPlainValue(); plain != positionTaken)
    {
        positionTaken = plain;
        chosenPosition = position->getNormalisedValue();

        if (const int h = getHistoryLength(); h > 0)
        {
            const auto p = (int) std::trunc ((double) h * position->getNormalisedValue()) % h;

            // The block's own write of the start comes back a sample off at most.
            if (std::abs (p - getGrainStart()) > 1)
                applyGrainStart (p);
        }
    }

    if (const float plain = parameterAt (fadeLengthIndex)->getPlainValue(); plain != fadeTaken)
    {
        fadeTaken = plain;
        rebuildGrain (false);
    }
}

void StutterProcessor::takeRequests() noexcept
{
    takeControlMoves();

    const float dry = requestedDryTarget.exchange (-1.0f);

    if (dry >= 0.0f)
        dryLevel.setTargetValue (dry);

    const int start = requestedStart.exchange (noStartRequest);

    if (start != noStartRequest)
        applyGrainStart (start);

    const int rebuild = requestedRebuild.exchange (noRebuild);

    if (rebuild != noRebuild)
        applyRebuild (rebuild == rebuildFlushingTail);

    if (requestedReadReset.exchange (false))
        setReadPosition (0.0);
}

void StutterProcessor::applyGrainStart (int p) noexcept
{
    const int h = getHistoryLength();
    const float length = getGrainLengthSamples();

    // A grain of at most 1/256 bar is never moved.
    if (h <= 0 || length <= (float) (h / 256))
        return;

    if (p == -1)
        p = getWritePosition();

    p = ((p % h) + h) % h;
    const int start = getGrainStart();

    if (start <= p && (double) p <= (double) start + std::trunc ((double) length * (double) speedSmoother.getTargetValue()))
        return; // inside the current grain

    placeGrain (snappedStart (p));
}

int StutterProcessor::snappedStart (int p) const noexcept
{
    const int h = getHistoryLength();

    // A window below one sample counts as one sample.
    const double w = juce::jmax (1.0, (double) getWindowLengthSamples());
    const int whole = (int) juce::jmin ((double) h, std::trunc (w));
    const int r = whole > 0 ? p % whole : 0;

    if ((double) r / w > stutterProcessorSnapUpFraction)
        return (int) std::fmod (std::trunc ((double) p - r + w), (double) h);

    return p - r;
}

void StutterProcessor::placeGrain (int p) noexcept
{
    const int h = getHistoryLength();
    grainStart.store (p, std::memory_order_relaxed);

    auto* position = getParameterById (grainPositionIndex);
    position->setNormalisedValue ((float) p / (float) h, false, 0.0);
    positionTaken = position->getPlainValue(); // the block's own write is no move

    applyRebuild (true);

    if (gate.load())
        dryLevel.setTargetValue (0.0f);
}

void StutterProcessor::restartGrain() noexcept
{
    tailRing.clearRegion (0, tailRing.getRing().getNumSamples());
    resampler.reset();
    speedSmoother.setCurrentAndTargetValue (speedSmoother.getTargetValue());
    dryLevel.setCurrentAndTargetValue (dryLevel.getTargetValue());
    dynamicsGain.setCurrentAndTargetValue (dynamicsGain.getTargetValue());
    setReadPosition (0.0);

    const int h = getHistoryLength();

    // A grain of at most 1/256 bar is never moved, so it has no start to go back to.
    if (h > 0 && getGrainLengthSamples() > (float) (h / 256))
        placeGrain (snappedStart (juce::jlimit (0, h - 1, (int) std::trunc ((double) h * chosenPosition))));
    else
        applyRebuild (false);
}

void StutterProcessor::applyRebuild (bool flushTail) noexcept
{
    if (! isEnabled())
        return;

    if (flushTail && readPosition != 0.0)
    {
        // The old grain goes on in the tail ring from where it was, fading out.
        tailRing.writeGrain (readPosition, grainBuffer, 1.0f, speeds.empty() ? 0.0f : speeds.back(), 0);
        setReadPosition (0.0);
    }

    const int n = grainSizeFor (speedSmoother.getTargetValue());

    if (n <= 0)
        return;

    auto fade = (int) std::trunc (getParameterById (fadeLengthIndex)->getNormalisedValue() * ((float) n * 0.5f));

    setRingLength (grainBuffer, grainPages, 2, n);
    grainLengthShown.store (n, std::memory_order_relaxed);

    if (getHistoryLength() > 0)
        stutterProcessorCopyLooped (grainBuffer, 0, n, historyRing, getGrainStart(), 2);
    else
        grainBuffer.clear();

    // At least a millisecond of fade, and never more than half the grain at each end.
    fade = juce::jmin (juce::jmax (fade, (int) (rate.load() / 1000.0)), n / 2);

    if (fade > 0)
    {
        for (int c = 0; c < 2; ++c)
        {
            grainBuffer.applyGainRamp (c, 0, fade, 0.0f, 1.0f);
            grainBuffer.applyGainRamp (c, n - fade, fade, 1.0f, 0.0f);
        }
    }
}

//==============================================================================
void StutterProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    if (n <= 0 || channels <= 0)
        return;

    const bool cleanInput = stutterProcessorAllFinite (buffer, channels, n);

    takeRequests();

    if (run.next (TransportRun::positionFor (getPlayHead(), sharedData->playHead), n, rate.load()).started)
        restartGrain();

    // 1, 2: the speed, and a grain of a new length.
    const float speed = getRequestedSpeed();
    speedSmoother.setTargetValue (speed);
    speedTarget.store (speed, std::memory_order_relaxed);

    if (grainSizeFor (speed) != grainBuffer.getNumSamples())
        applyRebuild (true);

    // 3: the input level.
    const float inputLevel = stutterProcessorLevel (buffer, n);

    // 4-6: the history, aligned to the bar at every block.
    const double f = barPositionFraction (sharedData->playHead.getStoredPosition());
    const int bar = barLength();

    if (bar != historyRing.getNumSamples())
        resizeBarBuffers (bar);

    {
        const int h = historyRing.getNumSamples();
        const int wp = barSampleAt (f, h);
        const int toWrite = juce::jmin (n, h);

        // Mono blocks write channel 0 only.
        for (int c = 0; c < channels; ++c)
        {
            const int first = juce::jmin (toWrite, h - wp);
            historyRing.copyFrom (c, wp, buffer, c, 0, first);

            if (toWrite > first)
                historyRing.copyFrom (c, 0, buffer, c, first, toWrite - first);
        }

        for (int c = 0; c < channels; ++c)
            overviews[c].update (historyRing.getReadPointer (c), wp, toWrite);
        writePosition.store ((wp + n) % h, std::memory_order_relaxed);
    }

    // 7: the dry level, one ramp per block.
    {
        const float before = dryLevel.getCurrentValue();
        const float after = dryLevel.skip (n);

        for (int c = 0; c < channels; ++c)
            buffer.applyGainRamp (c, 0, n, before, after);
    }

    // 8: the grain.
    if (isEnabled())
    {
        const double frac = std::fmod (readPosition, 1.0);

        if ((int) speeds.size() != n)
            speeds.resize ((size_t) n);

        double sum = 0.0;

        for (int i = 0; i < n; ++i)
        {
            speeds[(size_t) i] = speedSmoother.getNextValue();
            sum += speeds[(size_t) i];
        }

        const double end = sum + frac;
        const int sourceLength = (int) (std::ceil (end) + 1.0);
        stutterProcessorSetLength (sourceBuffer, sourceLength);
        sourceBuffer.clear();

        const int g = grainBuffer.getNumSamples();
        const float move = getParameterById (grainMoveIndex)->getPlainValue();
        double nextRead;

        if (move != 0.0f && readPosition + sum >= (double) g)
        {
            // The grain ends inside this block: the rest of it, then the next grain.
            const int r = juce::jlimit (0, sourceLength, (int) ((double) g - readPosition));
            stutterProcessorCopyLooped (sourceBuffer, 0, r, grainBuffer, (int) readPosition, 2);

            auto* moveParam = getParameterById (grainMoveIndex);
            const int h = getHistoryLength();

            if (moveParam->getUnits() == "meas" && h > 0)
            {
                const double v = getParameterById (grainLengthIndex)->getPlainValue();
                const double moved = std::fmod ((double) move * h * v + getGrainStart() + h, (double) h);
                grainStart.store (((int) std::trunc (moved) + h) % h, std::memory_order_relaxed);
            }

            setReadPosition (0.0);
            applyRebuild (true);
            stutterProcessorCopyLooped (sourceBuffer, r, sourceLength - r, grainBuffer, 0, 2);

            // Resumes after what the block consumed of the new grain.
            const int newLength = juce::jmax (1, grainBuffer.getNumSamples());
            nextRead = std::fmod (juce::jmax (0.0, frac + sum - r), (double) newLength);
        }
        else
        {
            stutterProcessorCopyLooped (sourceBuffer, 0, sourceLength, grainBuffer, (int) readPosition, 2);
            nextRead = g > 0 ? std::fmod (readPosition + sum, (double) g) : 0.0;
        }

        if (outputBuffer.getNumSamples() < n)
            outputBuffer.setSize (2, n, false, false, true);

        for (int c = 0; c < 2; ++c)
            outputBuffer.clear (c, 0, n);

        resampler.resampleWithSpeeds (sourceBuffer, outputBuffer, speeds.data(), n, (float) frac);
        setReadPosition (nextRead);

        for (int c = 0; c < channels; ++c)
        {
            if (gate.load())
                buffer.copyFrom (c, 0, outputBuffer, c, 0, n);
            else
                buffer.addFrom (c, 0, outputBuffer, c, 0, n);
        }
    }

    // 9: the tail always finishes.
    tailRing.mixInto (buffer);

    // 10, 11: level matching, one ramp per block.
    if (dynamics.load())
    {
        const float out = stutterProcessorLevel (buffer, n);

        // A silent output keeps the target it had.
        if (out > 0.0f && std::isfinite (inputLevel / out))
            dynamicsGain.setTargetValue (inputLevel / out);
    }

    {
        const float before = dynamicsGain.getCurrentValue();
        const float after = dynamicsGain.skip (n);

        if (before != 1.0f || after != 1.0f)
            for (int c = 0; c < channels; ++c)
                buffer.applyGainRamp (c, 0, n, before, after);
    }

    // A damaged block leaves nothing behind in the history, grain or tail.
    if (! cleanInput || ! stutterProcessorAllFinite (buffer, channels, n))
        reset();
}
