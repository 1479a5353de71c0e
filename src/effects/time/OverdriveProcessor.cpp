#include "effects/time/OverdriveProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "effects/dynamics/SoftClip.h"

#include <cmath>

namespace
{
constexpr float overdriveSilenceDb = -100.0f; // at or below this a gain is exactly 0

bool overdriveIsFinite (const juce::AudioBuffer<float>& b, int channels, int n) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (b.getReadPointer (ch), n);

        if (! std::isfinite (range.getStart()) || ! std::isfinite (range.getEnd()))
            return false;
    }

    return true;
}
} // namespace

OverdriveProcessor::OverdriveProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    // It starts switched off: the block passes untouched until it is switched on.
    enabledParam.setPlainValue (0.0f);
    typeCode = overdriveTypeCode;

    // The mirror is the same switch as the base's, not a control to sweep.
    EffectFrame::addPlainProxy (*this, enabledParam)->buttonMode = enabledParam.buttonMode.load();
    EffectFrame::addPlainProxy (*this, mixParam)->setDefaultValue (1.0f, true);

    EffectFrame::addOwnParameter (*this, "Pre Gain", EffectFrame::decibelSetup (overdriveSilenceDb, 24.0f));

    EffectFrame::ParameterSetup percent;
    percent.units = "%";
    percent.start = 0.0f;
    percent.end = 100.0f;

    auto fattenSetup = percent;
    fattenSetup.useSkewCentre = true;
    fattenSetup.skewCentre = 25.0f;
    EffectFrame::addOwnParameter (*this, "Fatten", fattenSetup);

    for (const auto* name : { "Dist B", "Dist C", "Dist D", "Dist E" })
        EffectFrame::addOwnParameter (*this, name, percent);

    int band = 0;

    for (const auto* shown : { "Lo", "Mid", "Mid-Hi", "Hi" })
        EffectFrame::addPlainProxy (*this, *equaliser.getParameterById (MultiBandEQProcessor::firstBandIndex + band++), shown);

    EffectFrame::addPlainProxy (*this, compressor.param (CompressorProcessor::thresholdIndex));
    EffectFrame::addPlainProxy (*this, compressor.param (CompressorProcessor::ratioIndex));

    EffectFrame::ParameterSetup gainSetup;
    gainSetup.units = "dB";
    gainSetup.start = 0.0f;
    gainSetup.end = 24.0f;
    EffectFrame::addOwnParameter (*this, "Gain", gainSetup);

    for (int k = 0; k < numStages; ++k)
        stages[(size_t) k].setOrder (HarmonicGenerator::minOrder + k);

    // Members never load presets of their own.
    compressor.autoLoadDefaultPreset = false;
    equaliser.autoLoadDefaultPreset = false;

    compressor.param (CompressorProcessor::autoReleaseIndex).setPlainValue (1.0f);
    compressor.param (CompressorProcessor::attackIndex).setPlainValue (0.25f);
    compressor.param (CompressorProcessor::windowIndex).setPlainValue (128.0f);
    compressor.param (CompressorProcessor::softClipIndex).setPlainValue (1.0f);

    registerParameters();
}

OverdriveProcessor::~OverdriveProcessor()
{
    stopLoadSaveThread();
}

void OverdriveProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    EffectFrame::forwardPlayHead (*this, playHead, { &compressor, &equaliser });
}

OverdriveProcessor::DcDesign OverdriveProcessor::dcBlockerDesign (double sampleRate) noexcept
{
    // Second-order Butterworth (Q = 1 / sqrt 2) by the bilinear transform.
    const double sqrt2 = juce::MathConstants<double>::sqrt2;
    const double n = std::tan (juce::MathConstants<double>::pi * dcCutoffHz / sampleRate);
    const double c = 1.0 / (1.0 + sqrt2 * n + n * n);
    return { c, -2.0 * c, c, 2.0 * c * (n * n - 1.0), c * (1.0 - sqrt2 * n + n * n) };
}

void OverdriveProcessor::DcBlocker::process (float* samples, int n) noexcept
{
    const auto [b0, b1, b2, a1, a2] = design;
    double z1 = s1, z2 = s2;

    // Transposed direct form II.
    for (int i = 0; i < n; ++i)
    {
        const double x = samples[i];
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        samples[i] = (float) y;
    }

    // A decayed state is dropped rather than left to turn denormal.
    constexpr double tiny = 1.0e-20;
    s1 = std::abs (z1) < tiny ? 0.0 : z1;
    s2 = std::abs (z2) < tiny ? 0.0 : z2;
}

void OverdriveProcessor::resizeWorkBuffers (int numSamples)
{
    // Keeps its storage: only a block longer than any before allocates. Their
    // contents are rewritten every block, and keeping them would copy into a
    // new allocation whenever a block grows.
    for (auto* b : { &stageBuffer, &harmonicSum, &mainPath })
        b->setSize (2, numSamples, false, true, true);
}

void OverdriveProcessor::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    resizeWorkBuffers (blockSize);

    for (auto& stage : stages)
        stage.prepare (blockSize);

    compressor.prepareToPlay (sampleRate, blockSize);
    equaliser.prepareToPlay (sampleRate, blockSize);

    for (auto& f : dcFilters)
        f.setDesign (dcBlockerDesign (sampleRate));
}

void OverdriveProcessor::reset()
{
    resetRequested = true;
}

void OverdriveProcessor::clearHistories() noexcept
{
    for (auto& stage : stages)
        stage.reset();

    for (auto& f : dcFilters)
        f.reset();

    // The equaliser's sections and the compressor clear their own state when a
    // non-finite value reaches them, which it has by now.
    stageBuffer.clear();
    harmonicSum.clear();
    mainPath.clear();
}

void OverdriveProcessor::fatten (float* samples, int n, float exponent) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        samples[i] = (x > 0.0f ? 1.0f : -1.0f) * std::pow (std::abs (x), exponent);
    }
}

void OverdriveProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (enabledParam.getPlainValue() == 0.0f)
        return;

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    if (n == 0 || channels == 0)
        return;

    if (stageBuffer.getNumSamples() != n)
        resizeWorkBuffers (n);

    if (resetRequested.exchange (false))
        clearHistories();

    // Pre gain.
    const double preDb = param (preGainIndex).getPlainValue();
    const float preGain = preDb > overdriveSilenceDb ? (float) std::pow (10.0, preDb * 0.05) : 0.0f;
    buffer.applyGain (preGain);

    // A mono block feeds both working channels; only channel 0 goes back.
    for (int ch = 0; ch < 2; ++ch)
        mainPath.copyFrom (ch, 0, buffer, juce::jmin (ch, channels - 1), 0, n);

    // Fatten: a signed power curve, from the identity to a cube root.
    const float f = param (fattenIndex).getNormalisedValue();

    if (f > 0.0f)
        for (int ch = 0; ch < 2; ++ch)
            fatten (mainPath.getWritePointer (ch), n, 1.0f / (2.0f * f + 1.0f));

    for (int ch = 0; ch < 2; ++ch)
        softClip (mainPath.getWritePointer (ch), n);

    // The harmonics, each stage by its amount; a stage at 0 does not run.
    harmonicSum.clear();

    for (int k = 0; k < numStages; ++k)
    {
        const float amount = param (distBIndex + k).getNormalisedValue();

        if (amount == 0.0f)
            continue;

        for (int ch = 0; ch < 2; ++ch)
            stageBuffer.copyFrom (ch, 0, mainPath, ch, 0, n);

        stages[(size_t) k].process (stageBuffer);

        for (int ch = 0; ch < 2; ++ch)
            harmonicSum.addFrom (ch, 0, stageBuffer, ch, 0, n, amount);
    }

    // The even stages make DC: off it comes before the sum is clipped and added.
    for (int ch = 0; ch < 2; ++ch)
    {
        dcFilters[(size_t) ch].process (harmonicSum.getWritePointer (ch), n);
        softClip (harmonicSum.getWritePointer (ch), n);
        mainPath.addFrom (ch, 0, harmonicSum, ch, 0, n);
    }

    equaliser.processBlock (mainPath, midi);
    compressor.processBlock (mainPath, midi);

    const float outDb = param (gainIndex).getPlainValue();
    const float outGain = outDb > overdriveSilenceDb ? std::pow (10.0f, outDb * 0.05f) : 0.0f;
    mainPath.applyGain (outGain);

    // The scope: one value in ten, the phase carried across blocks.
    const int count = (n - scopePhase) / scopeDecimation;

    for (int i = 0; i < count; ++i)
    {
        const int s = scopePhase + scopeDecimation * i;
        const float v = (mainPath.getSample (0, s) + mainPath.getSample (1, s)) * 0.5f;
        scopeFifo.write (&v, 1);
    }

    scopePhase = (scopePhase + n) % scopeDecimation;

    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, 0, mainPath, ch, 0, n);

    // Nothing non-finite may stay in a history.
    if (! overdriveIsFinite (mainPath, 2, n) || ! overdriveIsFinite (stageBuffer, 2, n))
        clearHistories();
}

void OverdriveProcessor::saveExtraState (juce::ValueTree& state)
{
    compressor.saveStateInto (state);
    equaliser.saveStateInto (state);
}

void OverdriveProcessor::loadExtraState (juce::ValueTree state)
{
    compressor.loadStateFrom (state);
    equaliser.loadStateFrom (state);

    // An older state may have brought another range: "Pre Gain" is ours.
    auto& pre = param (preGainIndex);
    pre.setUnits ("dB");
    pre.setRange (overdriveSilenceDb, 24.0f);
    pre.setCurrentRange (overdriveSilenceDb, 24.0f);
    pre.setSkewForCentre (0.0f);
    pre.setDefaultValue (-overdriveSilenceDb / (24.0f - overdriveSilenceDb), true);
}
