/*
 * Multiplies the block by a gain taken from an embedded oscillator. Three of the four parameters
 * are proxies of the oscillator's own, so moving one changes the oscillator directly. In process
 * the oscillator is synced to the host, then rendered, and its work buffer is turned into the
 * gain.
 */
#include "effects/modulation/TremoloProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "effects/modulation/ModulatedDelayLine.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
constexpr float tremoloCentrePanGain = 0.70794578f; // 10^(-3/20): the generator's mono output
constexpr float tremoloShortestMeasures = 1.0f / 256.0f, tremoloLongestMeasures = 0.5f;
constexpr float tremoloMeasuresCentre = 0.25f;
constexpr int tremoloBeatQuantisation = 5;

// Puts a quarter of a measure at the slider's middle. The plain midpoint of 1/256 and 1/2 is about
// 0.252, so the skew stays close to linear.
juce::NormalisableRange<float> tremoloMeasuresRange()
{
    juce::NormalisableRange<float> r (tremoloShortestMeasures, tremoloLongestMeasures);
    r.setSkewForCentre (tremoloMeasuresCentre);
    return r;
}
} // namespace

// Parameters are added in the order of ParameterIndex, since process and the editor fetch them by
// that index.
TremoloProcessor::TremoloProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = tremoloTypeCode;
    enabledParam.setPlainValue (1.0f);

    lfo.generator.setWaveType (WaveGenerator::sine);
    lfo.generator.setMode (WaveGenerator::bandLimitedAudio);
    BlepCorrector::buildBlepTables();

    EffectFrame::addNamedProxy (*this, "Mix", mixParam);

    // "Depth" is the oscillator's amplitude, so the rendered wave already carries it and process
    // must not multiply by it again.
    auto* depth = EffectFrame::addPlainProxy (*this, *lfo.getParameterById (WaveGenProcessor::ampIndex), "Depth");
    depth->setUnits ("%");
    depth->getValueObject()->setRange (0.0f, 100.0f);
    depth->setCurrentRange (0.0f, 100.0f);
    depth->setPlainValue (8.0f);

    auto* freq = EffectFrame::addPlainProxy (*this, *lfo.getParameterById (WaveGenProcessor::freqIndex), "Freq");
    freq->setUnits ("Hz");
    freq->setCurrentRange (0.1f, 10.0f);
    freq->setModeRange (ParameterValueObject::tempoMode, tremoloMeasuresRange(), false);
    freq->setBeatQuantisation (tremoloBeatQuantisation);
    freq->setPlainValue (0.1f);

    EffectFrame::addPlainProxy (*this, *lfo.getParameterById (WaveGenProcessor::warpIndex), "Skew");

    depth->setPlainValue (8.0f);
    freq->setPlainValue (0.1f);
    lfo.generator.setStereo (false);

    registerParameters();
}

// Stopped here because lfo, which loading and saving use, is destroyed before the base class's
// destructor runs.
TremoloProcessor::~TremoloProcessor()
{
    stopLoadSaveThread();
}

void TremoloProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    EffectFrame::forwardPlayHead (*this, newPlayHead, { &lfo });
}

void TremoloProcessor::reset()
{
    lfo.generator.clearEvents();
    lfo.generator.setPhase (0.0f);
}

void TremoloProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    lfo.prepareToPlay (sampleRate, maximumBlockSize);
}

void TremoloProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Locked to the bar at every block, not only when the transport starts.
    lfo.syncToHost (sharedData->playHead.getStoredPosition());

    if (lfo.getPlayHead() == nullptr)
        lfo.setPlayHead (getPlayHead());

    const int n = buffer.getNumSamples();
    lfo.renderBlock (n);

    // The scale undoes the generator's mono gain, leaving a wave of half the depth around the
    // offset. At Depth 50, d is 0.5 and the offset 0.75; the wave adds -0.25 to 0.25, so the gain
    // runs from 0.5 to 1.
    const float d = getParameterById (depthIndex)->getNormalisedValue();
    const float offset = 1.0f - 0.5f * d;
    const float scale = 0.5f / tremoloCentrePanGain;
    const auto& wave = lfo.getWorkBuffer();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* v = wave.getReadPointer (ch);
        auto* out = buffer.getWritePointer (ch);

        for (int i = 0; i < n; ++i)
            out[i] *= offset + v[i] * scale;
    }

    if (! ModulatedDelay::isFinite (buffer, n))
        reset();
}

void TremoloProcessor::saveExtraState (juce::ValueTree& stateTree)
{
    lfo.saveStateInto (stateTree);
}

// While the oscillator is still loading, isLoadingState stays true, as it asks lfo too.
void TremoloProcessor::loadExtraState (juce::ValueTree stateTree)
{
    lfo.loadStateFrom (stateTree);
}
