/*
 * Replays short spans of a two-bar recording on top of the input. For each block, process records
 * the input into the ring, checkStep looks at the sixteenth under the write position, and the loop
 * reads the span that startGlitch chose, handing breaks in the reading to the grain ring as tails.
 * The wet sum then passes the filter, wet gain, envelope and node before it joins the dry signal.
 * The chance sequence's current step doubles as the playing flag, with -1 for no glitch. prepare
 * reserves the storage within which process later resizes the history.
 */
#include "effects/time/GlitchProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "effects/time/BufferResampler.h"
#include "effects/time/RingBufferOps.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
constexpr float glitchShortestLength = 1.0f / 64.0f; // measures
constexpr float glitchLongestLength = 1.0f;
constexpr float glitchLengthSkewCentre = 0.2f; // on 0..1, before the range narrows to 1/64
constexpr int glitchStepsPerBar = 16;
constexpr float glitchShortestBar = 64.0f; // samples: keeps every step at least one sample long
// A host's tempo of 1 BPM in 20/4 would ask for minutes of history, allocated
// on the audio thread: bars are taken as no longer than this.
constexpr double glitchLongestBarSeconds = 60.0;
constexpr float glitchLevelWindowSeconds = 0.25f;
constexpr double glitchFallbackRate = 44100.0;

// Amplitude gain: -6 dB gives about 0.501. At -100 dB and below the result is exactly 0, so the
// bottom of a range is true silence.
float glitchDecibelsToGain (float dB) noexcept
{
    return dB > -100.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f;
}

bool glitchIsFinite (const juce::AudioBuffer<float>& b, int n) noexcept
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

// Zeroes the samples themselves: the buffer's "cleared" mark may be stale
// after a resize that kept its storage.
void glitchZero (juce::AudioBuffer<float>& b) noexcept
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        juce::FloatVectorOperations::clear (b.getWritePointer (ch), b.getNumSamples());
}

// x reduced into 0 .. length - 1.
int glitchWrap (juce::int64 x, int length) noexcept
{
    // The remainder of a negative x is negative in C++, hence the added length and second
    // remainder: -3 in a length of 10 goes to -3, then 7. An empty ring gives 0 rather than a
    // division by zero.
    return length > 0 ? (int) (((x % length) + length) % length) : 0;
}

// x reduced into [0, length).
float glitchWrap (float x, int length) noexcept
{
    if (length <= 0)
        return 0.0f;

    if (x >= 0.0f && x < (float) length)
        return x;

    // fmod keeps the sign of x, so -3 in a length of 10 stays -3 until the length is added. An
    // infinite or NaN x comes out as NaN and ends as 0 below.
    float wrapped = std::fmod (x, (float) length);

    if (wrapped < 0.0f)
        wrapped += (float) length;

    // A tiny negative value plus the length can round up to the length itself.
    return wrapped < (float) length && std::isfinite (wrapped) ? wrapped : 0.0f;
}

// The two numbers use different scales: initial is in percent, 0 to 100, while defaultProportion
// is a normalised 0 to 1.
MidiParam* glitchPercent (ObjectWithParamArray& list, const juce::String& name, float initial, float defaultProportion)
{
    EffectFrame::ParameterSetup setup;
    setup.units = "%";
    setup.end = 100.0f;
    setup.initialValue = initial;
    auto* p = EffectFrame::addOwnParameter (list, name, setup);
    p->setDefaultValue (defaultProportion, true);
    return p;
}
} // namespace

GlitchProcessor::GlitchProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = glitchTypeCode;
    // process sums the dry and wet signals itself, so the mix of the whole effect starts at full.
    mixParam.setNormalisedValue (1.0f, false, 0.0);

    filter.autoLoadDefaultPreset = false;
    filter.setFilterType (glitchFilterType);
    filter.enabledParam.setPlainValue (1.0f);

    // The order of the additions from here on has to match ParameterIndex, because the rest of the
    // class finds its parameters by those numbers. Inserting one in the middle means changing the
    // enum too.
    EffectFrame::addPlainProxy (*this, enabledParam);

    for (const auto* name : { "Dry", "Wet" })
    {
        auto setup = EffectFrame::decibelSetup (-80.0f, 0.0f);
        setup.useSkewCentre = false;
        setup.skew = 3.0;
        EffectFrame::addOwnParameter (*this, name, setup);
    }

    // Starts on the plain range 0 to 1; applyParameterSettings below narrows it to 1/64 to 1 and
    // sets its tempo mode.
    auto* length = new MidiParam ("Length", MidiParam::Range (0.0f, 1.0f));
    parameters.add (length);
    length->setPlainValue (0.5f);
    length->setDefaultValue (0.5f, true);

    EffectFrame::ParameterSetup repeatsSetup;
    repeatsSetup.start = 1.0f;
    repeatsSetup.end = 16.0f;
    repeatsSetup.initialValue = 8.0f;
    auto* repeats = EffectFrame::addOwnParameter (*this, "Repeats", repeatsSetup);
    repeats->setDefaultValue (0.5f, true);

    EffectFrame::ParameterSetup decaySetup;
    decaySetup.units = "dB";
    decaySetup.end = 3.0f;
    decaySetup.initialValue = 0.2f;
    EffectFrame::addOwnParameter (*this, "Decay", decaySetup)->setDefaultValue (0.5f, true);

    // Saved under its own name: the frame saves its own node's "Pan" after the
    // parameters, which would overwrite this one.
    auto* pan = EffectFrame::addNamedProxy (*this, "GlitchPan", node.pan);
    pan->setName ("Pan");
    pan->setCurrentRange (pan->getRangeStart(), pan->getRangeEnd());

    glitchPercent (*this, "Reverse Chance", 0.0f, 0.5f);
    glitchPercent (*this, "Pitch Chance", 0.0f, 0.5f);

    EffectFrame::ParameterSetup shiftSetup;
    shiftSetup.units = "semis";
    shiftSetup.start = -12.0f;
    shiftSetup.end = 12.0f;
    EffectFrame::addOwnParameter (*this, "Pitch Shift", shiftSetup)->setDefaultValue (0.5f, true);

    glitchPercent (*this, "Pitch Ramp", 50.0f, 0.0f);

    // Adds the filter's parameters in the filter's own order, which the entries from
    // filterEnabledIndex to filterPhaseIndex mirror.
    for (int i = 0; i < AutoFilterProcessor::numParameters; ++i)
    {
        auto* source = filter.getParameterById (i);
        const auto name = "Filter " + source->getName (100);
        EffectFrame::addNamedProxy (*this, name, *source)->setName (name);
    }

    getParameterById (filterLfoFreqIndex)->setName ("Filter LFO F");
    ObjectWithParamArray::addParameterGroup (filterEnabledIndex, filterPhaseIndex, "Filter");

    const std::pair<int, float> envelopeLinks[] = { { ADSR_Generator::attackIndex, 0.0f },
                                                   { ADSR_Generator::decayIndex, 0.5f },
                                                   { ADSR_Generator::sustainIndex, 1.0f },
                                                   { ADSR_Generator::releaseIndex, 1.0f } };

    for (const auto& [index, defaultProportion] : envelopeLinks)
    {
        auto& source = envelope.getParameter (index);
        EffectFrame::addNamedProxy (*this, "ADSR " + source.getName (100), source)->setDefaultValue (defaultProportion, true);
    }

    // Has to follow the additions above, as it looks up three of the parameters by index.
    applyParameterSettings();

    wetBuffer.clear();
    unfiltered.clear();
    history.clear();
    grainRing.prepare (2000);
    overview.setHistoryLength (history.getNumSamples());

    registerParameters();
}

GlitchProcessor::~GlitchProcessor()
{
    // Done in the destructor's body, while the filter, the chance sequence and the other members
    // still exist; they are destroyed after it.
    stopLoadSaveThread();
}

void GlitchProcessor::applyParameterSettings()
{
    auto* repeats = getParameterById (repeatsIndex);
    repeats->setRange (1.0f, 16.0f);
    repeats->setCurrentRange (1.0f, 16.0f);
    repeats->getValueObject()->setWholeNumbers (true);

    auto* shift = getParameterById (pitchShiftIndex);
    shift->setRange (-12.0f, 12.0f);
    shift->setCurrentRange (-12.0f, 12.0f);
    shift->setUnits ("semis");
    shift->setModeRange (ParameterValueObject::pitchMode, MidiParam::Range (-12.0f, 12.0f), false);
    shift->setPitchQuantisation (everySemitone);

    // Measures of the shared bar, snapped to powers of two; the skew is the one
    // a centre of 0.2 gives on 0..1, kept when the range narrows.
    auto* length = getParameterById (lengthIndex);
    // Read before the mode and range change, then put back at the end limited to the new range, so
    // a loaded value of 0 becomes 1/64.
    const float value = length->getPlainValue();
    length->setModeRange (ParameterValueObject::tempoMode, MidiParam::Range (glitchShortestLength, glitchLongestLength), false);
    length->setBeatQuantisation (lengthBeatQuantisation);
    // log(0.5) / log(0.2) is about 0.431, and 0.2 to that power is 0.5, which puts 0.2 at the
    // middle of a 0 to 1 control.
    length->setSkew (std::log (0.5) / std::log ((double) glitchLengthSkewCentre));
    length->setRange (glitchShortestLength, glitchLongestLength);
    length->setCurrentRange (glitchShortestLength, glitchLongestLength);
    length->setUnits ("meas");
    length->setValueTextPrefix ("1/");
    length->setDefaultValue (0.5f, true);
    length->setPlainValue (juce::jlimit (glitchShortestLength, glitchLongestLength, value));
}

double GlitchProcessor::getTailLengthSeconds() const
{
    const double sharedRate = sharedData != nullptr ? sharedData->sampleRate.load() : 0.0;
    const int length = getHistoryLength();

    if (sharedRate == 0.0 || getSampleRate() <= 0.0 || length <= 0)
        return 0.0;

    // The wrap gives the right distance for a span that crosses the ring's end: from 90 to 10 in a
    // length of 100 it is 20, not -80.
    const int span = glitchWrap ((juce::int64) getGrainEnd() - getGrainStart(), length);
    return parameters.getUnchecked (lengthIndex)->getPlainValue() * span / getSampleRate();
}

void GlitchProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    EffectFrame::forwardPlayHead (*this, newPlayHead, { &filter });
}

// The lower limit of 64 samples leaves 4 samples to a sixteenth and 1 to the shortest "Length" of
// 1/64. The upper limit is 2,646,000 samples at 44100 Hz, which is also the rate assumed while the
// shared one is 0.
float GlitchProcessor::samplesPerBar() const noexcept
{
    const double rate = sharedData->sampleRate.load();
    const double longest = glitchLongestBarSeconds * (rate > 0.0 ? rate : glitchFallbackRate);
    return (float) juce::jlimit ((double) glitchShortestBar, longest, (double) sharedData->getSamplesPerBar());
}

// Called for each block, but does nothing until the bar length changes. Then the recording is
// dropped, since its samples no longer line up with the steps.
void GlitchProcessor::fitHistory (int length)
{
    if (history.getNumSamples() != length || history.getNumChannels() != 2)
    {
        // Within the storage prepare reserved: going back to a longer bar allocates nothing.
        setRingLength (history, historyPages, 2, length);
        glitchZero (history);
        overview.setHistoryLength (length);

        // The old positions may lie beyond a shorter ring: 180000 in a new length of 176400
        // becomes 3600. Without this the next block could index past the end.
        historyWritePosition = glitchWrap ((juce::int64) historyWritePosition, length);
        readPosition = glitchWrap (readPosition, length);
        spanStart = glitchWrap ((juce::int64) spanStart, length);
        spanEnd = glitchWrap ((juce::int64) spanEnd, length);
        publishPositions();
    }
}

// Each value is stored on its own with relaxed order, so a view may briefly pair a new position
// with an old span.
void GlitchProcessor::publishPositions() noexcept
{
    playPosition.store (readPosition, std::memory_order_relaxed);
    grainStart.store (spanStart, std::memory_order_relaxed);
    grainEnd.store (spanEnd, std::memory_order_relaxed);
}

void GlitchProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    const int block = juce::jmax (1, maximumBlockSize);

    // The last argument keeps the existing storage when it is large enough. The contents are then
    // undefined, which is why both buffers are zeroed below.
    wetBuffer.setSize (2, block, false, false, true);
    unfiltered.setSize (2, block, false, false, true);
    glitchZero (wetBuffer);
    glitchZero (unfiltered);

    // Room for two of the longest bars any tempo may ask for, so a slower
    // tempo never allocates on the audio thread; only the two bars in use take
    // memory (reserveRingStorage). Then two bars at the shared tempo now.
    const double rate = juce::jmax (sharedData->sampleRate.load(), sampleRate);
    const int longest = (int) (2.0 * glitchLongestBarSeconds * (rate > 0.0 ? rate : glitchFallbackRate));

    // The reservation grows but does not shrink: preparing again at the same or a lower rate keeps
    // the storage, and the recording too if the bar length is unchanged.
    if (longest > reservedHistory)
    {
        reserveRingStorage (history, historyPages, 2, longest, reservedHistory);
        setRingLength (history, historyPages, 2, 0); // so the fit below sizes and clears it
    }

    fitHistory ((int) (2.0f * samplesPerBar()));

    filter.autoLoadDefaultPreset = false;
    filter.prepareToPlay (sampleRate, block);
    // A twentieth of a second in samples: 2205 at 44100 Hz.
    grainRing.prepare ((int) (sampleRate / 20.0));
    envelope.prepare ((int) sampleRate);
    node.prepare (block);
    chance.restart();
    rolls.setSeed (rollsSeed);
}

// Runs for each sample, yet the write position moves once per block, so a new step is noticed at a
// block's first sample and the later calls return early.
void GlitchProcessor::checkStep (float bar)
{
    const int stepLength = juce::jmax (1, (int) (bar * 0.0625f));
    // The ring holds two bars, or 32 sixteenths, and the remainder gives both bars the same step
    // numbers. With a bar of 96000 samples a step is 6000 long, so position 24100 is step 4 and
    // 120100, step 20 of the ring, is step 4 again.
    const int step = (historyWritePosition / stepLength) % glitchStepsPerBar;

    if (step == lastStep)
        return;

    lastStep = step;

    // Asked before the roll, which marks the step that fires as the current one.
    const bool wasPlaying = chance.getCurrentStep() != -1;

    // A step that does not fire releases the envelope, which process applies to the whole wet
    // signal, tails included.
    if (! chance.shouldTrigger (step))
    {
        envelope.release (true);
        return;
    }

    startGlitch (step, bar, wasPlaying);
}

// In a bar of 96000 samples the value named below gives 5999.9996, which rounds to 6000 where a
// plain cast would give 5999.
int GlitchProcessor::grainSamples (float bar) const noexcept
{
    // To the nearest sample: "Length" comes back from its normalised form a
    // hair below a power of two (0.0624999963 for 1/16).
    return (int) std::lround ((double) parameters.getUnchecked (lengthIndex)->getPlainValue() * bar);
}

// Sets up a new glitch. The tail of the old one is written first, because it needs the read
// position, gain and speed that are overwritten further down. Its offset of 0 fits, as steps
// change at the first sample of a block.
void GlitchProcessor::startGlitch (int step, float bar, bool wasPlaying)
{
    const int length = history.getNumSamples();
    const int grain = grainSamples (bar);

    // Only a glitch still playing leaves a tail: one that ended faded out then,
    // and its last position would sound again here.
    if (wasPlaying)
        grainRing.writeGrain (readPosition, history, grainGain, speed, 0);

    envelope.startAttack (true);

    // Two numbers are drawn per glitch whatever the chances are set to, so moving one chance does
    // not shift the dice for later glitches.
    const float reverseRoll = rolls.nextFloat();
    speed = targetSpeed = getParameterById (reverseChanceIndex)->getNormalisedValue() >= reverseRoll ? -1.0f : 1.0f;

    // A pitched glitch always plays forwards.
    const float pitchRoll = rolls.nextFloat();

    // The roll is below 1 and the comparison strict, so 0 % does not pitch and 100 % does so each
    // time. A shift of 12 semitones gives speed 2, and -12 gives 0.5. This replaces a reverse
    // speed of -1 chosen above.
    if (getParameterById (pitchChanceIndex)->getNormalisedValue() > pitchRoll)
        speed = targetSpeed = std::pow (2.0f, getParameterById (pitchShiftIndex)->getPlainValue() / 12.0f);

    spanStart = glitchWrap ((juce::int64) (step * bar * 0.0625f), length);
    // The span grows with the speed so that a repeat keeps its duration: at speed 2 a grain of
    // 6000 samples covers 12000 samples of the ring and still plays for 6000.
    spanEnd = glitchWrap ((juce::int64) spanStart + (juce::int64) (std::abs (targetSpeed) * grain), length);

    // Never replay across the point being recorded: take the other bar's copy.
    const int w = historyWritePosition;
    // The second case is a span that wraps, such as 190000 to 4000, which holds the write position
    // when that is above 190000 or below 4000.
    const bool containsWrite = spanStart < spanEnd ? (spanStart < w && w < spanEnd)
                                                   : (spanEnd < spanStart && (w > spanStart || w < spanEnd));

    if (containsWrite)
    {
        // With a bar of 96000, step 4 and the write position at 24100, the span 24000 to 30000
        // would cross the recording. It moves to 120000 to 126000, the same step one bar earlier.
        spanStart = glitchWrap ((juce::int64) (spanStart + bar), length);
        spanEnd = glitchWrap ((juce::int64) (spanEnd + bar), length);
    }

    repeatCount = 0;
    grainGain = 1.0f;
    // Set after the span has its final place. A reversed glitch starts at the far end and runs
    // down to spanStart.
    readPosition = (float) (targetSpeed > 0.0f ? spanStart : spanEnd);
}

void GlitchProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    if (n <= 0 || channels <= 0 || getSampleRate() <= 0.0)
        return;

    const float bar = samplesPerBar();
    fitHistory ((int) (2.0f * bar));
    const int length = history.getNumSamples();

    wetBuffer.setSize (2, n, false, false, true);
    unfiltered.setSize (2, n, false, false, true);
    // Needed because the loop below writes just the samples where a glitch plays and skips the
    // rest. unfiltered needs no clearing, since it is overwritten in full before it is read.
    glitchZero (wetBuffer);

    if (sharedData->playHead.getStoredPosition().getIsPlaying())
    {
        // Recorded before "Dry" scales the buffer, so turning the dry signal down leaves the
        // glitches at full level. The overview update must see the position before it advances.
        copyToRingWithRamp (history, historyWritePosition, buffer, 1.0f, 1.0f);
        overview.update (history.getReadPointer (0), historyWritePosition, juce::jmin (n, length));
        historyWritePosition = glitchWrap ((juce::int64) historyWritePosition + n, length);
    }
    else
    {
        // While the host is stopped nothing is recorded and the position waits at 0, so the next
        // start counts from step 0. The old recording stays in the ring.
        historyWritePosition = 0;
    }

    const float ramp = getParameterById (pitchRampIndex)->getNormalisedValue();
    const float decay = getParameterById (decayIndex)->getPlainValue();
    const int repeats = (int) getParameterById (repeatsIndex)->getPlainValue();
    const float* h[2] = { history.getReadPointer (0), history.getReadPointer (1) };
    float* wet[2] = { wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1) };
    float s = speed;

    for (int i = 0; i < n; ++i)
    {
        checkStep (bar);

        if (chance.getCurrentStep() == -1)
            continue;

        // Normal speed in the glitch's direction, which is where "Pitch Ramp" pulls a pitched
        // glitch.
        const float dir = targetSpeed < 0.0f ? -1.0f : 1.0f;

        if (repeatCount <= 0)
            grainGain = 1.0f;
        else
            grainGain = glitchDecibelsToGain (-decay * (float) repeatCount);

        // Over one block the speed covers at most 2 % of its distance to dir: from 2 towards 1
        // with a full ramp it ends near 1.98. The result is kept after the loop, so the next block
        // goes on from there.
        s = (float) juce::jlimit (-4.0, 4.0, (double) speed + (double) (dir - speed) * (0.02 * ramp) * i / n);
        readPosition += s;

        // The end is a window one step wide, not a plain comparison: in a wrapped span from 190000
        // to 4000 the start already exceeds the end. It is tested before the position is wrapped,
        // because a reversed span starting at 0 ends at -1, which would otherwise turn into length
        // - 1 and be missed.
        const bool ended = s >= 0.0f ? ((float) spanEnd <= readPosition && readPosition <= (float) spanEnd + s)
                                     : ((float) spanStart + s <= readPosition && readPosition < (float) spanStart);

        if (ended)
        {
            ++repeatCount;
            const int grain = grainSamples (bar);
            s = speed + (dir - speed) * ramp;
            // The next repeat's span is measured with the ramped speed. From speed 2 with a ramp
            // of 0.5, s is 1.5 and a grain of 6000 covers 9000 samples.
            spanEnd = glitchWrap ((juce::int64) (std::abs (s) * grain) + spanStart, length);
            // Must come before the jump on the next line: the tail carries on from where the
            // reading left the span, at sample i and with the gain of the repeat that has just
            // ended.
            grainRing.writeGrain (glitchWrap (readPosition, length), history, grainGain, speed, i);
            readPosition = (float) (targetSpeed > 0.0f ? spanStart : spanEnd);

            // With "Repeats" at 8, the eighth end stops the glitch. The remaining samples of the
            // block stay silent apart from the tails mixed in below.
            if (repeatCount >= repeats)
            {
                chance.setCurrentStep (-1);
                continue;
            }
        }

        readPosition = glitchWrap (readPosition, length);

        const int k = juce::jlimit (0, length - 1, (int) readPosition);
        const float f = readPosition - (float) k;

        for (int c = 0; c < 2; ++c)
        {
            // At the ring's last sample there is no next one to read, so that sample serves as its
            // own neighbour and the read stays in bounds.
            const float a = h[c][k];
            const float b = k + 1 < length ? h[c][k + 1] : a;
            wet[c][i] = BufferResampler::interpolate (a, b, f) * grainGain;
        }
    }

    speed = s;
    publishPositions();

    // Mixed in ahead of the filter, so the tails get the same filter, gain, envelope and pan as
    // the glitch they come from.
    grainRing.mixInto (wetBuffer);

    // The filter's own "Enabled" and "Mix" are applied here: a member's block
    // loop does not mix.
    for (int c = 0; c < 2; ++c)
        unfiltered.copyFrom (c, 0, wetBuffer, c, 0, n);

    filter.processBlock (wetBuffer, midi);

    const float filterMix = filter.enabledParam.getPlainValue() != 0.0f ? filter.mixParam.getNormalisedValue() : 0.0f;

    for (int c = 0; c < 2; ++c)
    {
        // Filtered and unfiltered parts add up to full weight: a mix of 0.25 takes 0.25 of one and
        // 0.75 of the other. Both ramp from the last block's value, so switching the filter does
        // not click.
        wetBuffer.applyGainRamp (c, 0, n, lastFilterMix, filterMix);
        wetBuffer.addFromWithRamp (c, 0, unfiltered.getReadPointer (c), n, 1.0f - lastFilterMix, 1.0f - filterMix);
    }

    lastFilterMix = filterMix;

    const float dryGain = glitchDecibelsToGain (getParameterById (dryIndex)->getPlainValue());

    for (int c = 0; c < channels; ++c)
        buffer.applyGainRamp (c, 0, n, lastDryGain, dryGain);

    lastDryGain = dryGain;

    const double sharedRate = sharedData->sampleRate.load();
    // The block's share of the quarter-second window: 480 samples at 48000 Hz give 480 / 12000 =
    // 0.04. The limit covers blocks longer than the window.
    const float k = sharedRate > 0.0 ? juce::jlimit (0.0f, 1.0f, (float) (n / (sharedRate * glitchLevelWindowSeconds))) : 1.0f;

    for (int c = 0; c < juce::jmin (2, channels); ++c)
    {
        const float r = buffer.hasBeenCleared() ? 0.0f : buffer.getRMSLevel (c, 0, n);
        const float previous = AudioNode::loadMeter (inputLevels[(size_t) c]);
        // Rises at once and falls slowly. With k at 0.04, going from 0 to an RMS of 0.5 stores 0.5
        // straight away, while silence after 0.5 stores 0.48. The buffer already carries the dry
        // gain here.
        AudioNode::storeMeter (inputLevels[(size_t) c], (1.0f - k) * juce::jmax (r, previous) + k * r);
    }

    const float wetGain = glitchDecibelsToGain (getParameterById (wetIndex)->getPlainValue());

    for (int c = 0; c < 2; ++c)
        wetBuffer.applyGainRamp (c, 0, n, lastWetGain, wetGain);

    lastWetGain = wetGain;

    envelope.applyTo (wetBuffer);

    node.updateGains();
    node.applyGainTo (wetBuffer);
    node.measureOutputLevels (wetBuffer);

    buffer.addFrom (0, 0, wetBuffer, 0, 0, n);

    if (channels > 1)
        buffer.addFrom (1, 0, wetBuffer, 1, 0, n);

    // A NaN recorded or filtered would stay in the history, the ring or the filter.
    if (! glitchIsFinite (buffer, n))
        reset();
}

void GlitchProcessor::reset()
{
    glitchZero (history);
    glitchZero (wetBuffer);
    overview.clear();

    const auto& ring = grainRing.getRing();
    grainRing.clearRegion (0, ring.getNumSamples());

    // The write position is left alone, so recording and the step count carry on in time. A speed
    // of 0 is harmless because the current step goes to -1, and startGlitch sets a new speed
    // before the loop reads again.
    readPosition = 0.0f;
    spanStart = spanEnd = 0;
    speed = targetSpeed = 0.0f;
    repeatCount = 0;
    grainGain = 1.0f;
    chance.setCurrentStep (-1);
    chance.restart();
    rolls.setSeed (rollsSeed);
    publishPositions();

    for (auto& level : inputLevels)
        AudioNode::storeMeter (level, 0.0f);

    envelope.release (false);
    filter.reset();
}

void GlitchProcessor::saveExtraState (juce::ValueTree& stateTree)
{
    // A tree that was saved into before still holds the filter's child; removing it keeps a second
    // save from leaving two.
    if (auto old = stateTree.getChildWithName (filter.getStateIdentifier()); old.isValid())
        stateTree.removeChild (old, nullptr);

    filter.saveStateInto (stateTree);
    chance.writeState (stateTree);
}

void GlitchProcessor::loadExtraState (juce::ValueTree stateTree)
{
    filter.loadStateFrom (stateTree);
    chance.readState (stateTree);
    // Comes after the loads, which may have replaced ranges and modes, and before listeners are
    // told, so they find the settled values.
    applyParameterSettings();
    sendChangeMessage();
}

