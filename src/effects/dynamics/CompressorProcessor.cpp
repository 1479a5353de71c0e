/*
 * Splits a block into a detector path and a main path. The detector path takes the main or the
 * sidechain pair, links it or converts it to mid and side, filters it if asked, and computeGains
 * turns it into one gain per sample for each of two detectors. The main path is delayed in a ring,
 * multiplied by those gains, brought up by make-up or post gain and sent through three shapers.
 * prepare has to come before process, since it sizes the ring. Settings reach the audio code
 * through cached values, and the drawn curve shares its reduction formula.
 */
#include "effects/dynamics/CompressorProcessor.h"

#include "core/InternalPluginSupport.h"
#include "effects/dynamics/EffectFrame.h"
#include "effects/dynamics/SoftClip.h"
#include "effects/time/RingBufferOps.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
// Stands in for the logarithm of zero: silence counts as -200 dB.
constexpr float compressorLevelFloorDb = -200.0f;
// A reduction of 100 dB or more becomes a gain of exactly zero in computeGains.
constexpr float compressorGainFloorDb = -100.0f;
constexpr float compressorKneeWidthDb = 24.0f; // on each side of the threshold, times "Knee"
constexpr double compressorRingSeconds = 0.5;
constexpr double compressorRingSpareSeconds = 0.01; // beyond the block, so every block wraps once
constexpr double compressorMakeupRampSeconds = 0.5;

// The switches of the three output stages, saved beside the four settings.
const std::pair<const char*, int> compressorShaperSwitchKeys[] = {
    { "softClipOn", CompressorProcessor::softClipIndex },
    { "saturationOn", CompressorProcessor::saturationIndex },
    { "tanhSaturationOn", CompressorProcessor::tanhSaturationIndex },
};

float compressorRms (const juce::AudioBuffer<float>& b, int ch, int n) noexcept
{
    // A channel the block lacks, or an empty block, reads as silence, so callers need no test of
    // their own.
    if (ch >= b.getNumChannels() || n <= 0)
        return 0.0f;

    return b.getRMSLevel (ch, 0, n);
}

// The two icons of "Sidechain" in a 20 x 20 box: an arrow down, and with it on
// a second arrow coming in from the right.
juce::DrawablePath compressorSidechainIcon (bool on)
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    // The two empty sub-paths pin opposite corners, so the icon's bounds cover the whole 20 x 20
    // box however little of it the arrow fills.
    p.startNewSubPath (20.0f, 20.0f);
    p.addArrow ({ 10.0f, 0.0f, 10.0f, 20.0f }, 1.0f, 5.0f, 4.0f);

    if (on)
    {
        p.addLineSegment ({ 22.0f, 0.0f, 22.0f, 6.0f }, 1.0f);
        p.addArrow ({ 22.0f, 6.0f, 14.0f, 10.0f }, 1.0f, 5.0f, 4.0f);
    }

    juce::DrawablePath d;
    d.setPath (p);
    return d;
}
} // namespace

CompressorProcessor::CompressorProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties())
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    typeCode = compressorTypeCode;
    enabledParam.setNormalisedValue (1.0f, true, 0.0);

    // The histories start filled with rest values in decibels: -100 for the two levels, the floor
    // toHistoryDb returns, and 0 for the gain, which is a gain of one.
    for (auto* list : { &levelHistory, &reducedLevelHistory, &gainHistory })
    {
        const float fill = list == &gainHistory ? 0.0f : -100.0f;
        std::array<float, historyPrefill> values;
        values.fill (fill);

        for (auto& fifo : *list)
        {
            fifo.setSize (historySize);
            fifo.write (values.data(), historyPrefill);
        }
    }

    lookaheadRing.clear();

    using EffectFrame::ParameterSetup;
    auto setup = [] (const juce::String& units, float start, float end, float initial, double skew = 1.0)
    {
        ParameterSetup s;
        s.units = units;
        s.start = start;
        s.end = end;
        s.skew = skew;
        // The default is the start of the range and separate from the initial value: "Threshold"
        // gets -48 as its default and -15 as its initial value.
        s.defaultValue = start;
        s.initialValue = initial;
        return s;
    };

    auto latching = [] (MidiParam* p, juce::uint32 colour = 0)
    {
        p->buttonMode = 1;

        if (colour != 0)
            p->getValueObject()->setColour (juce::Colour (colour));

        return p;
    };

    // A parameter is created under its full name and may then be shown under a shorter one.
    // "AutoMakeup" and "AutoRelease" are both shown as "Auto", so a shown name does not tell two
    // parameters apart.
    auto add = [this] (const juce::String& name, const ParameterSetup& s, const juce::String& shown = {})
    {
        auto* p = EffectFrame::addOwnParameter (*this, name, s);

        if (shown.isNotEmpty())
            p->setName (shown);

        return p;
    };

    // The rest of the class reaches these through index constants such as thresholdIndex, so
    // adding, removing or moving a line has to keep those constants in step.
    add ("PreGain", setup ("dB", 0.0f, 20.0f, 0.0f), "Pre");
    add ("Threshold", setup ("dB", -48.0f, 0.0f, -15.0f));
    add ("Ratio", setup ({}, 0.0f, 1.0f, 0.5f));
    add ("Attack", setup ("ms", 0.01f, 400.0f, 1.0f, 0.1));
    add ("Release", setup ("ms", 0.1f, 5000.0f, 10.0f, 0.1));
    add ("Knee", setup ({}, 0.0f, 1.0f, 0.5f));
    add ("Lookahead", setup ("ms", 0.0f, 10.0f, 0.0f));
    add ("Window", setup ("Samp", 1.0f, 1000.0f, 256.0f));
    add ("PostGain", setup ("dB", 0.0f, 24.0f, 0.0f), "Post");
    latching (add ("AutoMakeup", setup ({}, 0.0f, 1.0f, 0.0f), "Auto"));

    auto* sidechain = latching (add ("Sidechain", setup ({}, 0.0f, 1.0f, 0.0f)));
    sidechain->shiftOffColour = true;
    sidechain->getValueObject()->setIcon (compressorSidechainIcon (false));
    sidechain->getValueObject()->setOnIcon (compressorSidechainIcon (true));

    add ("Mid Side Mode", setup ({}, 0.0f, 4.0f, 0.0f));
    add ("Stereo Link", setup ("%", 0.0f, 100.0f, 0.0f));
    latching (add ("AutoRelease", setup ({}, 0.0f, 1.0f, 0.0f), "Auto"), 0xff800080);
    latching (add ("Feedback Mode", setup ({}, 0.0f, 1.0f, 0.0f), "Feedback"), 0xff008000);
    latching (add ("Use Peak", setup ({}, 0.0f, 1.0f, 0.0f), "Peak"), 0xfff5f5f5);

    auto* soft = add ("Soft Clip", setup ("%", 0.0f, 100.0f, 0.0f));
    soft->getValueObject()->setColour (juce::Colour (0xffffff00));
    auto* trad = add ("Saturation", setup ("%", 0.0f, 100.0f, 0.0f));
    auto* tape = add ("TanH Saturation", setup ("%", 0.0f, 100.0f, 0.0f));

    // A shaper's held flag is its switch: all three start off.
    for (auto* p : { soft, trad, tape })
        p->setHeld (false);

    // Its own identifier: "intPlugEnabled" is this effect's own switch in the same state.
    auto* filterEnabled = EffectFrame::addNamedProxy (*this, "Filter Enabled", *detectorFilter.getParameterById (AutoFilterProcessor::enabledIndex));
    filterEnabled->setName ("Enabled");
    EffectFrame::addPlainProxy (*this, *detectorFilter.getParameterById (AutoFilterProcessor::freqIndex));
    EffectFrame::addPlainProxy (*this, *detectorFilter.getParameterById (AutoFilterProcessor::resIndex));
    EffectFrame::addPlainProxy (*this, mixParam);
    mixParam.setNormalisedValue (1.0f, true, 0.0);

    detectorFilter.autoLoadDefaultPreset = false;
    detectorFilter.getParameterById (AutoFilterProcessor::lfoAmpIndex)->setPlainValue (0.0f); // a still detector filter

    param (thresholdIndex).setPlainValue (-15.0f);

    // Listening starts after the initial values above are set, so setting them does not call
    // parameterValueChanged on a half-built object.
    for (int i = 0; i < getParameterCount(); ++i)
        getParameterById (i)->addListener (this);

    registerParameters();
}

CompressorProcessor::~CompressorProcessor()
{
    // The thread is stopped while this class's members still exist, since they are destroyed as
    // soon as this body ends.
    stopLoadSaveThread();
}

//==============================================================================
void CompressorProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    EffectFrame::forwardPlayHead (*this, playHead, { &detectorFilter });
}

bool CompressorProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // Two channels are the main pair; with four, process can use channels 2 and 3 as the sidechain
    // pair.
    auto fits = [] (int channels) { return channels >= 2 && channels <= 4; };
    return fits (layout.getMainInputChannels()) && fits (layout.getMainOutputChannels());
}

void CompressorProcessor::prepare (double sampleRate, int blockSize)
{
    preparedBlockSize = juce::jmax (1, blockSize);

    // At 48000 Hz half a second is 24000 samples, ample for a block of 512 (512 + 480 = 992). A
    // block of 32768 needs more and gets 32768 + 480 = 33248.
    const int ringLength = juce::jmax ((int) (compressorRingSeconds * sampleRate),
                                       preparedBlockSize + (int) (compressorRingSpareSeconds * sampleRate));

    // A prepare that arrives at the same length keeps the ring's content and write position. The
    // position goes back to 0 with a new length because it could lie past the new end.
    if (lookaheadRing.getNumSamples() != ringLength)
    {
        lookaheadRing.setSize (2, ringLength);
        lookaheadRing.clear();
        ringWritePosition = 0;
    }

    detectorFilter.prepareToPlay (sampleRate, blockSize);

    for (auto* b : { &detectorBuffer, &midSideBuffer, &shaperBuffer })
    {
        b->setSize (2, preparedBlockSize, false, true, true);
        b->clear();
    }

    for (auto& d : detectors)
    {
        d.gains.resize ((size_t) preparedBlockSize, 0.0f);
        d.rmsSum = 0.0f;
        d.peak = 0.0f;
    }

    // Has to come before reportLatency, which works from the cached lookahead time.
    refreshCachedValues();

    for (auto& s : gainSmoothers)
        s.reset ((int) std::floor (compressorMakeupRampSeconds * sampleRate));

    run.reset();
    reportLatency();
}

//==============================================================================
float CompressorProcessor::readPlain (int index, float whenMissing) noexcept
{
    // A missing parameter, or one without a value object, reads as the fallback, so the audio code
    // can ask for a setting without testing pointers.
    auto* p = getParameterById (index);
    return p != nullptr && p->getValueObject() != nullptr ? p->getPlainValue() : whenMissing;
}

float CompressorProcessor::readNormalised (int index) noexcept
{
    auto* p = getParameterById (index);
    return p != nullptr && p->getValueObject() != nullptr ? p->getNormalisedValue() : 0.0f;
}

// The inner division gives measures per second: at 120 bpm with four beats that is 120 / 240 =
// 0.5, so one measure lasts 2000 ms. A zero tempo or numerator is replaced first, as either would
// end in a division by zero.
double CompressorProcessor::measuresToMs (double measures, double bpm, double numerator) noexcept
{
    if (bpm == 0.0)
        bpm = 120.0;

    if (numerator == 0.0)
        numerator = 4.0;

    return measures / (bpm / (numerator * 60.0)) * 1000.0;
}

float CompressorProcessor::timeFromParameter (int index)
{
    auto* p = getParameterById (index);

    if (p == nullptr || p->getValueObject() == nullptr)
        return 0.0f;

    const float value = p->getPlainValue();

    // Times are in milliseconds unless the parameter's units are "meas"; a length in measures is
    // converted with the current tempo, or with 120 bpm and four beats when there is no shared
    // data.
    if (p->getValueObject()->getUnits() != "meas")
        return value;

    double bpm = 120.0, numerator = 4.0;

    if (sharedData != nullptr)
    {
        const auto position = sharedData->playHead.getStoredPosition();

        if (auto b = position.getBpm())
            bpm = *b;

        numerator = sharedData->playHead.getTimeSigNumerator();
    }

    return (float) measuresToMs (value, bpm, numerator);
}

void CompressorProcessor::refreshTimes()
{
    attackMs = timeFromParameter (attackIndex);
    releaseMs = timeFromParameter (releaseIndex);
}

void CompressorProcessor::refreshCachedValues()
{
    threshold = readPlain (thresholdIndex);
    ratio = readPlain (ratioIndex);
    kneeAmount = readNormalised (kneeIndex);
    lookaheadMs = readPlain (lookaheadIndex);
    window = readPlain (windowIndex);
    feedbackMode = readPlain (feedbackModeIndex) != 0.0f ? 1 : 0;
    refreshTimes();
}

float CompressorProcessor::getLatencyForLookahead() const noexcept
{
    // The processor's own rate: the delay it reports is the one it applies.
    double fs = getSampleRate();

    // Before the processor has a rate of its own, the shared one serves as a fallback.
    if (fs <= 0.0 && sharedData != nullptr)
        fs = sharedData->sampleRate.load();

    return (float) (lookaheadMs.load() * fs / 1000.0);
}

void CompressorProcessor::reportLatency()
{
    // Cut to whole samples, as applyLookahead does with the delay itself: 1 ms at 44100 Hz is 44.1
    // and counts as 44. The two have to agree, or the host would compensate by the wrong amount.
    const int latency = juce::jmax (0, (int) getLatencyForLookahead());

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void CompressorProcessor::parameterValueChanged (int index, float)
{
    // Without shared data or a sample rate there is no latency to work out yet. Skipping is
    // harmless to the cached values, because prepare and process refresh them as well.
    if (sharedData == nullptr || sharedData->sampleRate.load() == 0.0)
        return;

    // These three, with the mode, shape the drawn curve; other parameters leave the path as it is.
    if (index == thresholdIndex || index == ratioIndex || index == kneeIndex)
        curveDirty = true;

    refreshCachedValues();
    reportLatency();
    sendChangeMessage();
}

void CompressorProcessor::setCompressorMode (int mode)
{
    compressorMode = mode;
    curveDirty = true;
}

//==============================================================================
void CompressorProcessor::loadExtraState (juce::ValueTree state)
{
    // A missing setting keeps its value: this system's own states carry all four.
    if (state.hasProperty ("compressorMode"))
        compressorMode = (int) state.getProperty ("compressorMode");

    if (state.hasProperty ("midCompBy"))
        midCompBy = (int) state.getProperty ("midCompBy");

    if (state.hasProperty ("sideCompBy"))
        sideCompBy = (int) state.getProperty ("sideCompBy");

    if (state.hasProperty ("useMidSideMode"))
        useMidSideMode = (bool) state.getProperty ("useMidSideMode");

    // A shaper's switch is its held flag, which a loaded value would set: the
    // saved switch decides, so a stage saved off does not come back on.
    for (const auto& [key, index] : compressorShaperSwitchKeys)
        if (state.hasProperty (key))
            param (index).setHeld ((bool) state.getProperty (key));

    // States from before "FilterEnabled" kept the detector filter's switch under
    // "intPlugEnabled" (the same child as this effect's own switch).
    static const juce::Identifier valueKey ("value");
    const auto filterChild = state.getChildWithName (param (filterEnabledIndex).getIdentifier());
    const auto oldChild = state.getChildWithName (enabledParam.getIdentifier());

    // The old value is used when the filter's own child has none, so a state that carries both
    // keeps the filter's own setting.
    if (! filterChild.hasProperty (valueKey) && oldChild.hasProperty (valueKey))
    {
        auto& filterSwitch = param (filterEnabledIndex);
        const float stored = (float) (double) oldChild.getProperty (valueKey);
        // The stored number is a plain value: it is snapped to one the range allows and then
        // mapped to 0..1, which is what the setter takes.
        filterSwitch.setNormalisedValue (filterSwitch.getNormalisableRange().convertTo0to1 (
                                             filterSwitch.getNormalisableRange().snapToLegalValue (stored)),
                                         true, 0.0);
    }

    curveDirty = true;
}

void CompressorProcessor::saveExtraState (juce::ValueTree& state)
{
    state.setProperty ("compressorMode", compressorMode.load(), nullptr);
    state.setProperty ("midCompBy", midCompBy.load(), nullptr);
    state.setProperty ("sideCompBy", sideCompBy.load(), nullptr);
    state.setProperty ("useMidSideMode", useMidSideMode.load(), nullptr);

    // A shaper whose control is being moved at this moment is saved as switched on, because the
    // test covers a running gesture as well as the held flag.
    for (const auto& [key, index] : compressorShaperSwitchKeys)
        state.setProperty (key, param (index).isHeldOrGesturing(), nullptr);
}

//==============================================================================
float CompressorProcessor::plainReduction (float levelDb, const Curve& curve) noexcept
{
    // The result is in dB to take off, so a negative one is a boost. The ratio is a slope from 0
    // to 1, not an "n to 1" figure: with a threshold of -15 and a ratio of 0.5, downward
    // compression takes 5 dB off a level of -5, and upward compression returns -5 for a level of
    // -25, which lifts it by 5 dB. An unknown mode changes nothing.
    const float t = curve.threshold, r = curve.ratio;

    switch (curve.mode)
    {
        case downwardCompression: return levelDb > t ? (levelDb - t) * r : 0.0f;
        case upwardCompression: return levelDb < t ? -(t - levelDb) * r : 0.0f;
        case downwardExpansion: return levelDb < t ? (t - levelDb) * r : 0.0f;
        case upwardExpansion: return levelDb > t ? (t - levelDb) * r : 0.0f;
        default: return 0.0f;
    }
}

float CompressorProcessor::reductionFor (float levelDb, const Curve& curve) noexcept
{
    const float t = curve.threshold;
    const float w = compressorKneeWidthDb * curve.knee;

    // Levels outside the knee, or within 0.1 dB of its edge, take the plain curve. Written as a
    // negation, the test sends NaN there too, and it leaves w above 0.1 below, so the division by
    // 2 * w cannot be by zero.
    if (curve.knee == 0.0f || ! (w - 0.1f > std::abs (levelDb - t)))
        return plainReduction (levelDb, curve);

    // The knee's edges lie exactly w away, where the plain curve applies.
    const float r1 = plainReduction (juce::jmax (compressorLevelFloorDb, t - w), curve);
    const float r2 = plainReduction (juce::jmax (compressorLevelFloorDb, t + w), curve);
    // The position in the knee, from 0 to 1. With downward compression, threshold -15, ratio 0.5
    // and knee 0.5, w is 12, r1 is 0 and r2 is 6: a level of -15 gives u = 0.5 and a reduction of
    // 1.5 dB, and at -3 u is 1 and the full 6 dB meets the plain curve.
    const float u = juce::jlimit (0.0f, 1.0f, (levelDb - (t - w)) / (2.0f * w));

    // The Bezier through (t - w, r1 + t - w), (t, t), (t + w, r2 + t + w) less the
    // level, in its exact form: no reduction at all when neither edge has any.
    return (1.0f - u) * (1.0f - u) * r1 + u * u * r2;
}

float CompressorProcessor::gainReduction (float level) const noexcept
{
    // Takes a linear level and uses the settings as cached now. The sample loop in computeGains
    // calls reductionFor directly instead, since its settings may glide within a block.
    const float levelDb = level > 0.0f ? juce::jmax (compressorLevelFloorDb, 20.0f * std::log10 (level))
                                       : compressorLevelFloorDb;
    return reductionFor (levelDb, { threshold.load (std::memory_order_relaxed), ratio.load (std::memory_order_relaxed),
                                    kneeAmount.load (std::memory_order_relaxed), compressorMode.load (std::memory_order_relaxed) });
}

void CompressorProcessor::updateCurve()
{
    // The flag is cleared before the settings are read, so a change that arrives during the
    // rebuild sets it again and is drawn at the next call.
    if (! curveDirty.exchange (false))
        return;

    transferCurve.clear();
    transferCurve.setUsingNonZeroWinding (true);
    // Two empty sub-paths fix the bounds: input -60..0 dB across 100, output down to -60.
    transferCurve.startNewSubPath (0.0f, 0.0f);
    transferCurve.startNewSubPath (100.0f, -60.0f);

    kneeAmount = readNormalised (kneeIndex);

    for (int x = 0; x < 100; ++x)
    {
        const float in = (float) x * 0.6060606f - 60.0f; // x = 99 is 0 dB
        // The level goes in as a linear value, -60 dB as 0.001, and the reduction comes back in
        // dB, so it can be subtracted from the input directly.
        const float out = in - gainReduction (in > -100.0f ? std::pow (10.0f, in / 20.0f) : 0.0f);
        const float y = out < -60.0f ? -60.0f : juce::jmin (out, 0.0f);

        // The line ends before the first point after the start that would reach 0 dB output, so it
        // does not run along the top edge.
        if (x == 0)
            transferCurve.startNewSubPath ((float) x, y);
        else if (y >= 0.0f)
            break;
        else
            transferCurve.lineTo ((float) x, y);
    }

    // Turns -60..0 into 60..0, which puts 0 dB at the top, as screen y grows downwards.
    transferCurve.applyTransform (juce::AffineTransform::verticalFlip (0.0f));
}

float CompressorProcessor::toHistoryDb (float v) noexcept
{
    // The negated test catches NaN along with zero and negative values, so none of them reaches
    // the logarithm.
    if (! (v > 0.0f))
        return -100.0f;

    // Capping the value at 20 limits an entry to about 26 dB, even for an infinite input.
    return juce::jmax (-100.0f, 20.0f * std::log10 (juce::jmin (v, 20.0f)));
}

int CompressorProcessor::clampedWindow() const noexcept
{
    const float w = window.load (std::memory_order_relaxed);
    // Turning a non-finite float into an int is undefined, so that case becomes a window of one
    // sample before any cast.
    return std::isfinite (w) ? juce::jlimit (1, maxWindow, (int) w) : 1;
}

void CompressorProcessor::computeGains (juce::AudioBuffer<float>& detector)
{
    const ScopedProcessorFlags flushDenormals;

    const int n = detector.getNumSamples();
    const double fs = getSampleRate();

    if (fs <= 0.0 || n <= 0)
        return;

    // One-pole coefficients: the share of the distance to the new level that is left after one
    // sample. An attack of 1 ms at 48000 Hz gives exp(-1 / 48), about 0.979, and longer times come
    // closer to 1. The lower bound keeps a time of zero from dividing by zero.
    const double attack = std::exp (-(1000.0 / juce::jmax (1.0e-6, (double) attackMs.load())) / fs);
    double release = std::exp (-(1000.0 / juce::jmax (1.0e-6, (double) releaseMs.load())) / fs);

    const bool usePeak = readPlain (usePeakIndex) != 0.0f;
    const bool autoRelease = readPlain (autoReleaseIndex) != 0.0f;
    const bool feedback = feedbackMode.load (std::memory_order_relaxed) == 1;
    const int mode = compressorMode.load (std::memory_order_relaxed);
    const bool playing = sharedData != nullptr && sharedData->playHead.getStoredPosition().getIsPlaying();
    const float rate = historyRate.load (std::memory_order_relaxed);
    // Samples between two history entries: a rate of 100 per second at 48000 Hz gives 480. A rate
    // that is zero, negative or not finite gives one entry per sample.
    const int historyPeriod = rate > 0.0f && std::isfinite (rate) ? juce::jmax (1, (int) (fs / rate)) : 1;

    inputLevel = 0.5f * detectorInputLevels[1].load() + 0.5f * detectorInputLevels[0].load();

    // Threshold, ratio and knee glide across the block from where the last one
    // left them: a moved control would otherwise step the gain at block edges.
    const Curve target { threshold.load(), ratio.load(), kneeAmount.load(), mode };

    // The first block has no earlier settings to glide from, so it starts on the target.
    if (! curveStarted)
    {
        lastCurve = target;
        curveStarted = true;
    }

    const Curve from = lastCurve;
    const bool gliding = from.threshold != target.threshold || from.ratio != target.ratio || from.knee != target.knee;
    // Can be stored before the loop runs, because the glide arrives at the target on the block's
    // last sample.
    lastCurve = target;

    const int length = clampedWindow();
    // The held peak falls to about 37 percent over one window length. A window of 1 gives a factor
    // of 0, so the peak then follows the samples without holding.
    const float peakDecay = 1.0f - 1.0f / (float) length;

    // A new window length empties both windows before either channel runs: emptying
    // one channel's sum after it has filled its window would leave the sum short of
    // the window's content for good, and the level read low.
    if (detectors[0].rmsLength != length || detectors[1].rmsLength != length)
    {
        for (auto& d : detectors)
        {
            // Clearing the first entries is enough: the index wraps at the new length, and a later
            // change of length clears again before more of the array is read.
            std::fill (d.rmsWindow.begin(), d.rmsWindow.begin() + length, 0.0f);
            d.rmsLength = length;
            d.rmsIndex = 0;
            d.rmsSum = 0.0f;
        }
    }

    for (int j = 0; j < 2; ++j)
    {
        auto& d = detectors[(size_t) j];

        // Larger blocks than prepared grow it once; it never shrinks.
        if ((int) d.gains.size() < n)
            d.gains.resize ((size_t) n, 0.0f);

        // A mono block feeds both detector channels.
        const float* x = detector.getReadPointer (juce::jmin (j, detector.getNumChannels() - 1));
        // The envelope carries over from the last block; a restart at each block would make the
        // gain jump at the edges.
        float env = envelope[(size_t) j].load (std::memory_order_relaxed);
        float* gains = d.gains.data();

        for (int i = 0; i < n; ++i)
        {
            const float ax = std::abs (x[i]);
            d.peak = ax > d.peak ? ax : d.peak * peakDecay;

            const float y = feedback ? ax * env : ax;
            const float s = y * y;

            // A running sum: the square leaving the window is taken out and the new one added, so
            // the cost per sample does not depend on the window's length.
            d.rmsSum = d.rmsSum - d.rmsWindow[(size_t) d.rmsIndex] + s;
            d.rmsWindow[(size_t) d.rmsIndex] = s;
            d.rmsIndex = (d.rmsIndex + 1) % length;

            // Rounding in the running sum can leave it slightly below zero, and the square root
            // would then be NaN.
            if (d.rmsSum < 0.0f)
                d.rmsSum = 0.0f;

            const float rms = std::sqrt (d.rmsSum / (float) length);

            if (autoRelease && rms > 0.0f)
            {
                // The release time in ms is 20 times the ratio of peak to RMS: a steady level with
                // both equal gives 20 ms, a peak of 1 over an RMS of 0.1 gives 200 ms. While the
                // RMS is zero the last coefficient stays in use.
                const double t = juce::jlimit (0.005, 5000.0, (double) d.peak * 10.0 / rms * 2.0);
                release = std::exp (-(1000.0 / t) / fs);
            }

            const float e = usePeak ? d.peak : rms;
            double coefficient = 0.0;

            // Attack is the move towards more effect. Modes that act above the threshold attack as
            // the level rises, those that act below it attack as it falls. An unknown mode keeps a
            // coefficient of 0, and the envelope then equals the level.
            if (mode == downwardCompression || mode == upwardExpansion)
                coefficient = e > env ? attack : release;
            else if (mode == upwardCompression || mode == downwardExpansion)
                coefficient = e < env ? attack : release;

            env = (float) (e + coefficient * (env - e));

            auto curve = target;

            if (gliding)
            {
                // Counts from 1 so the last sample lands exactly on the target: in a block of 4
                // the steps are 0.25, 0.5, 0.75 and 1.
                const float p = (float) (i + 1) / (float) n;
                curve.threshold = from.threshold + (target.threshold - from.threshold) * p;
                curve.ratio = from.ratio + (target.ratio - from.ratio) * p;
                curve.knee = from.knee + (target.knee - from.knee) * p;
            }

            const float envDb = env > 0.0f ? juce::jmax (compressorLevelFloorDb, 20.0f * std::log10 (env)) : compressorLevelFloorDb;
            const float r = reductionFor (envDb, curve);
            // A reduction of 6 dB gives a gain of about 0.5, and a negative reduction of -5 gives
            // about 1.78, a boost.
            const float gain = -r > compressorGainFloorDb ? std::pow (10.0f, -r / 20.0f) : 0.0f;
            gains[i] = gain;

            d.historyCounter = (d.historyCounter + 1) % historyPeriod;

            // While the transport stands still the counter keeps running but nothing is written,
            // so the histories hold their last picture.
            if (d.historyCounter == 0 && playing)
            {
                const float level = toHistoryDb (rms), gainDb = toHistoryDb (gain), reduced = toHistoryDb (rms * gain);
                levelHistory[(size_t) j].write (&level, 1);
                gainHistory[(size_t) j].write (&gainDb, 1);
                reducedLevelHistory[(size_t) j].write (&reduced, 1);
            }
        }

        envelope[(size_t) j].store (env, std::memory_order_relaxed);
    }
}

//==============================================================================
void CompressorProcessor::applyLookahead (juce::AudioBuffer<float>& block, int n) noexcept
{
    const int ringLength = lookaheadRing.getNumSamples();
    // Just the first two channels are delayed; a sidechain pair behind them stays where it is.
    const int channels = juce::jmin (2, block.getNumChannels());
    // The cap leaves room in the ring for a whole prepared block beside the delayed samples.
    const int delay = juce::jlimit (0, juce::jmax (0, ringLength - preparedBlockSize),
                                    (int) (lookaheadMs.load() * getSampleRate() * 0.001));

    // A block longer than the ring leaves room for moves in pieces.
    const int piece = juce::jmax (1, ringLength - delay);

    // A piece is written before the delayed samples are read, so it may fill no more than the ring
    // less the delay; a longer one would overwrite old samples still to be read.
    for (int start = 0; start < n; start += piece)
    {
        const int m = juce::jmin (piece, n - start);
        // The view points into the block's own samples, so reading from the ring into it changes
        // the block in place.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, start, m);

        copyToRingWithRamp (lookaheadRing, ringWritePosition, view, 1.0f, 1.0f);

        // The ring is written even with no delay, so a lookahead turned up later finds real audio
        // behind the write position. Adding the ring length keeps the position from going
        // negative: 100 - 480 + 24000 = 23620.
        if (delay > 0)
            copyFromRingWithRamp (view, lookaheadRing, (ringWritePosition - delay + ringLength) % ringLength, 1.0f, 1.0f);

        ringWritePosition = (ringWritePosition + m) % ringLength;
    }
}

bool CompressorProcessor::shaperRuns (int index) noexcept
{
    // A stage needs both its switch, kept in the held flag, and an amount above zero.
    auto* p = getParameterById (index);
    return p != nullptr && p->getValueObject() != nullptr && p->isHeldOrGesturing() && p->getPlainValue() > 0.0f;
}

void CompressorProcessor::applyShaper (juce::AudioBuffer<float>& block, int index, int kind) noexcept
{
    if (! shaperRuns (index))
        return;

    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();
    const int shaped = juce::jmin (2, channels);
    const float mix = readNormalised (index);

    for (int ch = 0; ch < shaped; ++ch)
    {
        shaperBuffer.copyFrom (ch, 0, block, ch, 0, n);
        float* s = shaperBuffer.getWritePointer (ch);

        if (kind == 0)
        {
            softClip (s, n);
        }
        else
        {
            // Dividing by tanh(1) maps an input of 1 back to 1 for kind 1. The remaining kind
            // drives the curve twice as hard and is not scaled back: an input of 1 comes out at
            // about 0.96.
            static const float tanhOne = std::tanh (1.0f);

            for (int i = 0; i < n; ++i)
                s[i] = kind == 1 ? std::tanh (s[i]) / tanhOne : std::tanh (2.0f * s[i]);
        }
    }

    // The shaped copy is complete by now, so the dry signal can be scaled in place. An amount of
    // 25 percent leaves 0.75 of the dry signal and adds 0.25 of the shaped one.
    for (int ch = 0; ch < channels; ++ch)
        block.applyGain (ch, 0, n, 1.0f - mix);

    for (int ch = 0; ch < shaped; ++ch)
        block.addFrom (ch, 0, shaperBuffer, ch, 0, n, mix);
}

void CompressorProcessor::resetAfterNaN() noexcept
{
    // A NaN held in the ring would come back out a lookahead time later, and one in a window's sum
    // would stay there, so both are emptied.
    lookaheadRing.clear();

    for (size_t j = 0; j < detectors.size(); ++j)
    {
        auto& d = detectors[j];
        std::fill (d.rmsWindow.begin(), d.rmsWindow.end(), 0.0f);
        // No window is 0 long, since clampedWindow returns 1 or more, so the next computeGains
        // sees a new length and starts both windows afresh.
        d.rmsLength = 0;
        d.rmsIndex = 0;
        d.rmsSum = 0.0f;
        d.peak = 0.0f;
        envelope[j] = 0.0f;
    }

    // A gain that took the poison would keep it for good.
    for (auto& s : gainSmoothers)
    {
        // A smoother that is still finite keeps its gain and its ramp; the others restart at a
        // gain of one.
        if (! std::isfinite (s.current) || ! std::isfinite (s.target))
        {
            s.current = s.target = 1.0f;
            s.samplesLeft = 0;
        }
    }

    detectorFilter.reset();
}

void CompressorProcessor::process (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    // 1. Off: the block passes and nothing is updated.
    if (enabledParam.getValue() == 0.0f)
        return;

    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();

    if (n <= 0 || channels <= 0 || getSampleRate() <= 0.0)
        return;

    // A run of the host's transport lands the output gain's glide on its
    // target, as a prepare does: the run plays alike however long ago the
    // gain last moved.
    if (sharedData != nullptr && run.next (TransportRun::positionFor (getPlayHead(), sharedData->playHead), n, getSampleRate()).started)
        for (auto& s : gainSmoothers)
            s.reset (s.length);

    refreshCachedValues();

    // 2. Work buffers: two detector channels, the block's length. Nothing in
    // them outlives a block: keeping it would copy into a new allocation
    // whenever a block grows, on the audio thread.
    for (auto* b : { &detectorBuffer, &midSideBuffer, &shaperBuffer })
        if (b->getNumSamples() != n)
            b->setSize (2, n, false, true, true);

    // 3. The detector's channel pair.
    const int c = channels >= 4 && readPlain (sidechainIndex) != 0.0f ? 2 : 0;
    // With a sidechain this is channel 3, otherwise channel 1; a mono block uses its one channel
    // twice.
    const int c1 = juce::jmin (c + 1, channels - 1);

    // 4. Levels before the pre-gain.
    detectorInputLevels[0] = compressorRms (block, c, n);
    // Automatic make-up in step 12 aims for these levels, and computeGains averages them for the
    // input meter, so they have to be taken before the gain changes.
    detectorInputLevels[1] = compressorRms (block, c1, n);

    // 5. Pre-gain, ramped from the last block's.
    {
        const float db = readPlain (preGainIndex);
        const float g = db > -100.0f ? juce::Decibels::decibelsToGain (db, -100.0f) : 0.0f;

        // The sidechain channels get the pre-gain too, so it drives the detector whichever pair is
        // in use.
        for (int ch = 0; ch < channels; ++ch)
            applyLinearGain (block, ch, n, lastPreGain, g);

        lastPreGain = g;
    }

    // 6. The detector signal: left and right pulled towards mid by the link, or mid and side.
    {
        // The detector works on a copy taken here, before step 9 delays the block in place. It
        // therefore sees a peak earlier than the main path does, and the gain can already be down
        // when the peak comes out.
        const float* l = block.getReadPointer (c);
        const float* r = block.getReadPointer (c1);
        float* d0 = detectorBuffer.getWritePointer (0);
        float* d1 = detectorBuffer.getWritePointer (1);

        if (useMidSideMode.load (std::memory_order_relaxed))
        {
            for (int i = 0; i < n; ++i)
            {
                d0[i] = (l[i] + r[i]) * 0.5f;
                d1[i] = (r[i] - l[i]) * 0.5f;
            }
        }
        else
        {
            // With left at 1 and right at 0, m is 0.5 and s is -0.5. No link returns 1 and 0, a
            // link of 50 percent gives 0.75 and 0.25, and a full link gives both detectors 0.5.
            const float unlinked = 1.0f - readNormalised (stereoLinkIndex);

            for (int i = 0; i < n; ++i)
            {
                const float m = (l[i] + r[i]) * 0.5f;
                const float s = (r[i] - l[i]) * 0.5f;
                d0[i] = m - s * unlinked;
                d1[i] = m + s * unlinked;
            }
        }
    }

    // 7. The detector filter.
    if (readPlain (filterEnabledIndex) != 0.0f)
        detectorFilter.processBlock (detectorBuffer, midi);

    // 8. Gains from the detector.
    computeGains (detectorBuffer);

    // 9. The main channels delayed by the lookahead.
    applyLookahead (block, n);

    // 10. Gains: per channel, or on mid and side of the delayed main channels.
    const float* g0 = detectors[0].gains.data();
    // These pointers have to be fetched after computeGains, which may resize the vectors for a
    // larger block and so move their storage.
    const float* g1 = detectors[1].gains.data();

    if (useMidSideMode.load (std::memory_order_relaxed) && channels >= 2)
    {
        float* left = block.getWritePointer (0);
        float* right = block.getWritePointer (1);
        const int midBy = midCompBy.load (std::memory_order_relaxed);
        const int sideBy = sideCompBy.load (std::memory_order_relaxed);
        // Mid and side can each follow either detector. Any other setting gives a null pointer,
        // and that part then passes without a gain.
        const float* midGains = midBy == byMid ? g0 : (midBy == bySide ? g1 : nullptr);
        const float* sideGains = sideBy == byMid ? g0 : (sideBy == bySide ? g1 : nullptr);

        for (int i = 0; i < n; ++i)
        {
            float mid = (left[i] + right[i]) * 0.5f;
            float side = (right[i] - left[i]) * 0.5f;

            if (midGains != nullptr)
                mid *= midGains[i];

            if (sideGains != nullptr)
                side *= sideGains[i];

            // Undoes the split above: mid less side is left and mid plus side is right, so with
            // both gains at one the input comes back.
            left[i] = mid - side;
            right[i] = mid + side;
        }
    }
    else
    {
        // Even channels take the first detector's gains and odd ones the second's.
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::multiply (block.getWritePointer (ch), ch % 2 == 0 ? g0 : g1, n);
    }

    // 11. The level right after the detector's gains.
    outputLevel = 0.5f * compressorRms (block, juce::jmin (1, channels - 1), n) + 0.5f * compressorRms (block, 0, n);

    // 12. Make-up restores each detector channel's level from before the pre-gain; else the post gain.
    if (readNormalised (autoMakeupIndex) > 0.0f)
    {
        for (int k = 0; k < 2; ++k)
        {
            if (c + k >= channels || block.hasBeenCleared())
                continue;

            double sum = 0.0;
            const float* x = block.getReadPointer (c + k);

            for (int i = 0; i < n; ++i)
                sum += (double) x[i] * x[i];

            const float r = (float) std::sqrt (sum / n);

            // A silent channel gives no ratio to work from, so the smoother keeps its earlier
            // target.
            if (r != 0.0f)
            {
                // A level of 0.2 before the pre-gain and 0.1 now asks for a make-up gain of 2.
                const float target = detectorInputLevels[(size_t) k].load() / r;

                if (! juce::approximatelyEqual (target, gainSmoothers[(size_t) k].target))
                    gainSmoothers[(size_t) k].setTarget (target);
            }
        }
    }
    else
    {
        const float db = readPlain (postGainIndex);
        const float target = db > -100.0f ? juce::Decibels::decibelsToGain (db, -100.0f) : 0.0f;

        for (auto& s : gainSmoothers)
            if (! juce::approximatelyEqual (target, s.target))
                s.setTarget (target);
    }

    for (int k = 0; k < 2; ++k)
    {
        auto& s = gainSmoothers[(size_t) k];
        const float start = s.current;
        // Both smoothers advance by the whole block even if a channel is missing, so they stay in
        // step. The gains before and after the skip are the two ends of a straight ramp over the
        // block.
        s.skip (n);

        if (k < channels)
            applyLinearGain (block, k, n, start, s.current);
    }

    // 13. to 17. The shapers, and how much they took off.
    const int right = juce::jmin (1, channels - 1);
    const float before = 0.5f * compressorRms (block, right, n) + 0.5f * compressorRms (block, 0, n);

    // Each stage works on the output of the one before, so their order is part of the sound.
    applyShaper (block, softClipIndex, 0);
    applyShaper (block, saturationIndex, 1);
    applyShaper (block, tanhSaturationIndex, 2);

    saturationAmount = before - (0.5f * compressorRms (block, right, n) + 0.5f * compressorRms (block, 0, n));

    // 18. Audition: the detector signal, link and filter included.
    if (audition.load (std::memory_order_relaxed))
        for (int ch = 0; ch < juce::jmin (2, channels); ++ch)
            block.copyFrom (ch, 0, detectorBuffer, ch, 0, n);

    // 19. A poisoned output is silenced and the detector starts again.
    finalLevel = compressorRms (block, c, n);

    // A single NaN or infinite sample makes the channel's RMS non-finite, so one value per channel
    // stands for all its samples.
    const float check0 = compressorRms (block, 0, n), check1 = compressorRms (block, right, n);

    if (! std::isfinite (check0) || ! std::isfinite (check1))
    {
        block.clear();
        resetAfterNaN();
    }
}
