/*
 * Runs an envelope follower and an auto filter as one effect, with the envelope of the input
 * modulating the filter. The constructor puts proxies of both processors' parameters into one
 * list, together with five modulation amounts of its own. In each block the input is copied to a
 * stereo work buffer, the follower measures it, the averaged envelope is pushed to the filter's
 * parameters, and the filter's result is copied back. The follower's mode is applied in two
 * places: in full on a change notice, and for the generator alone at the start of a block.
 */
#include "effects/modulation/WobblecrankProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
constexpr float wobblecrankSmallestFreqModulation = 0.00001f;
constexpr double wobblecrankBaseSkew = 0.2;

MidiParam* wobblecrankAmount (InternalPlugin& owner, const juce::String& identifier, const juce::String& shown,
                              float initialNormalised)
{
    auto* p = new MidiParam (identifier, MidiParam::Range (0.0f, 1.0f));
    owner.parameters.add (p);
    p->setName (shown);
    // On this range, with no skew, the normalised 0.75 stands at +50 % and 0.5 at 0 %, which is no
    // modulation.
    p->setCurrentRange (-100.0f, 100.0f);
    p->setUnits ("%");
    p->setNormalisedValue (initialNormalised, true, 0.0);
    p->setDefaultValue (0.5f, true);
    return p;
}

// The threshold's unit, range and skew as a load leaves them; the value stays.
void wobblecrankThresholdShape (MidiParam& p)
{
    p.setUnits ("dB");
    p.setCurrentRange (-100.0f, -6.0f);
    // Puts -40 dB at the middle of the control, where a linear range would have -53 dB. It follows
    // the range because the skew for a centre depends on both ends.
    p.setSkewForCentre (-40.0f);
}
} // namespace

WobblecrankProcessor::WobblecrankProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = wobblecrankTypeCode;
    enabledParam.setPlainValue (0.0f);
    follower.enabledParam.setPlainValue (1.0f);
    filter.enabledParam.setPlainValue (1.0f);

    // One "Mix": the slot's, the filter's and parameter 0.
    mixParam.copySettingsFrom (filter.getParameterById (AutoFilterProcessor::mixIndex), true);
    EffectFrame::addPlainProxy (*this, mixParam);
    mixParam.setNormalisedValue (1.0f, true, 0.0);

    auto* mode = EffectFrame::addPlainProxy (*this, *follower.getParameterById (EnvFollowerProcessor::modeIndex));
    mode->shiftOffColour = true;
    mode->getValueObject()->setColour (juce::Colour (0xff008000));

    // Takes every follower parameter from the threshold to the end of its enum, so one appended
    // there gets a proxy too and moves the amounts and filter proxies below further along the
    // list.
    for (int i = EnvFollowerProcessor::thresholdIndex; i < EnvFollowerProcessor::numParameters; ++i)
        EffectFrame::addPlainProxy (*this, *follower.getParameterById (i));

    wobblecrankAmount (*this, "MixMod", "Mix Mod", 0.75f);
    wobblecrankAmount (*this, "FreqMod", "Freq Mod", 0.75f);
    wobblecrankAmount (*this, "ResMod", "Res Mod", 0.5f);
    wobblecrankAmount (*this, "LFOFMod", "LFO F Mod", 0.5f);
    wobblecrankAmount (*this, "LFOAmpMod", "LFO Amp Mod", 0.5f);

    const struct
    {
        int source;
        const char* shown;
    } filterProxies[] = {
        { AutoFilterProcessor::freqIndex, "Base" },      { AutoFilterProcessor::resIndex, "Res" },
        { AutoFilterProcessor::lfoFreqIndex, "Freq" },   { AutoFilterProcessor::lfoAmpIndex, "Amp" },
        { AutoFilterProcessor::lfoWarpIndex, "Skew" },   { AutoFilterProcessor::lfoPhaseIndex, "Phase" },
    };

    for (const auto& p : filterProxies)
        EffectFrame::addPlainProxy (*this, *filter.getParameterById (p.source), p.shown);

    // The skew every load gives "Base", from the start: a mapping that changed
    // on reload would move the control the host sees for the same frequency.
    getParameterById (baseIndex)->setSkew (wobblecrankBaseSkew);

    // Called once the mode, decay and sustain proxies are all in the list, since applyMode uses
    // the three without a null check.
    applyMode (mode->getPlainValue() != 0.0f);
    workBuffer.setSize (2, 512);
    workBuffer.clear();
    registerParameters();
}

WobblecrankProcessor::~WobblecrankProcessor()
{
    // follower and filter are destroyed before the base class is, and the state functions use
    // both, so the thread has to end here while they still exist.
    stopLoadSaveThread();
}

void WobblecrankProcessor::applyMode (bool trigger)
{
    // Name and held flags are set here only; process repeats just the setUseDecay step, so a block
    // need not wait for this call.
    getParameterById (modeIndex)->setName (trigger ? triggerModeName : trackModeName);
    follower.generator.setUseDecay (trigger);
    getParameterById (decayIndex)->setHeld (trigger);
    getParameterById (sustainIndex)->setHeld (trigger);
}

void WobblecrankProcessor::parameterValueChanged (int index, float normalisedValue)
{
    // The index passed in is compared with the parameter's own getParameterIndex, not with
    // modeIndex. Any value other than 0 means trigger mode, the same test as in the constructor
    // and in process.
    if (auto* mode = getParameterById (modeIndex); mode != nullptr && index == mode->getParameterIndex())
        applyMode (normalisedValue != 0.0f);

    InternalPlugin::parameterValueChanged (index, normalisedValue);
    sendChangeMessage();
}

void WobblecrankProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    EffectFrame::forwardPlayHead (*this, newPlayHead, { &follower, &filter });
}

void WobblecrankProcessor::reset()
{
    follower.reset();
    filter.reset();
    workBuffer.clear();
}

void WobblecrankProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    // process leaves the buffer as long as its last block, so it is often resized here even when
    // the maximum is unchanged. Growing it now lets process shorten it without allocating.
    if (workBuffer.getNumChannels() != 2 || workBuffer.getNumSamples() != maximumBlockSize)
        workBuffer.setSize (2, juce::jmax (1, maximumBlockSize), false, false, true);

    follower.prepareToPlay (sampleRate, maximumBlockSize);
    filter.prepareToPlay (sampleRate, maximumBlockSize);
}

void WobblecrankProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    if (sharedData->sampleRate.load() == 0.0 || n == 0)
        return;

    const int channels = juce::jmin (2, buffer.getNumChannels());
    workBuffer.setSize (2, n, false, false, true); // keeps its storage within the prepared size

    for (int ch = 0; ch < 2; ++ch)
    {
        // A mono input leaves the second work channel silent. Channels beyond the second are
        // neither read nor written.
        if (ch < channels)
            workBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
        else
            workBuffer.clear (ch, 0, n);
    }

    // Every block runs the mode it reads: the mode's change notice reaches
    // parameterValueChanged later, on the message thread, so a block (the
    // first after a load or a host's move) could otherwise run the old mode.
    // Only a mode change gets here, and then the generator posts its notice.
    if (const bool trigger = getParameterById (modeIndex)->getPlainValue() != 0.0f;
        trigger != follower.generator.getUseDecay())
        follower.generator.setUseDecay (trigger);

    follower.processBlock (workBuffer, midi);

    // Read after the follower has run, so a block is modulated by its own envelope, with one value
    // for the whole block: 0.8 and 0.4 give 0.6.
    const auto e = (float) ((std::abs ((double) follower.envelopeRight.load (std::memory_order_relaxed))
                             + std::abs ((double) follower.envelopeLeft.load (std::memory_order_relaxed)))
                            * 0.5);

    const std::pair<int, int> pushes[] = {
        { mixModIndex, mixIndex }, { resModIndex, resIndex }, { lfoFreqModIndex, lfoFreqIndex }, { lfoAmpModIndex, lfoAmpIndex }
    };

    for (const auto& [amountIndex, targetIndex] : pushes)
    {
        const auto* amount = getParameterById (amountIndex);
        auto* target = getParameterById (targetIndex);
        // An amount of -100 to 100 % becomes a depth of -1 to 1, so -50 % gives -0.5 and the
        // envelope works downwards. The frequency amount is not in this table; it goes to the
        // filter directly below.
        target->modulationDepth = amount->getValueObject() != nullptr ? amount->getPlainValue() / 100.0f : 0.0f;
        target->setModulatedValue (e);
    }

    processMidiAndAutomation (n, midi);

    float f = e * getParameterById (freqModIndex)->getPlainValue() / 100.0f;

    // Makes a negligible modulation exactly zero: an envelope of 0.00001 at 50 % gives 0.000005,
    // which is dropped.
    if (std::abs (f) < wobblecrankSmallestFreqModulation)
        f = 0.0f;

    // Has to be set before the filter's block runs. An envelope of 0.6 at 50 % gives f = 0.3 and a
    // modulation of 0.6.
    filter.freqModulation = 2.0f * f;
    filter.processBlock (workBuffer, midi);

    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, 0, workBuffer, ch, 0, n);
}

void WobblecrankProcessor::saveExtraState (juce::ValueTree& stateTree)
{
    filter.saveStateInto (stateTree);
    follower.saveStateInto (stateTree);
}

void WobblecrankProcessor::loadExtraState (juce::ValueTree stateTree)
{
    filter.loadStateFrom (stateTree);
    follower.loadStateFrom (stateTree);

    // Set after both loads, so that these shapes hold whatever the loads did to them. process
    // divides this amount by 100 and counts on a range of -100 to 100.
    getParameterById (freqModIndex)->setCurrentRange (-100.0f, 100.0f);
    getParameterById (baseIndex)->setSkew (wobblecrankBaseSkew);
    // The loaded threshold is kept: only its shape is set again.
    wobblecrankThresholdShape (*getParameterById (thresholdIndex));
}
