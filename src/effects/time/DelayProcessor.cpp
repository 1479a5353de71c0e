#include "effects/time/DelayProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "effects/time/RingBufferOps.h"
#include "plugin/MySharedData.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr int delayMeasuresQuantisation = 5; // tempo mode, units "meas"
constexpr double delayDefaultTempo = 120.0;
constexpr int delayDefaultNumerator = 4;
constexpr int delayMidiBytes = 2048;
const juce::Identifier delayLegacyMixChild ("Mix");
const juce::Identifier delayLegacyWetChild ("wet");
const juce::Identifier delayValueKey ("value");

juce::Identifier delayFilterChild (int tap)
{
    return juce::Identifier ("filter" + juce::String (tap));
}

// (position mod length) for a position that may be negative.
int delayWrap (double position, int length) noexcept
{
    const auto p = (std::int64_t) position % (std::int64_t) length;
    return (int) (p < 0 ? p + length : p);
}

// Clears n samples of one ring channel from position on, wrapping once.
void delayClearRingSpan (juce::AudioBuffer<float>& ring, int channel, int position, int n) noexcept
{
    const int length = ring.getNumSamples();

    if (position < 0 || position >= length || n <= 0)
        return;

    const int first = juce::jmin (n, length - position);
    juce::FloatVectorOperations::clear (ring.getWritePointer (channel, position), first);
    juce::FloatVectorOperations::clear (ring.getWritePointer (channel), juce::jmin (n - first, position));
}

void delayClearAll (juce::AudioBuffer<float>& b) noexcept
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        juce::FloatVectorOperations::clear (b.getWritePointer (ch), b.getNumSamples());
}

// "Wet" and "Dry": -80..0 dB, skew 3, the default as a normalised position.
void delaySetLevelRange (MidiParam& p, float defaultProportion)
{
    p.setCurrentRange (-80.0f, 0.0f);
    p.getValueObject()->setRange (-80.0f, 0.0f);
    p.setUnits ("dB");
    p.setSkew (3.0);
    p.getValueObject()->setDefaultValue (defaultProportion, true);
}

MidiParam* delayAddLevel (InternalPlugin& owner, const juce::String& name, float defaultProportion)
{
    auto* p = new MidiParam (name, MidiParam::Range (0.0f, 1.0f));
    owner.parameters.add (p);
    delaySetLevelRange (*p, defaultProportion);
    p->setPlainValue (0.0f);
    return p;
}

MidiParam* delayAddPlain (InternalPlugin& owner, const juce::String& name)
{
    auto* p = new MidiParam (name, MidiParam::Range (0.0f, 1.0f));
    owner.parameters.add (p);
    return p;
}
} // namespace

//==============================================================================
DelayTap::DelayTap()
{
    enabledParam.setPlainValue (1.0f);
    autoLoadDefaultPreset = false;
    isRoot = false;
    line.clear();
    work.clear();
    setFilterType (tapFilterType);
}

//==============================================================================
DelayProcessor::DelayProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = delayTypeCode;

    for (auto& tap : taps)
        tap = std::make_unique<DelayTap>();

    enabledParam.setPlainValue (1.0f);
    mixParam.setNormalisedValue (1.0f, true, 0.0);

    EffectFrame::addPlainProxy (*this, enabledParam);
    delayAddLevel (*this, "Wet", 0.7f);
    delayAddLevel (*this, "Dry", 1.0f);

    for (int t = 0; t < numTaps; ++t)
    {
        auto& tap = *taps[(size_t) t];
        const juce::String n (t + 1);

        auto* gain = delayAddPlain (*this, "Gain " + n);
        gain->setUnits ("dB");
        gain->setCurrentRange (-80.0f, 0.0f);
        gain->setPlainValue (-10.0f);
        gain->setSkewForCentre (-12.0f);
        gain->setDefaultValue (-6.0f, false);

        auto* feedback = delayAddPlain (*this, "Feedback " + n);
        feedback->setUnits ("%");
        feedback->setCurrentRange (0.0f, 100.0f);
        feedback->setPlainValue (0.5f);
        feedback->setDefaultValue (0.0f, true);

        auto* time = delayAddPlain (*this, "Time " + n);
        time->setSkew (0.4);
        time->setUnits ("meas");
        time->setCurrentRange (1.0f / 64.0f, 1.0f);
        time->setNormalisedValue (0.25f, false, 0.0);
        time->setBeatQuantisation (delayMeasuresQuantisation);
        time->setDefaultValue (0.25f, true);

        auto* offset = delayAddPlain (*this, "Offset " + n);
        offset->setUnits ("meas");
        offset->getValueObject()->setRange (0.0f, 1.0f);
        offset->setCurrentRange (0.0f, 1.0f);
        offset->setPlainValue (0.0f);
        offset->setBeatQuantisation (delayMeasuresQuantisation);
        offset->setDefaultValue (0.0f, true);

        auto* pan = delayAddPlain (*this, "Pan " + n);
        pan->setUnits ("%");
        pan->setCurrentRange (-100.0f, 100.0f);
        pan->setPlainValue (0.0f);
        pan->setDefaultValue (0.5f, true);

        auto* sweep = EffectFrame::addNamedProxy (*this, "Sweep " + n, *tap.freqParam);
        sweep->setName ("Freq " + n);
        sweep->setUnits ("Hz");

        EffectFrame::addNamedProxy (*this, "Res " + n, *tap.resParam);

        auto* lfoFreq = EffectFrame::addNamedProxy (*this, "LFO F " + n, *tap.getParameterById (AutoFilterProcessor::lfoFreqIndex));
        lfoFreq->setUnits ("meas");
        lfoFreq->getValueObject()->setRange (1.0f / 64.0f, 2.0f);
        lfoFreq->setCurrentRange (1.0f / 64.0f, 2.0f);

        EffectFrame::addNamedProxy (*this, "LFO Amt " + n, *tap.getParameterById (AutoFilterProcessor::lfoAmpIndex));
    }

    getParameterById (tapIndex (0, tapTime))->setPlainValue (0.5f);
    getParameterById (tapIndex (1, tapTime))->setPlainValue (0.25f);
    getParameterById (tapIndex (0, tapFreq))->setPlainValue (3000.0f);
    getParameterById (tapIndex (1, tapFreq))->setPlainValue (18000.0f);
    getParameterById (tapIndex (0, tapRes))->setPlainValue (0.5f);
    getParameterById (tapIndex (1, tapRes))->setNormalisedValue (0.2f, true, 0.0);

    tapMidi.ensureSize (delayMidiBytes);

    registerParameters();
}

DelayProcessor::~DelayProcessor()
{
    stopLoadSaveThread();
}

bool DelayProcessor::isLoadingState()
{
    return InternalPlugin::isLoadingState() || taps[0]->isLoadingState() || taps[1]->isLoadingState();
}

void DelayProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    EffectFrame::forwardPlayHead (*this, newPlayHead, { taps[0].get(), taps[1].get() });
}

float DelayProcessor::decibelsToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

//==============================================================================
void DelayProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    const int block = juce::jmax (1, maximumBlockSize);
    const int lineLength = (int) (DelayTap::lineSeconds * sampleRate);

    for (auto& tap : taps)
    {
        if (tap->line.getNumSamples() != lineLength)
        {
            allocateSamplePages (tap->line, tap->linePages, 2, juce::jmax (1, lineLength));
            tap->line.clear();
            tap->writePosition = 0.0;
        }

        if (tap->work.getNumSamples() != block)
        {
            tap->work.setSize (2, block);
            tap->work.clear();
        }

        tap->isRoot = false;
        tap->prepareToPlay (sampleRate, block);
    }

    // The times follow the rate and tempo the next block sees.
    timesChanged = true;
    // Echoes from before clear when the transport plays after a prepare, even
    // where the host stopped calling without a stopped block.
    transportWasPlaying = false;
}

void DelayProcessor::ensureWorkBuffers (int numSamples)
{
    // Their contents never outlive a block: only a block longer than any before allocates.
    for (auto& tap : taps)
        if (tap->work.getNumSamples() != numSamples)
            tap->work.setSize (2, numSamples, false, false, true);
}

double DelayProcessor::toMilliseconds (MidiParam& p, double tempo, int numerator) const noexcept
{
    const double v = p.getPlainValue();
    const auto units = p.getUnits();

    if (units == "meas")
        return v / (tempo / (numerator * 60.0)) * 1000.0;

    if (units == "Hz")
        return 1000.0 / v;

    if (units == "sec")
        return v * 1000.0;

    return v;
}

void DelayProcessor::updateTapTimes (double rate, double tempo, int numerator) noexcept
{
    auto samples = [] (double s) { return std::isfinite (s) && s > 0.0 ? s : 0.0; };

    for (size_t i = 0; i < timeInputs.size(); ++i)
    {
        auto& p = *getParameterById (timeInputIndex ((int) i));
        timeInputs[i] = { p.getPlainValue(), &p.getValueObject()->getUnits() };
    }

    for (int t = 0; t < numTaps; ++t)
    {
        auto& tap = *taps[(size_t) t];
        tap.delay = samples (rate / 1000.0 * toMilliseconds (*getParameterById (tapIndex (t, tapTime)), tempo, numerator));
        tap.offset = samples (rate * 0.001 * toMilliseconds (*getParameterById (tapIndex (t, tapOffset)), tempo, numerator));
    }
}

int DelayProcessor::timeInputIndex (int i) noexcept
{
    return tapIndex (i / 2, i % 2 == 0 ? tapTime : tapOffset);
}

bool DelayProcessor::timeInputsMoved() noexcept
{
    // The listener's flag may come a few blocks late: a value or units moved
    // since the last conversion are taken up at once.
    for (size_t i = 0; i < timeInputs.size(); ++i)
    {
        auto& p = *getParameterById (timeInputIndex ((int) i));

        if (p.getPlainValue() != timeInputs[i].value || &p.getValueObject()->getUnits() != timeInputs[i].units)
            return true;
    }

    return false;
}

void DelayProcessor::reset()
{
    for (auto& tap : taps)
    {
        tap->line.clear();
        delayClearAll (tap->work);
        tap->lastOutputGains = {};
        tap->lastFeedbackGain = 0.0f;
        tap->AutoFilterProcessor::reset();
    }

    lastDryGain = 0.0f;
}

bool DelayProcessor::isRunaway (const juce::AudioBuffer<float>& buffer) const noexcept
{
    const int n = buffer.getNumSamples();

    // Every channel: an infinity in one alone would circulate in the feedback for ever.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* x = buffer.getReadPointer (ch);
        double sum = 0.0;

        for (int i = 0; i < n; ++i)
            sum += (double) x[i] * (double) x[i];

        const double rms = std::sqrt (sum / n);

        if (! (rms <= (double) runawayRms))
            return true;
    }

    return false;
}

void DelayProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    if (n <= 0 || channels <= 0 || taps[0]->line.getNumSamples() <= 1)
        return;

    ensureWorkBuffers (n);

    if (gainsResetRequested.exchange (false))
        for (auto& tap : taps)
            tap->lastOutputGains = {};

    // The tap times, converted here only: at the first block, after a load or
    // a change of "Time" or "Offset", and when tempo, metre or rate moved.
    {
        const auto position = sharedData->playHead.getStoredPosition();
        double tempo = position.getBpm().orFallback (delayDefaultTempo);

        if (! std::isfinite (tempo) || tempo <= 0.0)
            tempo = delayDefaultTempo;

        int numerator = sharedData->playHead.getTimeSigNumerator();

        if (numerator <= 0)
            numerator = delayDefaultNumerator;

        double rate = sharedData->sampleRate.load();

        if (! (rate > 0.0))
            rate = getSampleRate();

        if (timesChanged.exchange (false) || timeInputsMoved() || tempo != lastTempo || numerator != lastNumerator || rate != lastRate)
        {
            updateTapTimes (rate, tempo, numerator);
            lastTempo = tempo;
            lastNumerator = numerator;
            lastRate = rate;
        }
    }

    // Old echoes do not resume after a pause: the lines clear when the
    // transport starts playing again. Read from the host's timeline, not the
    // wall clock, so a bounce that waits between blocks sounds as one that
    // does not. A stopped transport keeps the echoes of live input.
    const bool playing = sharedData->playHead.getStoredPosition().getIsPlaying();

    if (playing && ! transportWasPlaying)
        for (auto& tap : taps)
            tap->line.clear();

    transportWasPlaying = playing;

    for (auto& tap : taps)
    {
        const int at = (int) tap->writePosition;
        copyToRingWithRamp (tap->line, at, buffer, 1.0f, 1.0f);

        // A mono block leaves no old right channel behind to be replayed.
        if (channels < 2)
            delayClearRingSpan (tap->line, 1, at, n);
    }

    const float dry = decibelsToGain (getParameterById (dryIndex)->getPlainValue());

    for (int ch = 0; ch < channels; ++ch)
        buffer.applyGainRamp (ch, 0, n, lastDryGain, dry);

    lastDryGain = dry;

    const float wet = decibelsToGain (getParameterById (wetIndex)->getPlainValue());

    for (int t = 0; t < numTaps; ++t)
        processTap (t, buffer, midi, wet);

    if (isRunaway (buffer))
    {
        reset();
        buffer.clear();
    }
}

void DelayProcessor::processTap (int t, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, float wet) noexcept
{
    auto& tap = *taps[(size_t) t];
    const int n = buffer.getNumSamples();
    const int length = tap.line.getNumSamples();

    const float g = decibelsToGain (getParameterById (tapIndex (t, tapGain))->getPlainValue()) * wet;

    if (g < skippedTapGain)
        return;

    // 0 dB on the near side, -3 dB each at the centre, -24 dB on the far side.
    const double p = getParameterById (tapIndex (t, tapPan))->getNormalisedValue();
    const double panGains[2] = { decibelsToGain ((float) (-3.0 * std::pow (2.0 * p, 3.0))),
                                 decibelsToGain ((float) (-3.0 * std::pow (2.0 - 2.0 * p, 3.0))) };

    // Reads and writes stay inside the line: the echo never reaches past
    // what the line still holds, nor into the block being written.
    const double delay = juce::jmax (0.0, juce::jmin (juce::jmax (tap.delay, (double) n), (double) (length - n)));
    const double offset = juce::jlimit (0.0, juce::jmax (0.0, length - n - delay), tap.offset);

    const double writeStart = std::trunc (tap.writePosition);
    const int read = delayWrap (writeStart - delay - offset + 2.0 * length, length);
    tap.writePosition = (double) delayWrap (n + tap.writePosition, length);

    const bool delayChanged = delay != tap.previousDelay;
    copyFromRingWithRamp (tap.work, tap.line, read, delayChanged ? 0.0f : 1.0f, 1.0f);

    // A new delay fades in while the old read position, offset included, fades out.
    if (delayChanged)
    {
        // Held inside the line as the new one is: an old delay shorter than
        // this block would read the input just written.
        const double old = juce::jlimit ((double) juce::jmin (n, length - n), (double) (length - n), tap.previousDelay);
        addFromRingWithRamp (tap.work, tap.line, delayWrap (writeStart - old - offset + 2.0 * length, length), 1.0f, 0.0f);
        tap.previousDelay = delay;
    }

    // The echo goes back where this block's input went, less the offset, so
    // later echoes follow each other at the delay only; unfiltered.
    const float feedback = getParameterById (tapIndex (t, tapFeedback))->getPlainValue() / 100.0f;
    addToRingWithRamp (tap.line, delayWrap (writeStart - offset + length, length), tap.work, tap.lastFeedbackGain, feedback);
    tap.lastFeedbackGain = feedback;

    tapMidi.clear();
    tapMidi.addEvents (midi, 0, -1, 0);
    tap.processBlock (tap.work, tapMidi);

    // Summed to mono and panned; the wet level enters twice, as saved settings expect.
    for (int j = 0; j < juce::jmin (2, buffer.getNumChannels()); ++j)
    {
        const auto target = (float) (wet * panGains[j] * g);
        const auto start = (float) tap.lastOutputGains[(size_t) j];

        for (int src = 0; src < 2; ++src)
            buffer.addFromWithRamp (j, 0, tap.work.getReadPointer (src), n, start, target);

        tap.lastOutputGains[(size_t) j] = target;
    }
}

//==============================================================================
void DelayProcessor::parameterValueChanged (int index, float normalisedValue)
{
    if (index != -1)
        InternalPlugin::parameterValueChanged (index, normalisedValue);

    for (int t = 0; t < numTaps; ++t)
        if (index == tapIndex (t, tapTime) || index == tapIndex (t, tapOffset))
            timesChanged = true;

    sendChangeMessage();
}

void DelayProcessor::saveExtraState (juce::ValueTree& stateTree)
{
    for (int t = 0; t < numTaps; ++t)
    {
        auto child = stateTree.getOrCreateChildWithName (delayFilterChild (t), nullptr);
        taps[(size_t) t]->saveStateInto (child);
    }
}

void DelayProcessor::loadExtraState (juce::ValueTree stateTree)
{
    gainsResetRequested = true;

    for (int t = 0; t < numTaps; ++t)
    {
        auto child = stateTree.getChildWithName (delayFilterChild (t));
        taps[(size_t) t]->loadStateFrom (child.isValid() ? child : stateTree);
    }

    auto& wetParam = *getParameterById (wetIndex);

    // States from when "Mix" was the wet control.
    if (auto mix = stateTree.getChildWithName (delayLegacyMixChild); mix.isValid())
    {
        wetParam.setNormalisedValue ((float) (double) mix.getProperty (delayValueKey, 100.0) / 100.0f, true, 0.0);
        stateTree.getOrCreateChildWithName (delayLegacyWetChild, nullptr).setProperty (delayValueKey, wetParam.getPlainValue(), nullptr);
    }

    // States from before the levels were in dB.
    if (wetParam.getCurrentRangeStart() == 0.0f)
    {
        delaySetLevelRange (wetParam, 0.7f);
        delaySetLevelRange (*getParameterById (dryIndex), 0.7f);
    }

    mixParam.setNormalisedValue (1.0f, true, 0.0);

    for (auto& tap : taps)
        tap->lfo.enabledParam.setPlainValue (1.0f);

    timesChanged = true;
    sendChangeMessage();
}
