#include "effects/dynamics/DynFilterProcessor.h"
#include "core/ParameterNotifier.h"

#include "core/MessageThreadJob.h"
#include "effects/dynamics/EffectFrame.h"
#include "effects/dynamics/filterdesign/FilterCatalogue.h"

#include <cmath>

namespace
{
const juce::Identifier dynFilterFamilyKey ("filterFamily");
const juce::Identifier dynFilterTypeKey ("filterType");

constexpr double dynFilterInitialRate = 44100.0;

// Holds designLock and marks this thread as its holder, so a design built or
// deleted under it is counted. No thread-local storage: its first use on a
// thread allocates, and the audio thread takes this lock.
struct DynFilterScopedLock
{
    explicit DynFilterScopedLock (const DynFilterProcessor& ownerToUse) : owner (ownerToUse)
    {
        owner.designLock.enter();
        owner.noteDesignLockEntered();
    }

    ~DynFilterScopedLock()
    {
        owner.noteDesignLockLeaving();
        owner.designLock.exit();
    }

    const DynFilterProcessor& owner;
    JUCE_DECLARE_NON_COPYABLE (DynFilterScopedLock)
};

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

std::atomic<int> DynFilterProcessor::designsMadeUnderLock { 0 };
std::atomic<int> DynFilterProcessor::designsDeletedUnderLock { 0 };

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
    frequency->setName (design->getParamInfo (1).getLabel());

    EffectFrame::ParameterSetup gainSetup;
    gainSetup.start = -24.0f;
    gainSetup.end = 24.0f;
    auto* gain = EffectFrame::addOwnParameter (*this, "Gain", gainSetup);

    EffectFrame::ParameterSetup resSetup;
    resSetup.start = -4.0f;
    resSetup.end = 4.0f;
    auto* res = EffectFrame::addOwnParameter (*this, "Res", resSetup);
    res->setName (design->getParamInfo (2).getLabel());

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
}

//==============================================================================
void DynFilterProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    EffectFrame::forwardPlayHead (*this, playHead, { &analyser });
}

void DynFilterProcessor::reset()
{
    const DynFilterScopedLock sl (*this);

    if (design != nullptr)
        design->reset();
}

void DynFilterProcessor::prepare (double newSampleRate, int blockSize)
{
    // A new rate takes a new design that starts there: gliding the rate would
    // move every pole, and a shelf's pole near 0 Hz would ring for seconds.
    if (const auto copy = copyDesign(); copy.valid && copy.params[0] != newSampleRate)
    {
        if (auto fresh = Dsp::Catalogue::createDesign (copy.familyId, copy.typeId, 2, copy.transitionSamples))
        {
            std::unique_ptr<Dsp::Filter> old;

            {
                const DynFilterScopedLock sl (*this);

                if (designFamilyId == copy.familyId && designTypeId == copy.typeId)
                {
                    auto values = design->getParams();
                    values[0] = newSampleRate;
                    fresh->setParams (values);
                    old = std::move (design);
                    design = std::move (fresh);
                }
            }

            retire (std::move (old));
            retire (std::move (fresh));
        }
    }

    setDesignValue (Dsp::idSampleRate, newSampleRate);
    sampleRate = newSampleRate;
    analyser.prepareToPlay (newSampleRate, blockSize);
}

void DynFilterProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (enabledParam.getPlainValue() == 0.0f)
        return;

    // Other threads hold the lock for a few stores only, and a block that
    // skipped the filter would click.
    const DynFilterScopedLock sl (*this);

    if (design == nullptr)
        return;

    // Parameters whose notice has not come yet (it comes from the message
    // thread) reach the design at this block, so what sounds follows them.
    if (! rebuilding.load (std::memory_order_acquire))
        for (int i = freqIndex; i <= resIndex; ++i)
            if (ownParams[i]->getNormalisedValue() != appliedValues[i])
                applyParameterLocked (i);

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    design->process (n, buffer.getArrayOfWritePointers(), channels);

    // A non-finite output would stay in the filter state: the block goes
    // silent and the filter starts clean.
    float sum = 0.0f;

    for (int ch = 0; ch < channels; ++ch)
        sum += buffer.getRMSLevel (ch, 0, n);

    if (! std::isfinite (sum))
    {
        buffer.clear();
        design->reset();
    }

    if (analyse.load (std::memory_order_relaxed))
        analyser.processBlock (buffer, midi);
}

//==============================================================================
void DynFilterProcessor::saveExtraState (juce::ValueTree& tree)
{
    const DynFilterScopedLock sl (*this);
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

    if (index >= freqIndex && index <= resIndex)
    {
        const DynFilterScopedLock sl (*this);

        if (design == nullptr || drivenSlot (*design, index) < 0)
            return;

        applyParameterLocked (index);
    }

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

    const DynFilterScopedLock sl (*this);
    applyParameterLocked (index);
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

void DynFilterProcessor::noteDesignLockEntered() const noexcept
{
    if (designLockDepth++ == 0)
        designLockHolder.store (juce::Thread::getCurrentThreadId());
}

void DynFilterProcessor::noteDesignLockLeaving() const noexcept
{
    if (--designLockDepth == 0)
        designLockHolder.store (nullptr);
}

bool DynFilterProcessor::holdsDesignLock() const noexcept
{
    return designLockHolder.load() == juce::Thread::getCurrentThreadId();
}

void DynFilterProcessor::applyParameterLocked (int index) noexcept
{
    const float v = ownParams[index]->getNormalisedValue();
    appliedValues[index] = v;

    if (design == nullptr)
        return;

    if (const int slot = drivenSlot (*design, index); slot >= 0)
        design->setParam (slot, design->getParamInfo (slot).toNativeValue (v));
}

void DynFilterProcessor::retire (std::unique_ptr<Dsp::Filter> old)
{
    if (old != nullptr && holdsDesignLock())
        ++designsDeletedUnderLock;

    old.reset();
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
    if (holdsDesignLock())
        ++designsMadeUnderLock;

    auto pair = Dsp::Catalogue::createDesignPair (familyId, typeId);

    if (! pair)
        return false;

    std::unique_ptr<Dsp::Filter> old;

    {
        const DynFilterScopedLock sl (*this);

        pair.carrier->copyParamsFrom (design.get());
        auto values = pair.carrier->getParams();

        if (const double rate = sampleRate.load(); rate > 0.0)
            values[0] = rate; // the rate is always slot 0

        // What the parameters show is what the new design sounds.
        for (int i = freqIndex; i <= resIndex; ++i)
        {
            const float v = ownParams[i]->getNormalisedValue();

            if (const int slot = drivenSlot (*pair.working, i); slot >= 0)
                values[slot] = pair.working->getParamInfo (slot).toNativeValue (v);

            appliedValues[i] = v;
        }

        pair.working->setParams (values);
        old = std::move (design);
        design = std::move (pair.working);
        designFamilyId = familyId;
        designTypeId = typeId;
        designTransition = Dsp::Catalogue::workingTransitionSamples;
    }

    retire (std::move (old));
    retire (std::move (pair.carrier));

    rebuildParameters();
    sendChangeMessage();
    return true;
}

void DynFilterProcessor::setDesign (std::unique_ptr<Dsp::Filter> newDesign, int familyId, int typeId, int transitionSamples)
{
    if (newDesign == nullptr)
        return;

    std::unique_ptr<Dsp::Filter> old;
    const double rate = sampleRate.load();

    {
        const DynFilterScopedLock sl (*this);
        old = std::move (design);
        design = std::move (newDesign);
        designFamilyId = familyId;
        designTypeId = typeId;
        designTransition = transitionSamples;

        if (rate > 0.0)
            design->setParam (0, rate);

        // The parameters reach this design when they next change.
        for (int i = 0; i < numOwnParameters; ++i)
            if (ownParams[i] != nullptr)
                appliedValues[i] = ownParams[i]->getNormalisedValue();
    }

    retire (std::move (old));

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
    const DynFilterScopedLock sl (*this);

    if (design != nullptr)
        design->setParamById (kind, nativeValue);
}

DynFilterProcessor::DesignCopy DynFilterProcessor::copyDesign() const
{
    DesignCopy copy;
    const DynFilterScopedLock sl (*this);

    if (design == nullptr)
        return copy;

    copy.familyId = designFamilyId;
    copy.typeId = designTypeId;
    copy.transitionSamples = designTransition;
    copy.params = design->getParams();
    copy.valid = true;
    return copy;
}

int DynFilterProcessor::getFamilyId() const
{
    const DynFilterScopedLock sl (*this);
    return designFamilyId;
}

int DynFilterProcessor::getTypeId() const
{
    const DynFilterScopedLock sl (*this);
    return designTypeId;
}

double DynFilterProcessor::getDrivenDesignValue (int index) const
{
    const DynFilterScopedLock sl (*this);

    if (design == nullptr)
        return -1.0;

    const int slot = drivenSlot (*design, index);
    return slot >= 0 ? design->getParam (slot) : -1.0;
}
