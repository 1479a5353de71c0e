#include "engine/KettlerunProc.h"

#include "plugin/MySharedData.h"

KettlerunProc::KettlerunProc()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    typeCode = kettlerunTypeCode;
    registerParameters();
}

KettlerunProc::~KettlerunProc()
{
    // The load-save thread calls this class's hooks: it must end before they go.
    stopLoadSaveThread();
}

void KettlerunProc::prepare (double sampleRate, int blockSize)
{
    sharedData->sampleRate = sampleRate;
    sharedData->blockSize = blockSize;
}

void KettlerunProc::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Pass-through: clear only outputs that have no input behind them.
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

juce::Component* KettlerunProc::createUI()
{
    return nullptr;
}
