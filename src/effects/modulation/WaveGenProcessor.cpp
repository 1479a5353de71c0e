/*
 * Feeds parameter moves, tempo and transport position into one WaveGenerator and reads the wave
 * back, either as a single control value or as an audio block. Both ways keep the same order:
 * parameters, then rate, then transport, and only then does the wave move on. A transport start
 * turns the bar position into phase with the increments just set, so the rate has to come first.
 * The values last seen, the last tempo and the last gain carry over between blocks, so later
 * blocks act on differences and gain ramps join up.
 */
#include "effects/modulation/WaveGenProcessor.h"

#include "core/InternalPluginSupport.h"
#include "effects/dynamics/EffectFrame.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
constexpr double waveGenDefaultTempo = 120.0;
constexpr double waveGenDefaultNumerator = 4.0;
constexpr double waveGenLowestMeasures = 1.0 / 256.0; // below every range the system uses
constexpr float waveGenTwoPi = 6.2831855f;
constexpr float waveGenLowestHz = 0.001f, waveGenHighestHz = 20000.0f;
constexpr float waveGenSilenceDb = -100.0f;

// Tempo mode: 1/64 .. 2 measures with half a measure in the middle.
constexpr float waveGenShortestMeasures = 1.0f / 64.0f, waveGenLongestMeasures = 2.0f;
constexpr float waveGenMeasuresSkew = 0.4915f; // ln 0.5 / ln ((0.5 - 1/64) / (2 - 1/64))
constexpr int waveGenAllPitchClasses = 4095;

// Made once: the audio thread may set it, and a text made there would allocate.
const juce::String waveGenMeasures ("meas");

EffectFrame::ParameterSetup waveGenSetup (const juce::String& units, float start, float end, double skew,
                                          float defaultProportion, float initial)
{
    EffectFrame::ParameterSetup s;
    s.units = units;
    s.start = start;
    s.end = end;
    s.skew = skew;
    // The default is a share of the plain span, taken without the skew, and is separate from the
    // initial value: "Freq" gets 0.1 + 0.5 x 9.9 = 5.05 as its default but starts at 1.
    s.defaultValue = start + defaultProportion * (end - start);
    s.initialValue = initial;
    return s;
}

// Whole numbers: values are truncated, and the range steps by 1 as hosts and the suite read it.
void waveGenUseWholeNumbers (MidiParam* p)
{
    if (auto* v = p->getValueObject())
    {
        v->setWholeNumbers (true);
        const auto r = p->copyRange();
        p->setModeRange (ParameterValueObject::plainMode, { r.start, r.end, 1.0f, r.skew }, false);
    }
}
} // namespace

double tempoSyncedFrequency (double measures, double bpm, double numerator)
{
    if (bpm == 0.0)
        bpm = waveGenDefaultTempo;

    if (numerator == 0.0)
        numerator = waveGenDefaultNumerator;

    // 120 bpm in 4/4 is 120 / 240 = 0.5 measures a second, so half a measure gives 1 Hz. The lower
    // limit keeps a length of 0 from dividing by zero and a negative one from turning the rate
    // negative.
    return bpm / (numerator * 60.0) / juce::jmax (measures, waveGenLowestMeasures);
}

//==============================================================================
WaveGenProcessor::WaveGenProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = lfoTypeCode;
    workBuffer.setSize (2, 1024);
    workBuffer.clear();
    generator.setMode (WaveGenerator::bandLimitedAudio);
    BlepCorrector::buildBlepTables();
    enabledParam.setPlainValue (1.0f);

    // Parameters are looked up by position later, so the order of these calls has to match
    // ParameterIndex.
    auto* freq = EffectFrame::addOwnParameter (*this, "Freq", waveGenSetup ("Hz", 0.1f, 10.0f, 0.5, 0.5f, 1.0f));
    freq->setModeRange (ParameterValueObject::tempoMode,
                        { waveGenShortestMeasures, waveGenLongestMeasures, 0.0f, waveGenMeasuresSkew }, false);

    EffectFrame::addOwnParameter (*this, "Amp", waveGenSetup ("%", 0.0f, 100.0f, 1.0, 1.0f, 100.0f));

    auto* warp = EffectFrame::addOwnParameter (*this, "Warp", waveGenSetup ("%", -100.0f, 100.0f, 1.0, 0.5f, 0.0f));
    warp->setName ("Skew");

    const juce::String degrees (juce::CharPointer_UTF8 ("\xc2\xb0"));
    waveGenUseWholeNumbers (EffectFrame::addOwnParameter (*this, "Phase", waveGenSetup (degrees, -180.0f, 180.0f, 1.0, 0.5f, 0.0f)));
    waveGenUseWholeNumbers (EffectFrame::addOwnParameter (*this, "Tone", waveGenSetup ({}, 0.0f, 24.0f, 1.0, 0.0f, 0.0f)));
    waveGenUseWholeNumbers (EffectFrame::addOwnParameter (*this, "Tone Depth", waveGenSetup ({}, 4.0f, 128.0f, 0.5, 0.5f, 4.0f)));
    waveGenUseWholeNumbers (EffectFrame::addOwnParameter (*this, "Pitch Offset", waveGenSetup ("semis", -24.0f, 24.0f, 1.0, 0.5f, 0.0f)));

    generator.setWaveType (WaveGenerator::sine);
    // A member or a carrier: it never loads presets of its own.
    autoLoadDefaultPreset = false;
    registerParameters();

    // The generator keeps its own start (overtone depth 128) until a parameter moves.
    for (int i = 0; i < numParameters; ++i)
        seenValues[(size_t) i] = param (i)->getPlainValue();

    seenRateMode = freq->getValueObject()->getMode();
}

WaveGenProcessor::~WaveGenProcessor()
{
    stopLoadSaveThread();
}

//==============================================================================
void WaveGenProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    // The buses are stereo in and out already; only the buffer and the generator follow the rate.
    workBuffer.setSize (2, juce::jmax (1, maximumBlockSize));
    workBuffer.clear();
    generator.prepare ((float) sampleRate);
    // The first playing block after a prepare begins a run, whatever the host last played.
    run.reset();
    runStarted = false;
    lastAmp = 0.0f;
}

void WaveGenProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    renderBlock (n);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        // The input is overwritten, not mixed. The work buffer has two channels; further ones are
        // cleared, or they would pass their input through.
        if (ch < workBuffer.getNumChannels())
            buffer.copyFrom (ch, 0, workBuffer, ch, 0, n);
        else
            buffer.clear (ch, 0, n);
    }
}

//==============================================================================
double WaveGenProcessor::sharedTempo() const noexcept
{
    const auto bpm = sharedData->playHead.getStoredPosition().getBpm().orFallback (waveGenDefaultTempo);
    // An infinite or NaN tempo reads as 120 here; 0 is finite and passes, to be replaced in
    // tempoSyncedFrequency.
    return std::isfinite (bpm) ? bpm : waveGenDefaultTempo;
}

void WaveGenProcessor::updateFrequency()
{
    const auto sharedRate = sharedData->sampleRate.load();

    if (sharedRate == 0.0 || getPlayHead() == nullptr)
        return;

    auto* freq = param (freqIndex);

    if (freq == nullptr)
        return;

    const double v = freq->getPlainValue();
    const auto units = freq->getUnits();
    double hz = 0.0;

    if (units == "meas")
    {
        hz = tempoSyncedFrequency (v, sharedTempo(), sharedData->playHead.getTimeSigNumerator());
    }
    else if (units == "Hz")
    {
        hz = v;
    }
    else if (units == "semis")
    {
        const auto current = freq->copyCurrentRange();
        // A short range counts from middle C; a longer one holds MIDI notes.
        const int note = current.start <= 0.0f && current.end <= 24.0f ? (int) (v + 60.0) : (int) v;
        // With a range of -24..24 the value 0 is note 60, 440 x 2^(-9/12) = 261.6 Hz; with a range
        // of 0..127 the value 69 is note 69, 440 Hz. The cast to int drops fractions of a
        // semitone.
        hz = 440.0 * std::pow (2.0, (note - 69) / 12.0);
    }
    else
    {
        freq->setUnits (waveGenMeasures);
        freq->setNormalisedValue (0.5f, false, 0.0);
        hz = tempoSyncedFrequency (0.5, sharedTempo(), sharedData->playHead.getTimeSigNumerator());
    }

    // NaN would slip through the clamp below, where both comparisons fail, and stay in the
    // generator's phase. Infinities are caught by the clamp.
    if (std::isnan (hz))
        return;

    auto sr = (float) sharedRate;

    if (sr == 0.0f)
        sr = 44100.0f;

    // The increment is in radians per sample: 1 Hz at 48000 Hz becomes 6.2832 / 48000 = 0.000131.
    generator.setFrequency ((1.0f / sr) * juce::jlimit (waveGenLowestHz, waveGenHighestHz, (float) hz) * waveGenTwoPi);
}

float WaveGenProcessor::getLfoValue (int numSamples)
{
    followParameters();
    const auto bpm = sharedTempo();

    if (bpm != lastBpm)
    {
        updateFrequency();
        lastBpm = bpm;
    }

    followTransport (TransportRun::positionFor (getPlayHead(), sharedData->playHead), numSamples);
    generator.advance (numSamples);
    // "Amp" takes no part in this value, so scaling is left to the caller. With the random wave
    // the read itself moves the walk, so a second read would give another value.
    return generator.getWaveValue (generator.applySkew (generator.getPhase()));
}

void WaveGenProcessor::syncToHost (const juce::AudioPlayHead::PositionInfo& position)
{
    auto* freq = param (freqIndex);

    // Only a rate in measures has a place in the bar; with other units the wave stays at the phase
    // it was restarted with.
    if (! position.getIsPlaying() || freq == nullptr || freq->getUnits() != "meas")
        return;

    const auto bpm = position.getBpm().orFallback (waveGenDefaultTempo);
    const auto signature = position.getTimeSignature();
    double fraction = 0.0;

    if (! (position.getBpm().hasValue() && bpm == 0.0))
    {
        const int n = signature.hasValue() ? juce::jlimit (2, 20, signature->numerator) : 2;
        const double q = position.getPpqPosition().orFallback (0.0);
        fraction = std::fmod (q, (double) n) / n;

        // A position before the song's start leaves a negative remainder and a NaN position fails
        // the comparison; both count as the start of the bar.
        if (! (fraction >= 0.0) || fraction >= 1.0)
            fraction = 0.0;
    }

    const int numerator = signature.hasValue() ? signature->numerator : 4;
    const auto samplesPerBar = (float) (sharedData->sampleRate.load() * (numerator * 60.0) / bpm);

    // In 4/4 at 120 bpm and 48000 Hz a bar has 96000 samples. A quarter of the way in is sample
    // 24000, where a 1 Hz wave has turned by pi. The offset is added so that "Phase" still shifts
    // the wave against the bar.
    const float target = std::fmod (samplesPerBar * (float) fraction * generator.getWaveIncrement()
                                        + generator.getPhaseOffsetTarget(),
                                    waveGenTwoPi);
    float delta = target - std::fmod (generator.getPhase(), waveGenTwoPi);

    // The generator is only moved forward, so a target behind the phase is reached through the
    // rest of the cycle.
    if (delta < 0.0f)
        delta += waveGenTwoPi;

    const float master = generator.getMasterIncrement();

    // A tempo of 0 makes the bar infinitely long and delta NaN, and a master increment of 0 leaves
    // nothing to divide by; either way the phase stays.
    if (! (master > 0.0f) || ! std::isfinite (delta))
        return;

    // A distance of pi at 0.000131 per sample would take 24000 samples, which the limit cuts to
    // 15000. It applies before the cast, so a very slow rate cannot overflow the int.
    generator.advance ((int) juce::jmin (delta / master, (float) transportJumpLimit));
}

void WaveGenProcessor::renderBlock (int numSamples)
{
    followParameters();
    updateFrequency();

    const auto position = sharedData->playHead.getStoredPosition();
    const auto bpm = position.getBpm();

    if (! bpm.hasValue() || *bpm != lastBpm)
    {
        updateFrequency();
        lastBpm = bpm.orFallback (waveGenDefaultTempo);
    }

    followTransport (TransportRun::positionFor (getPlayHead(), sharedData->playHead), numSamples);

    if (workBuffer.getNumSamples() != numSamples)
        workBuffer.setSize (2, numSamples, false, false, true);

    // The generator adds to the channels, and may return without touching them when it is silent,
    // so the last block's samples have to go first.
    workBuffer.clear();
    generator.renderAudio (workBuffer, numSamples);

    float gain = 0.0f;

    if (auto* amp = param (ampIndex))
    {
        if (amp->getUnits() == "dB")
        {
            const float db = amp->getPlainValue();
            gain = db > waveGenSilenceDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
        }
        else
        {
            gain = amp->getNormalisedValue();
        }
    }

    gain = juce::jlimit (0.0f, 1.0f, std::isfinite (gain) ? gain : 0.0f);

    // The ramp starts at the last block's gain, so a move of "Amp" makes no step at the block's
    // edge; after a transport start it rises from 0.
    for (int ch = 0; ch < 2; ++ch)
        workBuffer.applyGainRamp (ch, 0, numSamples, lastAmp, gain);

    lastAmp = gain;
}

void WaveGenProcessor::followTransport (const juce::AudioPlayHead::PositionInfo& position, int numSamples)
{
    const auto block = run.next (position, numSamples, sharedData->sampleRate.load());
    runStarted = block.started;

    if (block.started)
    {
        // As from a prepare: the wave and its gain start from silence.
        generator.restart();
        lastAmp = 0.0f;
        // Has to come after restart, which would put the phase back and undo the sync.
        syncToHost (position);
    }
    else if (block.skipped > 0)
    {
        generator.advance ((int) block.skipped);
    }
}

//==============================================================================
void WaveGenProcessor::parameterValueChanged (int index, float normalisedValue)
{
    // The generator takes the value at the next block (followParameters).
    if (getPlayHead() == nullptr)
        return;

    InternalPlugin::parameterValueChanged (index, normalisedValue);
    sendChangeMessage();
}

void WaveGenProcessor::followParameters()
{
    const bool ignore = getPlayHead() == nullptr;
    // The plain read comes first, so the exchange is paid only when a load has asked. Without a
    // play head the request stays set and waits for a block that can apply the values.
    const bool all = ! ignore && followAllRequested.load (std::memory_order_relaxed) && followAllRequested.exchange (false);

    for (int i = 0; i < numParameters; ++i)
    {
        auto* p = param (i);

        if (p == nullptr)
            continue;

        const float value = p->getPlainValue();
        // The same number means another rate in another mode, 1 Hz against one measure, so a
        // change of mode counts as a move.
        const bool modeChanged = i == freqIndex && p->getValueObject() != nullptr
                                 && p->getValueObject()->getMode() != seenRateMode;

        if (value == seenValues[(size_t) i] && ! modeChanged && ! all)
            continue;

        seenValues[(size_t) i] = value;

        if (i == freqIndex && p->getValueObject() != nullptr)
            seenRateMode = p->getValueObject()->getMode();

        if (! ignore)
            applyParameter (i, value);
    }
}

void WaveGenProcessor::applyParameter (int index, float value)
{
    switch (index)
    {
        case freqIndex:
            updateFrequency();
            break;

        case warpIndex:
            generator.setSkew (value / 100.0f);
            break;

        case phaseIndex:
            generator.setPhaseOffsetTarget (value / 180.0f * juce::MathConstants<float>::pi);
            break;

        case toneIndex:
            generator.setToneOffset (value);
            updateFrequency();
            break;

        case toneDepthIndex:
            generator.setOvertoneDepth (param (index)->getValueObject() != nullptr ? value : 0.0f);
            break;

        case pitchOffsetIndex:
        {
            // The tone offset above the master stays as it was.
            const float c = std::log2 (generator.getToneRatio());
            const float d = std::log2 (generator.getMasterPitchOffset());
            // c and d were read before the master changes, so their distance is the old tone
            // offset. With a tone of 7 semitones and a new pitch offset of 12, the master becomes
            // 2 and the tone ratio 2^(19/12), about 3.0. renderBlock calls updateFrequency right
            // after this, which brings both into the increments.
            generator.setMasterPitchOffset (std::pow (2.0f, value / 12.0f));
            generator.setToneRatio (std::pow (2.0f, (12.0f * c - 12.0f * d + value) / 12.0f));
            break;
        }

        default: // "Amp" is read by every block
            break;
    }
}

void WaveGenProcessor::setUpAsOscillator()
{
    generator.setMode (WaveGenerator::bandLimitedAudio);
    BlepCorrector::buildBlepTables();

    if (auto* freq = param (freqIndex))
    {
        freq->setPitchQuantisation (waveGenAllPitchClasses); // pitch mode, "semis"
        freq->removeListener (this);
        freq->addListener (this);
        freq->setSkew (1.0);
    }

    if (auto* amp = param (ampIndex))
    {
        amp->setUnits ("dB");
        amp->setModeRange (ParameterValueObject::plainMode, { -80.0f, 0.0f }, false);
        amp->setCurrentRange (-80.0f, 0.0f);
        // 0 dB is full gain. The bottom of the range, -80 dB, still gives 0.0001 in renderBlock,
        // where only -100 dB and below is silence.
        amp->setPlainValue (0.0f);
        amp->removeListener (this);
        amp->addListener (this);
        amp->setSkew (1.0);
    }
}

//==============================================================================
void WaveGenProcessor::saveExtraState (juce::ValueTree& stateTree)
{
    auto child = stateTree.getOrCreateChildWithName ("WaveGenProcessor", nullptr);
    generator.writeState (child);
}

void WaveGenProcessor::loadExtraState (juce::ValueTree stateTree)
{
    // A state without this child gives an invalid tree, in which readState finds no key: it sets a
    // sine, a master pitch of 1 and a tone offset of 0, and keeps volume, pan and skew.
    generator.readState (stateTree.getChildWithName ("WaveGenProcessor"));
    // What the parameters drive follows them, whenever the audio thread took their loaded values.
    followAllRequested.store (true);
    sendChangeMessage();
}
