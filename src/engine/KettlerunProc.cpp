#include "engine/KettlerunProc.h"

KettlerunProc::KettlerunProc()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
}

KettlerunProc::~KettlerunProc() = default;

bool KettlerunProc::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return ! in.isDisabled() && in == out
           && (out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono());
}

void KettlerunProc::prepareToPlay (double, int) {}

void KettlerunProc::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Pass-through: clear only outputs that have no input behind them.
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

void KettlerunProc::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream out (destData, false);
    state.writeToStream (out);
}

void KettlerunProc::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);

    if (tree.hasType (stateType))
        state = tree;
}
