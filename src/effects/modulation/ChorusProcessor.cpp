#include "effects/modulation/ChorusProcessor.h"

#include "core/InternalPluginSupport.h"
#include "effects/dynamics/EffectFrame.h"
#include "effects/modulation/ModulatedDelaySetup.h"
#include "effects/time/RingBufferOps.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
constexpr float chorusDryGain = 0.7f, chorusWetGain = 0.7f;
constexpr float chorusCorrectionScale = 256.0f;
} // namespace

ChorusProcessor::ChorusProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    clearBlockState();
    ModulatedDelaySetup::clearWork (workBuffer);
    ModulatedDelaySetup::clearWork (speedBuffer);
    typeCode = chorusTypeCode;

    lfo = std::make_unique<WaveGenProcessor>();
    lfo->generator.setStereo (true);
    lfo->generator.setMode (WaveGenerator::lfoEvents);

    EffectFrame::addPlainProxy (*this, mixParam);

    auto* freq = EffectFrame::addPlainProxy (*this, *lfo->getParameterById (WaveGenProcessor::freqIndex), "Freq");
    ModulatedDelaySetup::setTempoSyncedRate (*freq, 1.0f / 8.0f, 2.0f, 0.5f, 0.25f);

    EffectFrame::ParameterSetup delay;
    delay.units = "ms";
    delay.start = 10.0f;
    delay.end = 40.0f;
    delay.defaultValue = 25.0f;
    delay.initialValue = 25.0f;
    EffectFrame::addOwnParameter (*this, "Delay", delay);

    auto* depth = EffectFrame::addPlainProxy (*this, *lfo->getParameterById (WaveGenProcessor::ampIndex), "Depth");
    ModulatedDelaySetup::setPlainRange (*depth, "%", 0.0f, 100.0f, 50.0f);

    auto* stereo = new MidiParam ("Stereo", MidiParam::Range (0.0f, 1.0f));
    parameters.add (stereo);
    stereo->setUnits ({});
    stereo->setCurrentRange (0.0f, 1.0f);
    stereo->getValueObject()->setWholeNumbers (true); // a switch
    stereo->buttonMode = 1;                          // a MIDI message flips it

    previousDelay = 0.0f;
    // Kept as it always was: a new chorus sweeps in stereo while "Stereo" reads
    // 0, and the LFO's saved state carries the flag.
    lfo->generator.setStereo (true);
    registerParameters();
}

ChorusProcessor::~ChorusProcessor()
{
    stopLoadSaveThread();
}

void ChorusProcessor::clearBlockState() noexcept
{
    writePosition = 0;
    previousDelay = 0.0f;

    for (auto& value : previousLfo)
        value = 0.0;
}

void ChorusProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    EffectFrame::forwardPlayHead (*this, playHead, { lfo.get() });
}

void ChorusProcessor::startLineOver()
{
    delayRing.clear();
    clearBlockState();
    correction.reset();
}

void ChorusProcessor::prepare (double sampleRate, int blockSize)
{
    const int block = juce::jmax (1, blockSize);
    workBuffer.setSize (2, block);
    speedBuffer.setSize (2, block);
    ModulatedDelaySetup::clearWork (workBuffer);

    delayRing.reserve ((int) sampleRate);
    delayRing.setLength ((int) sampleRate);
    ringLength = delayRing.getLength();
    // Starts over, as the LFO does: a bounce plays the same however long it ran before.
    startLineOver();

    lfo->prepareToPlay (sampleRate, blockSize);
}

void ChorusProcessor::process (juce::AudioBuffer<float>& block, juce::MidiBuffer&)
{
    if (enabledParam.getPlainValue() == 0.0f)
        return; // passes unchanged, and nothing moves on

    const int n = block.getNumSamples();

    if (n <= 0)
        return;

    if (lfo->getPlayHead() == nullptr)
        lfo->setPlayHead (getPlayHead());

    const double fs = sharedData->sampleRate.load();
    const int N = delayRing.getLength();
    auto* delayParam = getParameterById (delayIndex);

    const float delay = std::trunc (delayParam->getPlainValue() / 1000.0f * (float) fs);
    float depth = getParameterById (depthIndex)->getNormalisedValue() * delayParam->getCurrentRangeStart() / 1000.0f * (float) fs;

    if (depth >= delay)
        depth = delay - 1.0f; // the sweep never reaches the write

    ModulatedDelaySetup::growWork (workBuffer, n);
    ModulatedDelaySetup::growWork (speedBuffer, n);
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), 2, n);
    juce::AudioBuffer<float> speeds (speedBuffer.getArrayOfWritePointers(), 2, n);
    work.clear();

    lfo->renderBlock (n);

    // A run of the host's transport starts the line over with the LFO, so
    // what it plays does not depend on the blocks before it.
    if (lfo->startedRun())
        startLineOver();

    const int write = writePosition.load (std::memory_order_relaxed);
    copyToRingWithRamp (delayRing.get(), write, block, 1.0f, 1.0f);

    const auto& lfoBlock = lfo->getWorkBuffer();
    const double delayBefore = previousDelay.load (std::memory_order_relaxed);
    float starts[2];

    for (int c = 0; c < 2; ++c)
    {
        juce::FloatVectorOperations::multiply (speeds.getWritePointer (c), lfoBlock.getReadPointer (c), depth, n);
        double last = previousLfo[(size_t) c].load (std::memory_order_relaxed);
        starts[c] = ModulatedDelay::computeSpeeds (speeds.getWritePointer (c), n, last, delayBefore, delay, write, N,
                                                   { false, ModulatedDelay::StartWrap::repeated });
        previousLfo[(size_t) c].store (last, std::memory_order_relaxed);
    }

    readRingAtSpeeds (delayRing.get(), work, speeds, starts, n);

    correction.setBandwidth (lfo->generator.getFrequencyHz(), fs, correctionDepth * chorusCorrectionScale);
    correction.process (lfo->generator, work, n);

    block.applyGain (chorusDryGain);
    block.addFrom (0, 0, work, 0, 0, n, chorusWetGain);

    if (block.getNumChannels() > 1)
        block.addFrom (1, 0, work, 1, 0, n, chorusWetGain);

    previousDelay.store (delay, std::memory_order_relaxed);
    writePosition.store ((write + n) % N, std::memory_order_relaxed);

    if (! ModulatedDelay::isFinite (block, n))
        reset();
}

void ChorusProcessor::parameterValueChanged (int index, float)
{
    if (index != stereoIndex)
        return;

    auto* stereo = getParameterById (stereoIndex);

    // A loaded state's notice is no change: the LFO's own saved state carries
    // the flag, and the notice, arriving later on the message thread, would
    // turn a restored stereo sweep mono some blocks into playing.
    if (stereo->isDeliveringLoadedValue())
        return;

    lfo->generator.setStereo (stereo->getPlainValue() != 0.0f);
}

void ChorusProcessor::reset()
{
    startLineOver();
    ModulatedDelaySetup::clearWork (workBuffer);
    lfo->generator.clearEvents();
    lfo->generator.setPhase (0.0f);
}

void ChorusProcessor::saveExtraState (juce::ValueTree& state)
{
    lfo->saveStateInto (state);
}

void ChorusProcessor::loadExtraState (juce::ValueTree state)
{
    ModulatedDelaySetup::loadMemberStateNow (*lfo, state);
}
