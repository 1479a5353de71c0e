#include "effects/dynamics/AutoFilterProcessor.h"
#include "core/ParameterNotifier.h"

#include "effects/dynamics/EffectFrame.h"
#include "effects/dynamics/filterdesign/FilterCatalogue.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
constexpr int autoFilterFirstTransition = 512; // the design made before the first type
constexpr int autoFilterCollectMs = 100;
constexpr float autoFilterMovedHz = 0.01f; // the sweep leaves smaller moves out
constexpr int autoFilterResIndex = 2;      // design parameter "Res" drives: Q, bandwidth or gain
const juce::Identifier autoFilterTypeKey ("filterType");

// Replaces samples that are not finite by silence; true when there were any.
bool autoFilterSilenceNonFinite (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    bool found = false;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < n; ++i)
        {
            if (! std::isfinite (data[i]))
            {
                data[i] = 0.0f;
                found = true;
            }
        }
    }

    return found;
}

int autoFilterFindLabel (const Dsp::Filter& d, const char* label)
{
    for (int i = 0; i < d.getNumParams(); ++i)
        if (juce::String (d.getParamInfo (i).getLabel()) == label)
            return i;

    return -1;
}
} // namespace

//==============================================================================
AutoFilterProcessor::AutoFilterProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = autoFilterTypeCode;
    workBuffer.setSize (2, 512);
    workBuffer.clear();
    enabledParam.setPlainValue (1.0f);

    // The design before the first type: a band-pass taking over the mono design's values.
    {
        auto mono = Dsp::Catalogue::createDesign (Dsp::Catalogue::rbjBiquad, 4, 1, 0);
        running = std::make_unique<PostedDesign>();
        running->filter = Dsp::Catalogue::createDesign (Dsp::Catalogue::rbjBiquad, 4, 2, autoFilterFirstTransition);
        running->filter->copyParamsFrom (mono.get());
        running->kind = 4;
    }

    EffectFrame::addPlainProxy (*this, enabledParam);
    EffectFrame::addPlainProxy (*this, mixParam);

    // The control runs on its skew, as the host reads it and its texts; the
    // sweep and the chart place frequencies on the mel map. On the mel range
    // itself the texts would follow the mel map while the values follow the
    // skew, and the host would read frequencies the filter does not run at.
    freqParam = new MidiParam ("Freq", MidiParam::Range (0.0f, 1.0f));
    parameters.add (freqParam);
    freqParam->getValueObject()->setRange (20.0f, 20000.0f);
    freqParam->setCurrentRange (20.0f, 20000.0f);
    freqParam->setUnits ("Hz");
    freqParam->setPlainValue (8000.1f);
    freqParam->setSkewForCentre (6000.0f);
    freqParam->setDefaultValue (0.5f, true);

    resParam = new MidiParam ("Res", MidiParam::Range (0.0f, 1.0f));
    parameters.add (resParam);
    resParam->setCurrentRange (0.1f, 2.0f);
    resParam->setPlainValue (1.0f);
    resParam->setDefaultValue (0.5f, true);

    const struct
    {
        const char* name;
        const char* shown;
        int source;
    } proxies[] = {
        { "LFO Freq", "LFO Freq", WaveGenProcessor::freqIndex },
        { "LFO Amp", "LFO %", WaveGenProcessor::ampIndex },
        { "LFO Warp", "Warp", WaveGenProcessor::warpIndex },
        { "LFO Phase", "Phase", WaveGenProcessor::phaseIndex },
    };

    for (const auto& p : proxies)
        EffectFrame::addNamedProxy (*this, p.name, *lfo.getParameterById (p.source))->setName (p.shown);

    getParameterById (lfoWarpIndex)->setDefaultValue (0.5f, true);
    getParameterById (lfoPhaseIndex)->setDefaultValue (0.5f, true);

    lfo.generator.setWaveType (WaveGenerator::sine);
    lfo.enabledParam.setPlainValue (1.0f);
    freqModulation = 0.0f;

    auto& first = *running->filter;
    first.setParamById (Dsp::idSampleRate, 44100.0);
    first.setParamById (Dsp::idFrequency, 8000.0);
    first.setParamById (Dsp::idBandwidth, 1.0);
    publish (*running);

    setFilterType (1);
    // The first design is taken at once: nothing runs yet.
    takePostedDesign();
    freeReplacedDesign();

    registerParameters();
}

AutoFilterProcessor::~AutoFilterProcessor()
{
    stopLoadSaveThread();
    collector.stopTimer();
    delete posted.exchange (nullptr);
    delete replaced;

    for (auto& slot : retired)
        delete slot.exchange (nullptr);
}

//==============================================================================
float AutoFilterProcessor::frequencyToProportion (float hz) noexcept
{
    return melSpectrumRange.convertTo0to1 (melSpectrumRange.snapToLegalValue (hz));
}

float AutoFilterProcessor::proportionToFrequency (float proportion) noexcept
{
    return melSpectrumRange.snapToLegalValue (melSpectrumRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, proportion)));
}

float AutoFilterProcessor::resNormalised() const noexcept
{
    return resParam->getNormalisedValue();
}

double AutoFilterProcessor::designSampleRate() const noexcept
{
    // The rate this filter was prepared at; before that, the shared one.
    if (const auto own = getSampleRate(); own > 0.0)
        return own;

    return sharedData->sampleRate.load();
}

void AutoFilterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    EffectFrame::forwardPlayHead (*this, newPlayHead, { &lfo, &analyser });
}

void AutoFilterProcessor::reset()
{
    resetRequested = true;
}

//==============================================================================
void AutoFilterProcessor::setFilterType (int type)
{
    filterType = type;

    if (ParameterNotifier::isMessageThread())
        collectRetiredDesigns();

    if (type < 1 || type > numFilterTypes)
    {
        // The design stays; "Freq" and "Res" are applied again at the next block.
        reapplyRequested = true;
        sendChangeMessage();
        return;
    }

    // The values carried across: a copy of the last published set in a design of its kind.
    const auto last = getPublishedDesign();
    auto carrier = Dsp::Catalogue::createDesign (Dsp::Catalogue::rbjBiquad, last.kind, 1, 0);

    if (carrier != nullptr)
        carrier->setParams (last.params);

    auto mono = Dsp::Catalogue::createDesign (Dsp::Catalogue::rbjBiquad, type, 1, designTransitionSamples);
    mono->copyParamsFrom (carrier.get());

    auto next = std::make_unique<PostedDesign>();
    next->filter = Dsp::Catalogue::createDesign (Dsp::Catalogue::rbjBiquad, type, 2, designTransitionSamples);
    next->kind = type;

    auto carried = mono->getParams();

    if (const auto rate = designSampleRate(); rate > 0.0)
        carried[0] = rate;

    auto params = carried;

    if (const int fc = autoFilterFindLabel (*mono, "Fc"); fc >= 0)
        params[fc] = freqParam->getPlainValue();

    // The same route as moving "Res": the design's own mapping of the control value.
    params[autoFilterResIndex] = (float) mono->getParamInfo (autoFilterResIndex).toNativeValue (resNormalised());

    // The carried values apply at once (a smoothed design's first set does);
    // "Freq" and "Res" glide in from there.
    next->filter->setParams (carried);
    next->filter->setParams (params);
    publish (*next);

    ++designsInFlight;

    // One not yet taken is replaced, never run.
    if (auto* unused = posted.exchange (next.release()))
    {
        delete unused;
        --designsInFlight;
    }

    collector.startTimer (autoFilterCollectMs);
    sendChangeMessage();
}

void AutoFilterProcessor::takePostedDesign() noexcept
{
    if (replaced != nullptr)
        return;

    // Taken only when a slot can hold the design it replaces.
    bool slotFree = false;

    for (auto& slot : retired)
        slotFree = slotFree || slot.load() == nullptr;

    if (! slotFree)
        return;

    if (auto* next = posted.exchange (nullptr))
    {
        replaced = running.release();
        running.reset (next);
        // Values moved meanwhile are applied to the new design.
        lastSweptFrequency = 0.0f;
        appliedFrequency = appliedRes = -1.0f;
    }
}

void AutoFilterProcessor::collectRetiredDesigns()
{
    for (auto& slot : retired)
    {
        if (auto* d = slot.exchange (nullptr))
        {
            delete d;
            --designsInFlight;
        }
    }
}

void AutoFilterProcessor::freeReplacedDesign() noexcept
{
    if (replaced != nullptr)
    {
        delete replaced;
        replaced = nullptr;
        --designsInFlight;
    }
}

void AutoFilterProcessor::DesignCollector::timerCallback()
{
    owner.collectRetiredDesigns();

    if (owner.designsInFlight.load() <= 0)
        stopTimer();
}

AutoFilterProcessor::PublishedDesign AutoFilterProcessor::getPublishedDesign() const noexcept
{
    PublishedDesign d;
    d.kind = publishedKind.load();

    for (int i = 0; i < Dsp::maxParameters; ++i)
        d.params[i] = publishedParams[(size_t) i].load (std::memory_order_relaxed);

    return d;
}

void AutoFilterProcessor::publish (int kind, const Dsp::Params& params) noexcept
{
    for (int i = 0; i < Dsp::maxParameters; ++i)
        publishedParams[(size_t) i].store (params[i], std::memory_order_relaxed);

    publishedKind.store (kind);
}

void AutoFilterProcessor::publish (const PostedDesign& d) noexcept
{
    publish (d.kind, d.filter->getParams());
}

void AutoFilterProcessor::applyControls (Dsp::Filter& design) const
{
    design.setParam (1, freqParam->getPlainValue());
    design.setParam (autoFilterResIndex, (float) design.getParamInfo (autoFilterResIndex).toNativeValue (resNormalised()));
}

//==============================================================================
void AutoFilterProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    takePostedDesign();
    freeReplacedDesign(); // no block runs now

    running->filter->reset();

    // The design is made again, at the new rate and at "Freq" and "Res" as the
    // controls hold them: a smoothed design would glide its coefficients
    // through other rates, and a glide the sweep left under way would carry
    // into the next bounce, which then depends on how long the filter ran before.
    auto params = running->filter->getParams();

    if (sampleRate > 0.0)
        params[0] = sampleRate;

    if (auto remade = Dsp::Catalogue::createDesign (Dsp::Catalogue::rbjBiquad, running->kind, 2, designTransitionSamples))
    {
        params[1] = freqParam->getPlainValue();
        params[autoFilterResIndex] = remade->getParamInfo (autoFilterResIndex).toNativeValue (resNormalised());
        remade->setParams (params);
        running->filter = std::move (remade);
    }
    else if (sampleRate > 0.0)
    {
        running->filter->setParam (0, sampleRate);
    }

    lastSweptFrequency = 0.0f;

    publish (*running);
    appliedFrequency = appliedRes = -1.0f;
    workBuffer.setSize (2, juce::jmax (1, maximumBlockSize));
    workBuffer.clear();
    analyser.prepareToPlay (sampleRate, maximumBlockSize);
    lfo.prepareToPlay (sampleRate, maximumBlockSize);
}

void AutoFilterProcessor::applyParameterMoves() noexcept
{
    auto& d = *running->filter;

    if (reapplyRequested.exchange (false))
        appliedFrequency = appliedRes = -1.0f;

    if (const auto hz = freqParam->getPlainValue(); hz != appliedFrequency)
    {
        appliedFrequency = hz;
        d.setParam (1, hz);
    }

    if (const auto v = resNormalised(); v != appliedRes)
    {
        appliedRes = v;
        d.setParam (autoFilterResIndex, (float) d.getParamInfo (autoFilterResIndex).toNativeValue (v));
    }

    if (resetRequested.exchange (false))
        d.reset();
}

void AutoFilterProcessor::sweep (int numSamples) noexcept
{
    if (lfo.enabledParam.getPlainValue() == 0.0f)
        return;

    double v = lfo.getLfoValue (numSamples);

    if (auto* depth = getParameterById (lfoAmpIndex))
        v *= depth->getNormalisedValue();

    const auto x = (float) (v * sweepDepth + frequencyToProportion (freqParam->getPlainValue())
                            + (double) freqModulation * modulationWeight);
    const float f = proportionToFrequency (x);

    // A run of the host's transport starts the sweep over with the LFO: the
    // design stands at the start's cut-off at once, not on its way from where
    // the blocks before the run left it, and the filter starts clean, as the
    // crusher's noise filter and the swept lines do, so audio that came in
    // while the transport stood still does not reach into the run.
    const bool started = lfo.startedRun();

    if (started || std::abs (lastSweptFrequency - f) > autoFilterMovedHz)
    {
        lastSweptFrequency = f;
        running->filter->setParam (1, f);

        if (started)
        {
            running->filter->finishTransition();
            running->filter->reset();
        }
    }
}

void AutoFilterProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (running == nullptr || sharedData->sampleRate.load() == 0.0)
        return;

    takePostedDesign();

    const int n = buffer.getNumSamples();
    const int c = juce::jmin (buffer.getNumChannels(), 2);

    if (workBuffer.getNumSamples() != n)
        workBuffer.setSize (2, n, false, false, true); // grows only

    applyParameterMoves();
    sweep (n);

    for (int ch = 0; ch < c; ++ch)
        workBuffer.copyFrom (ch, 0, buffer, ch, 0, n);

    for (int ch = c; ch < 2; ++ch)
        workBuffer.clear (ch, 0, n);

    running->filter->process (n, workBuffer.getArrayOfWritePointers(), 2);

    // A NaN or infinity in the input would stay in the filter's state for good.
    if (autoFilterSilenceNonFinite (workBuffer, n))
        running->filter->reset();
    analyser.processBlock (workBuffer, midi);

    for (int ch = 0; ch < c; ++ch)
        buffer.copyFrom (ch, 0, workBuffer, ch, 0, n);

    publish (*running);
    blockCount.fetch_add (1, std::memory_order_relaxed);

    // The replaced design is no longer run: the message thread may free it.
    if (replaced != nullptr)
    {
        for (auto& slot : retired)
        {
            if (slot.load() == nullptr)
            {
                slot.store (replaced);
                replaced = nullptr;
                break;
            }
        }
    }
}

//==============================================================================
void AutoFilterProcessor::parameterValueChanged (int index, float normalisedValue)
{
    if (index != -1)
        InternalPlugin::parameterValueChanged (index, normalisedValue);

    // "Freq" and "Res" reach the design at the next block, which reads them itself.
    sendChangeMessage();
}

void AutoFilterProcessor::saveExtraState (juce::ValueTree& stateTree)
{
    stateTree.setProperty (autoFilterTypeKey, getFilterType(), nullptr);
    lfo.saveStateInto (stateTree);
}

void AutoFilterProcessor::loadExtraState (juce::ValueTree stateTree)
{
    setFilterType ((int) stateTree.getProperty (autoFilterTypeKey, 1));
    lfo.loadStateFrom (stateTree);
    sendChangeMessage();
}
