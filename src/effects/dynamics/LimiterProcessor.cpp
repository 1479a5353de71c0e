/*
 * Runs each block in place through three compressors and offers part of their settings as its own
 * parameters. The constructor adds the proxies, sets the compressor stage's starting values and
 * gives the other two stages their modes. prepare and setPlayHead pass their arguments on to all
 * three stages, since process calls these directly.
 */
#include "effects/dynamics/LimiterProcessor.h"

#include "effects/dynamics/EffectFrame.h"

LimiterProcessor::LimiterProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = limiterTypeCode;
    enabledParam.setNormalisedValue (1.0f, true, 0.0);

    using C = CompressorProcessor;
    EffectFrame::addPlainProxy (*this, compressorStage.param (C::preGainIndex), "Pregain");

    const std::pair<const char*, CompressorProcessor*> stages[] = {
        { "Comp", &compressorStage }, { "Exp", &expanderStage }, { "Gate", &gateStage }
    };

    // The order of adding fixes the parameter numbers: 0 is the pregain, 1 to 4 the compressor, 5
    // to 8 the expander, 9 to 12 the gate and 13 the post gain. LimiterControls relies on it to
    // place its knobs.
    for (const auto& [prefix, stage] : stages)
    {
        const std::pair<const char*, int> settings[] = {
            { "Threshold", C::thresholdIndex }, { "Ratio", C::ratioIndex },
            { "Attack", C::attackIndex }, { "Release", C::releaseIndex }
        };

        for (const auto& [name, index] : settings)
        {
            const auto shown = juce::String (prefix) + " " + name;
            EffectFrame::addNamedProxy (*this, shown, stage->param (index))->setName (shown);
        }
    }

    EffectFrame::addPlainProxy (*this, compressorStage.param (C::postGainIndex), "Post Gain");

    auto& c = compressorStage;
    c.param (C::preGainIndex).setNormalisedValue (0.0f, true, 0.0);
    c.param (C::thresholdIndex).setPlainValue (-15.0f);
    c.param (C::ratioIndex).setNormalisedValue (0.6f, true, 0.0);
    c.param (C::attackIndex).setPlainValue (1.0f);
    c.param (C::releaseIndex).setPlainValue (70.0f);
    c.param (C::kneeIndex).setNormalisedValue (0.7f, true, 0.0);
    c.param (C::lookaheadIndex).setPlainValue (0.0f);
    c.param (C::windowIndex).setPlainValue (256.0f);
    c.param (C::autoReleaseIndex).setPlainValue (1.0f);
    c.param (C::softClipIndex).setPlainValue (1.0f); // its switch stays off: the clipper does not run
    c.autoLoadDefaultPreset = false;

    // compressorStage gets no call here and stays in the mode it was constructed with.
    expanderStage.setCompressorMode (C::upwardCompression);
    gateStage.setCompressorMode (C::downwardExpansion);

    registerParameters();
}

LimiterProcessor::~LimiterProcessor()
{
    // Done here because the stages are destroyed once this body has ended.
    stopLoadSaveThread();
}

void LimiterProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    EffectFrame::forwardPlayHead (*this, playHead, { &compressorStage, &expanderStage, &gateStage });
}

void LimiterProcessor::prepare (double sampleRate, int blockSize)
{
    for (auto* stage : { &compressorStage, &expanderStage, &gateStage })
        stage->prepareToPlay (sampleRate, blockSize);
}

void LimiterProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Switched off, the block passes through unchanged.
    if (enabledParam.getValue() == 0.0f)
        return;

    // The gate works on what the compressor left, and the expander raises what the gate let through.
    for (auto* stage : { &compressorStage, &gateStage, &expanderStage })
        stage->processBlock (buffer, midi);
}
