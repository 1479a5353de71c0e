// A main processor prepared against a transport that tests move block by block,
// as a host would: tempo, meter, position and the play switch.
#pragma once

#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"

namespace testing_support
{
struct TransportHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setBpm (bpm);
        p.setTimeSignature (TimeSignature { numerator, 4 });
        p.setPpqPosition (ppq);
        p.setIsPlaying (playing);
        return p;
    }

    double bpm = 120.0;
    int numerator = 4;
    double ppq = 0.0;
    bool playing = true;
};

struct RunningKettlerun
{
    explicit RunningKettlerun (double rate = 44100.0, int block = 512, double bpm = 120.0)
        : sampleRate (rate), blockSize (block)
    {
        head.bpm = bpm;
        proc->setPlayHead (&head);
        proc->sharedData->playHead.copyFrom (&head);
        runOnMessageThread ([&] { proc->prepareToPlay (sampleRate, blockSize); });

        // Blocks are silent and start no pad until the initial settings loads
        // end, the root's and each pad's own, which on a busy machine can
        // outlast many blocks (a pad that starts a block late plays a block less).
        loaded = waitFor ([this] { return ! proc->isLoadingState(); }, 10000);
    }

    // One block at the transport's position; a playing transport then moves on by it.
    void run (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
    {
        proc->sharedData->playHead.copyFrom (&head);
        proc->processBlock (audio, midi);

        if (head.playing)
            head.ppq += audio.getNumSamples() / sampleRate * head.bpm / 60.0;
    }

    int samplesPerBar() const { return proc->sharedData->getSamplesPerBar(); }

    TransportHead head;
    MessageThreadOwned<KettlerunProc> proc;
    bool loaded = false; // the initial loads ended in time
    double sampleRate;
    int blockSize;
};
} // namespace testing_support
