// Where an effect's block stands in the host's run. A run begins at the block
// where the transport starts playing (the first playing block after a stop or
// a prepare, or after a jump forward too long to be a block the effect
// missed); while the transport plays, blocks the effect never saw (a slot
// passing a block dry while the message thread swaps its effect) are counted
// from the timeline. An effect whose output moves with time (an oscillator's
// phase, a noise generator) starts that over at a run's start and catches up
// the missed samples, so what it plays depends on the position in the run,
// not on how many blocks it ran before or when it was called.
//
// Threads: the owning effect's audio thread; reset where no block runs.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class TransportRun
{
public:
    struct Block
    {
        bool started = false;    // this block begins a run
        juce::int64 skipped = 0; // samples of the run before this block that the effect never saw
        juce::int64 index = 0;   // samples since the run began, at the block's start (while stopped: since reset)
    };

    // Takes up one block of numSamples at the given position. Once per block.
    Block next (const juce::AudioPlayHead::PositionInfo& position, int numSamples, double sampleRate) noexcept;

    // The position a block's run follows: the effect's own play head (its
    // instance's host head, as the owner hands it on); the process-wide one
    // only when the effect has none or it gives no position. That one holds
    // whichever instance's root wrote last, so with two instances on two
    // threads a run would follow the other's timeline. Audio thread: a host's
    // head answers from the block's own context, with no lock or allocation.
    static juce::AudioPlayHead::PositionInfo positionFor (juce::AudioPlayHead* own, juce::AudioPlayHead& shared);

    // The next playing block begins a run.
    void reset() noexcept;

    // A gap of more than this many seconds is a jump, not missed blocks: a run begins.
    static constexpr double longestGapSeconds = 1.0;

private:
    bool wasPlaying = false;
    bool hasNextTime = false;
    juce::int64 nextTime = 0; // the timeline sample the next block should start at
    juce::int64 counted = 0;  // samples since the run began (or since reset), after the last block
};
