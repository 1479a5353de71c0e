#include "effects/time/ZestvaneProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "effects/dynamics/SoftClip.h"

#include <cmath>

namespace
{
constexpr juce::uint32 zestvaneTeal = 0xff008080, zestvanePurple = 0xff800080;
constexpr int zestvaneMirrorNameLength = 10;

bool zestvaneIsFinite (const juce::AudioBuffer<float>& b, int n) noexcept
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (b.getReadPointer (ch), n);

        if (! std::isfinite (range.getStart()) || ! std::isfinite (range.getEnd()))
            return false;
    }

    return true;
}

// Sets a member's parameter to a plain target, through its normalised
// position, only where it is not there already.
void zestvaneSetUp (MidiParam& p, float target)
{
    if (p.getPlainValue() != target)
        p.setNormalisedValue (p.getNormalisableRange().convertTo0to1 (target), true, 0.0);
}
} // namespace

ZestvaneProcessor::ZestvaneProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = zestvaneTypeCode;

    // It starts switched off.
    enabledParam.setPlainValue (0.0f);

    // The mirror is the same switch as the base's, not a control to sweep.
    EffectFrame::addPlainProxy (*this, enabledParam)->buttonMode = enabledParam.buttonMode.load();
    EffectFrame::addPlainProxy (*this, mixParam)->setDefaultValue (1.0f, true);

    EffectFrame::ParameterSetup toggle; // 0..1, starting at 0

    auto* limit = EffectFrame::addOwnParameter (*this, "Use Limiter", toggle);
    limit->setName ("Limit");
    limit->buttonMode = 1;
    limit->getValueObject()->setColour (juce::Colour (zestvaneTeal).withBrightness (0.5f));

    EffectFrame::addPlainProxy (*this, *equaliser.getQParameter());

    auto filterSetup = toggle;
    filterSetup.defaultValue = 1.0f;
    auto* filter = EffectFrame::addOwnParameter (*this, "Filter Mix", filterSetup);
    filter->setNormalisedValue (1.0f, true, 0.0);
    filter->buttonMode = 1;
    filter->setName ("Filter");
    filter->getValueObject()->setColour (juce::Colour (zestvanePurple).withBrightness (0.3f));

    for (int band = 0; band < GraphicEQProcessor::bandCount; ++band)
    {
        auto& source = *equaliser.getBandParameter (band);
        EffectFrame::addPlainProxy (*this, source, source.getName (zestvaneMirrorNameLength));
    }

    // Members never load presets of their own.
    equaliser.autoLoadDefaultPreset = false;
    compressor.autoLoadDefaultPreset = false;

    zestvaneSetUp (compressor.param (CompressorProcessor::autoReleaseIndex), 1.0f);
    zestvaneSetUp (compressor.param (CompressorProcessor::attackIndex), 0.25f);
    zestvaneSetUp (compressor.param (CompressorProcessor::windowIndex), 128.0f);
    zestvaneSetUp (compressor.param (CompressorProcessor::softClipIndex), 1.0f);
    zestvaneSetUp (compressor.param (CompressorProcessor::autoMakeupIndex), 1.0f);

    registerParameters();
}

ZestvaneProcessor::~ZestvaneProcessor()
{
    stopLoadSaveThread();
}

void ZestvaneProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    EffectFrame::forwardPlayHead (*this, newPlayHead, { &compressor, &equaliser });
}

juce::IIRCoefficients ZestvaneProcessor::lowPassDesign (double sampleRate) noexcept
{
    // Bilinear transform with the cut-off prewarped, Q = 1 / sqrt 2.
    const double sqrt2 = juce::MathConstants<double>::sqrt2;
    const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * filterCutoffHz / sampleRate);
    const double c = 1.0 / (1.0 + sqrt2 * n + n * n);

    juce::IIRCoefficients design;
    design.coefficients[0] = (float) c;
    design.coefficients[1] = (float) (2.0 * c);
    design.coefficients[2] = (float) c;
    design.coefficients[3] = (float) (2.0 * c * (1.0 - n * n));
    design.coefficients[4] = (float) (c * (1.0 - sqrt2 * n + n * n));
    return design;
}

void ZestvaneProcessor::prepare (double sampleRate, int samplesPerBlock)
{
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);

    // Its contents never outlive a block: only a block longer than any before allocates.
    workBuffer.setSize (2, samplesPerBlock, false, true, true);

    compressor.prepareToPlay (sampleRate, samplesPerBlock);
    equaliser.prepareToPlay (sampleRate, samplesPerBlock);

    // The histories run on.
    const auto design = lowPassDesign (sampleRate);

    for (auto& f : filters)
        f.setCoefficients (design);
}

void ZestvaneProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const bool limitOn = param (limitIndex).getNormalisedValue() != 0.0f;
    const bool filterOn = param (filterIndex).getNormalisedValue() != 0.0f;

    const int n = buffer.getNumSamples();
    // A one-channel block is read and written on channel 0 only.
    const int channels = juce::jmin (2, buffer.getNumChannels());

    if (workBuffer.getNumSamples() != n)
        workBuffer.setSize (2, n, false, true, true);

    workBuffer.clear();

    if (n < 1)
        return;

    for (int ch = 0; ch < channels; ++ch)
        workBuffer.copyFrom (ch, 0, buffer, ch, 0, n);

    equaliser.processBlock (workBuffer, midi);

    if (limitOn)
    {
        const float unity = std::tanh (1.0f); // the drive is 2^0

        for (int ch = 0; ch < 2; ++ch)
        {
            float* samples = workBuffer.getWritePointer (ch);

            for (int i = 0; i < n; ++i)
                samples[i] = std::tanh (samples[i]) / unity;

            softClip (samples, n);
        }
    }

    if (filterOn)
        for (int ch = 0; ch < 2; ++ch)
            filters[(size_t) ch].processSamples (workBuffer.getWritePointer (ch), n);

    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, 0, workBuffer, ch, 0, n);

    // Nothing non-finite may stay in a filter's history.
    if (! zestvaneIsFinite (workBuffer, n))
        reset();
}

void ZestvaneProcessor::reset()
{
    for (auto& f : filters)
        f.reset();

    // The equaliser drops a non-finite section state itself; its frame has nothing more to clear.
    equaliser.reset();
}

void ZestvaneProcessor::saveExtraState (juce::ValueTree& stateTree)
{
    compressor.saveStateInto (stateTree);
    equaliser.saveStateInto (stateTree);

    // Each lands as the first child: the equaliser's goes back behind the
    // compressor's, so the state holds them in the order they were saved.
    stateTree.moveChild (0, 1, nullptr);
}

void ZestvaneProcessor::loadExtraState (juce::ValueTree stateTree)
{
    compressor.loadStateFrom (stateTree);
    equaliser.loadStateFrom (stateTree);
}
