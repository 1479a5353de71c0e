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

KettlerunProc::~KettlerunProc() = default;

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

void KettlerunProc::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream out (destData, false);
    savedState.writeToStream (out);
}

void KettlerunProc::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);

    if (tree.hasType (stateType))
        savedState = tree;
}
