#include "effects/dynamics/DynFilterProcessor.h"
#include "core/ParameterNotifier.h"

#include "core/BlockLevels.h"
#include "core/MessageThreadJob.h"
#include "effects/dynamics/EffectFrame.h"
#include "effects/dynamics/filterdesign/FilterCatalogue.h"

#include <cmath>

namespace
{
const juce::Identifier dynFilterFamilyKey ("filterFamily");
const juce::Identifier dynFilterTypeKey ("filterType");

constexpr double dynFilterInitialRate = 44100.0;

// The kinds each parameter drives, the first one the design has.
constexpr Dsp::ParamID dynFilterGainKinds[] = { Dsp::idGain, Dsp::idStopDb, Dsp::idRippleDb };
constexpr Dsp::ParamID dynFilterResKinds[] = { Dsp::idBandwidth, Dsp::idBandwidthHz, Dsp::idQ, Dsp::idSlope };

struct DynFilterShownKind
{
    Dsp::ParamID kind;
    const char* name;
    float start, end;
    const char* units;
};

constexpr DynFilterShownKind dynFilterGainShown[] = {
    { Dsp::idGain, "Gain", -24.0f, 24.0f, "dB" },
    { Dsp::idStopDb, "Stop", 3.0f, 60.0f, "dB" },
    { Dsp::idRippleDb, "Ripple", 0.001f, 12.0f, "dB" }
};

constexpr DynFilterShownKind dynFilterResShown[] = {
    { Dsp::idBandwidth, "BW", -4.0f, 4.0f, "" },
    { Dsp::idBandwidthHz, "BW", 10.0f, 22040.0f, "Hz" },
    { Dsp::idQ, "Q", -4.0f, 4.0f, "" },
    { Dsp::idSlope, "Slope", -2.0f, 2.0f, "" }
};

template <size_t n>
int dynFilterFirstSlot (const Dsp::Filter& filter, const Dsp::ParamID (&kinds)[n]) noexcept
{
    for (auto kind : kinds)
        if (const int slot = filter.findParamId (kind); slot >= 0)
            return slot;

    return -1;
}

// Gives p the name, range and unit of the first shown kind the design has;
// the normalised value stays. False when the design has none of them.
template <size_t n>
bool dynFilterRename (MidiParam& p, const Dsp::Filter& filter, const DynFilterShownKind (&shown)[n])
{
    for (const auto& s : shown)
    {
        if (filter.findParamId (s.kind) < 0)
            continue;

        const float normalised = p.getNormalisedValue();
        p.setName (s.name);
        // The whole range is the kind's, so the normalised value is over the shown range.
        p.setRange (s.start, s.end);
        p.setCurrentRange (s.start, s.end);
        p.setSkew (1.0);
        p.setUnits (s.units);

        if (p.getNormalisedValue() != normalised)
            p.setNormalisedValue (normalised, false, 0.0);

        return true;
    }

    return false;
}
} // namespace

DynFilterProcessor::DynFilterProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = dynFilterTypeCode;
    enabledParam.setPlainValue (1.0f);

    // The default design, from no previous one: the library's defaults.
    {
        auto pair = Dsp::Catalogue::createDesignPair (defaultFamilyId, defaultTypeId);
        pair.carrier->copyParamsFrom (nullptr);
        pair.working->setParams (pair.carrier->getParams());
        setDesign (std::move (pair.working), defaultFamilyId, defaultTypeId, Dsp::Catalogue::workingTransitionSamples);
        setDesignValue (Dsp::idSampleRate, dynFilterInitialRate);
    }

    auto* mix = EffectFrame::addPlainProxy (*this, mixParam);
    mix->setDefaultValue (1.0f, true);

    EffectFrame::ParameterSetup freq;
    freq.units = "Hz";
    freq.start = 10.0f;
    freq.end = 22000.0f;
    freq.skew = 0.2;
    freq.defaultValue = 200.0f;
    freq.initialValue = 200.0f;
    auto* frequency = EffectFrame::addOwnParameter (*this, "Freq", freq);
    frequency->setName (model->getParamInfo (1).getLabel());

    EffectFrame::ParameterSetup gainSetup;
    gainSetup.start = -24.0f;
    gainSetup.end = 24.0f;
    auto* gain = EffectFrame::addOwnParameter (*this, "Gain", gainSetup);

    EffectFrame::ParameterSetup resSetup;
    resSetup.start = -4.0f;
    resSetup.end = 4.0f;
    auto* res = EffectFrame::addOwnParameter (*this, "Res", resSetup);
    res->setName (model->getParamInfo (2).getLabel());

    ownParams[mixIndex] = mix;
    ownParams[freqIndex] = frequency;
    ownParams[gainIndex] = gain;
    ownParams[resIndex] = res;

    registerParameters();
    rebuildParameters();
    frequency->setPlainValue (200.0f);

    // Installed again, so the design starts at the parameters' values rather
    // than gliding there over its first blocks.
    installDesign (defaultFamilyId, defaultTypeId);
}

DynFilterProcessor::~DynFilterProcessor()
{
    stopLoadSaveThread();

    delete pending.exchange (nullptr);
    delete running;
    freeRetired();
}

//==============================================================================
void DynFilterProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    EffectFrame::forwardPlayHead (*this, playHead, { &analyser });
}

void DynFilterProcessor::reset()
{
    resetWanted.store (true, std::memory_order_release);
}

void DynFilterProcessor::prepare (double newSampleRate, int blockSize)
{
    {
        const juce::ScopedLock sl (modelLock);

        // A new rate takes a new design that starts there, at once: gliding the
        // rate would move every pole, and a shelf's pole near 0 Hz would ring
        // for seconds.
        if (model != nullptr && model->getParam (0) != newSampleRate)
        {
            catchUpModel();
            model->setParam (0, newSampleRate);

            if (auto fresh = workingDesignOfModel())
                handOver (std::move (fresh), modelApplied, true);
        }
    }

    sampleRate = newSampleRate;
    analyser.prepareToPlay (newSampleRate, blockSize);
}

void DynFilterProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (enabledParam.getPlainValue() == 0.0f)
        return;

    // A new design takes over by a fade from the one running, unless it is
    // the first or comes with a restart; a reset drops the fade too.
    Handover* outgoing = nullptr;

    if (auto* next = pending.exchange (nullptr, std::memory_order_acq_rel))
    {
        if (running == nullptr || next->cut)
            retire (running);
        else
            outgoing = running;

        running = next;
    }

    if (running == nullptr)
    {
        retire (outgoing);
        return;
    }

    if (resetWanted.exchange (false, std::memory_order_acq_rel))
    {
        retire (outgoing);
        outgoing = nullptr;
        running->filter->reset();
    }

    auto& design = *running->filter;

    // What moved since the design last took the parameters reaches it now
    // (while ranges move, values pass through others: they wait).
    if (! rebuilding.load (std::memory_order_acquire))
        for (int i = freqIndex; i <= resIndex; ++i)
            if (const float v = ownParams[i]->getNormalisedValue(); v != running->applied[i])
            {
                running->applied[i] = v;

                if (const int slot = drivenSlot (design, i); slot >= 0)
                    design.setParam (slot, design.getParamInfo (slot).toNativeValue (v));
            }

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), 2);

    if (outgoing == nullptr)
    {
        design.process (n, buffer.getArrayOfWritePointers(), channels);
    }
    else
    {
        // Old and new filter the same input; the output moves linearly from the
        // old one's to the new one's, reaching it at the block's last sample.
        for (int start = 0; start < n; start += fadeChunk)
        {
            const int m = juce::jmin (fadeChunk, n - start);
            float* now[2] {};
            float* before[2] {};

            for (int ch = 0; ch < channels; ++ch)
            {
                now[ch] = buffer.getWritePointer (ch, start);
                before[ch] = fadeBuffer.getWritePointer (ch);
                juce::FloatVectorOperations::copy (before[ch], now[ch], m);
            }

            outgoing->filter->process (m, before, channels);
            design.process (m, now, channels);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < m; ++i)
                {
                    const float t = (float) (start + i + 1) / (float) n;
                    now[ch][i] = before[ch][i] + t * (now[ch][i] - before[ch][i]);
                }
        }

        retire (outgoing);
    }

    // A non-finite output would stay in the filter state: the block goes
    // silent and the filter starts clean.
    double sum = 0.0;

    for (int ch = 0; ch < channels; ++ch)
        sum += BlockLevels::sumOfSquares (buffer.getReadPointer (ch), n);

    if (! std::isfinite (sum))
    {
        buffer.clear();
        design.reset();
    }

    if (analyse.load (std::memory_order_relaxed))
        analyser.processBlock (buffer, midi);
}

void DynFilterProcessor::retire (Handover* h) noexcept
{
    if (h == nullptr)
        return;

    // Only freeRetired takes from the list, all at once: this loops at most
    // once for each time it does.
    h->next = retired.load (std::memory_order_relaxed);

    while (! retired.compare_exchange_weak (h->next, h, std::memory_order_release, std::memory_order_relaxed))
    {
    }
}

void DynFilterProcessor::freeRetired() noexcept
{
    for (auto* h = retired.exchange (nullptr, std::memory_order_acquire); h != nullptr;)
    {
        auto* next = h->next;
        delete h;
        h = next;
    }
}

//==============================================================================
void DynFilterProcessor::saveExtraState (juce::ValueTree& tree)
{
    const juce::ScopedLock sl (modelLock);
    tree.setProperty (dynFilterFamilyKey, designFamilyId, nullptr);
    tree.setProperty (dynFilterTypeKey, designTypeId, nullptr);
}

void DynFilterProcessor::loadExtraState (juce::ValueTree tree)
{
    // A stored state is outside input: anything but a small whole number names no pair.
    auto readId = [&tree] (const juce::Identifier& key, int fallback)
    {
        if (! tree.hasProperty (key))
            return fallback;

        const double v = tree.getProperty (key);
        return std::isfinite (v) && v >= 0.0 && v <= 100.0 ? (int) v : 0;
    };

    const int family = readId (dynFilterFamilyKey, defaultFamilyId);
    const int type = readId (dynFilterTypeKey, defaultTypeId);

    // Parameter names and ranges belong to the message thread.
    MessageThreadJob::run ([this, &tree, family, type] { restoreDesign (tree, family, type); });
}

void DynFilterProcessor::restoreDesign (juce::ValueTree& tree, int family, int type)
{
    const bool samePair = family == getFamilyId() && type == getTypeId();
    const auto probe = Dsp::Catalogue::createDesign (family, type, 1, 0);

    if (! samePair && probe == nullptr)
        return;

    if (! samePair)
        renameParametersFor (*probe);

    // "Gain" and "Res" were stored in the ranges they had then, which a design
    // without their kinds leaves as the designs before it made them: read
    // them with room for any range, then make the range read the whole one,
    // so their normalised values are over what they show.
    constexpr float anyRange = 1.0e6f;
    rebuilding.store (true, std::memory_order_release);

    for (int i = gainIndex; i <= resIndex; ++i)
    {
        auto* p = ownParams[i];

        if (! tree.getChildWithName (p->getIdentifier()).isValid())
            continue;

        const auto before = p->copyRange();
        p->setRange (-anyRange, anyRange);
        p->loadState (tree);
        auto loaded = p->copyCurrentRange();

        if (! (loaded.start < loaded.end) || loaded.start <= -anyRange || loaded.end >= anyRange)
            loaded = before;

        p->setRange (loaded.start, loaded.end);
    }

    rebuilding.store (false, std::memory_order_release);

    // The load waits for this job under pluginLock, reading nothing meanwhile.
    if (! samePair)
        installDesignNow (family, type);
}

void DynFilterProcessor::parameterValueChanged (int index, float value)
{
    InternalPlugin::parameterValueChanged (index, value);

    // The model and the audio thread take the value when they next look.
    if (index >= freqIndex && index <= resIndex && drivenSlots[index].load (std::memory_order_acquire) < 0)
        return;

    // The editor refreshes its controls on it.

    if (ParameterNotifier::isMessageThread())
        sendChangeMessage();
    else
        changeNotice.mark();
}

void DynFilterProcessor::applyParameter (int index)
{
    if (index < freqIndex || index > resIndex)
        return;

    const juce::ScopedLock sl (modelLock);
    applyToModel (index);
}

//==============================================================================
int DynFilterProcessor::drivenSlot (const Dsp::Filter& filter, int index) noexcept
{
    switch (index)
    {
        case freqIndex: return filter.findParamId (Dsp::idFrequency);
        case gainIndex: return dynFilterFirstSlot (filter, dynFilterGainKinds);
        case resIndex:  return dynFilterFirstSlot (filter, dynFilterResKinds);
        default:        return -1;
    }
}

void DynFilterProcessor::applyToModel (int index) const noexcept
{
    const float v = ownParams[index]->getNormalisedValue();
    modelApplied[index] = v;

    if (model == nullptr)
        return;

    if (const int slot = drivenSlot (*model, index); slot >= 0)
        model->setParam (slot, model->getParamInfo (slot).toNativeValue (v));
}

void DynFilterProcessor::catchUpModel() const noexcept
{
    if (rebuilding.load (std::memory_order_acquire))
        return;

    for (int i = freqIndex; i <= resIndex; ++i)
        if (ownParams[i] != nullptr && ownParams[i]->getNormalisedValue() != modelApplied[i])
            applyToModel (i);
}

void DynFilterProcessor::setModel (std::unique_ptr<Dsp::Filter> newModel, int familyId, int typeId, int transitionSamples)
{
    model = std::move (newModel);
    designFamilyId = familyId;
    designTypeId = typeId;
    designTransition = transitionSamples;

    for (int i = 0; i < numOwnParameters; ++i)
        drivenSlots[i].store (drivenSlot (*model, i), std::memory_order_release);
}

std::unique_ptr<Dsp::Filter> DynFilterProcessor::workingDesignOfModel() const
{
    auto d = Dsp::Catalogue::createDesign (designFamilyId, designTypeId, 2, designTransition);

    if (d != nullptr)
        d->setParams (model->getParams());

    return d;
}

void DynFilterProcessor::handOver (std::unique_ptr<Dsp::Filter> filter, const float* applied, bool cut)
{
    freeRetired();

    auto h = std::make_unique<Handover>();
    h->filter = std::move (filter);
    std::copy (applied, applied + numOwnParameters, h->applied);

    // Posts are serialised by modelLock; only the audio thread takes meanwhile.
    auto* displaced = pending.load (std::memory_order_acquire);

    do
        h->cut = cut || (displaced != nullptr && displaced->cut);
    while (! pending.compare_exchange_weak (displaced, h.get(), std::memory_order_acq_rel, std::memory_order_acquire));

    h.release();
    delete displaced; // never reached the audio thread
}

bool DynFilterProcessor::installDesign (int familyId, int typeId)
{
    // A load of this effect's state reads the parameters' names on its own
    // thread, under pluginLock: a pick made while one runs would rename them
    // under it, and the load decides the design anyway.
    const juce::ScopedTryLock noLoadRunning (pluginLock);

    if (! noLoadRunning.isLocked())
        return false;

    return installDesignNow (familyId, typeId);
}

bool DynFilterProcessor::installDesignNow (int familyId, int typeId)
{
    auto pair = Dsp::Catalogue::createDesignPair (familyId, typeId);
    auto shadow = Dsp::Catalogue::createDesign (familyId, typeId, 1, 0);

    if (! pair || shadow == nullptr)
        return false;

    {
        const juce::ScopedLock sl (modelLock);

        catchUpModel();
        pair.carrier->copyParamsFrom (model.get());
        auto values = pair.carrier->getParams();

        if (const double rate = sampleRate.load(); rate > 0.0)
            values[0] = rate; // the rate is always slot 0

        // What the parameters show is what the new design sounds.
        for (int i = freqIndex; i <= resIndex; ++i)
        {
            const float v = ownParams[i]->getNormalisedValue();

            if (const int slot = drivenSlot (*pair.working, i); slot >= 0)
                values[slot] = pair.working->getParamInfo (slot).toNativeValue (v);

            modelApplied[i] = v;
        }

        pair.working->setParams (values);
        shadow->setParams (values);
        setModel (std::move (shadow), familyId, typeId, Dsp::Catalogue::workingTransitionSamples);
        handOver (std::move (pair.working), modelApplied, false);
    }

    rebuildParameters();
    sendChangeMessage();
    return true;
}

void DynFilterProcessor::setDesign (std::unique_ptr<Dsp::Filter> newDesign, int familyId, int typeId, int transitionSamples)
{
    auto shadow = Dsp::Catalogue::createDesign (familyId, typeId, 1, 0);

    if (newDesign == nullptr || shadow == nullptr)
        return;

    const double rate = sampleRate.load();

    {
        const juce::ScopedLock sl (modelLock);

        if (rate > 0.0)
            newDesign->setParam (0, rate);

        shadow->setParams (newDesign->getParams());
        setModel (std::move (shadow), familyId, typeId, transitionSamples);

        // The parameters reach this design when they next change.
        for (int i = 0; i < numOwnParameters; ++i)
            if (ownParams[i] != nullptr)
                modelApplied[i] = ownParams[i]->getNormalisedValue();

        handOver (std::move (newDesign), modelApplied, false);
    }

    if (rate <= 0.0)
        return;

    rebuildParameters();
    sendChangeMessage();
}

void DynFilterProcessor::rebuildParameters()
{
    auto* gain = ownParams[gainIndex];
    auto* res = ownParams[resIndex];

    if (gain == nullptr || res == nullptr)
        return;

    // Kinds are read from a design of the same pair, so the lock is not held
    // while names and ranges change.
    const auto pair = copyDesign();

    if (const auto probe = Dsp::Catalogue::createDesign (pair.familyId, pair.typeId, 1, 0))
        renameParametersFor (*probe);
}

void DynFilterProcessor::renameParametersFor (const Dsp::Filter& probe)
{
    auto* gain = ownParams[gainIndex];
    auto* res = ownParams[resIndex];

    if (gain == nullptr || res == nullptr)
        return;

    rebuilding.store (true, std::memory_order_release);

    dynFilterRename (*gain, probe, dynFilterGainShown);

    if (! dynFilterRename (*res, probe, dynFilterResShown))
        res->setName ("none");

    rebuilding.store (false, std::memory_order_release);
}

void DynFilterProcessor::setDesignValue (Dsp::ParamID kind, double nativeValue)
{
    const juce::ScopedLock sl (modelLock);

    if (model == nullptr || model->findParamId (kind) < 0)
        return;

    catchUpModel();
    model->setParamById (kind, nativeValue);

    if (auto fresh = workingDesignOfModel())
        handOver (std::move (fresh), modelApplied, false);
}

DynFilterProcessor::DesignCopy DynFilterProcessor::copyDesign() const
{
    DesignCopy copy;
    const juce::ScopedLock sl (modelLock);

    if (model == nullptr)
        return copy;

    catchUpModel();
    copy.familyId = designFamilyId;
    copy.typeId = designTypeId;
    copy.transitionSamples = designTransition;
    copy.params = model->getParams();
    copy.valid = true;
    return copy;
}

int DynFilterProcessor::getFamilyId() const
{
    const juce::ScopedLock sl (modelLock);
    return designFamilyId;
}

int DynFilterProcessor::getTypeId() const
{
    const juce::ScopedLock sl (modelLock);
    return designTypeId;
}

double DynFilterProcessor::getDrivenDesignValue (int index) const
{
    const juce::ScopedLock sl (modelLock);

    if (model == nullptr)
        return -1.0;

    catchUpModel();
    const int slot = drivenSlot (*model, index);
    return slot >= 0 ? model->getParam (slot) : -1.0;
}
