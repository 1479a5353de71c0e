#include "engine/KettlerunProc.h"

#include "plugin/MySharedData.h"

KettlerunProc::KettlerunProc()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    typeCode = kettlerunTypeCode;

    // Beat analysis: a clip of six rows numbered 64..69 that records from the
    // start, so a session without an editor records too; the Hann window.
    beatClip.baseNote = firstPadNote;
    beatClip.setNumRows (firstPadNote + BeatCorrelator::numPads);

    for (int i = 0; i < BeatCorrelator::numPads; ++i)
        if (auto* row = beatClip.getRowAt (i))
        {
            row->note = firstPadNote + i;
            row->colour = 0xffff0000;
        }

    beatClip.recording = true;
    analysisEngine.setWindowType (1);
    buildAnalysisParameters();

    registerParameters();
}

KettlerunProc::~KettlerunProc()
{
    // The thread uses the frames, the clip, the correlator and the collector.
    analysisThread.stop();
    frames.clear();
}

void KettlerunProc::prepare (double sampleRate, int blockSize)
{
    sharedData->sampleRate = sampleRate;
    sharedData->blockSize = blockSize;
    prepareAnalysis (sampleRate, blockSize);
}

void KettlerunProc::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAnalysisInput (buffer, sharedData->playHead.getStoredPosition());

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
    // The listed parameters travel with the state until the session hooks take it over.
    auto tree = savedState.createCopy();

    for (auto* p : parameters)
        p->saveState (tree);

    juce::MemoryOutputStream out (destData, false);
    tree.writeToStream (out);
}

void KettlerunProc::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);

    if (tree.hasType (stateType))
    {
        savedState = tree;

        for (auto* p : parameters)
            p->loadState (savedState);
    }
}
