// The live notes of the analysis on their way to the block's MIDI output: a
// preallocated single-producer, single-consumer queue, so neither thread ever
// waits for the other. Each note's place in its block follows from its time
// stamp exactly as the framework's MIDI message collector places it, in the
// same order.
//
// Threads: add on the analysis thread ("KF Allocator") only; removal on the
// audio thread; reset while no block runs (prepare, under the callback lock).
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

class LiveNoteQueue
{
public:
    // Far more notes than a bar of hits can queue between two blocks.
    static constexpr int capacity = 512;
    // What a MidiBuffer takes for one three-byte event (its sample position and
    // size go before the bytes), and for a full queue of them: the room the
    // buffers a block's notes pass through reserve, so a full queue never grows one.
    static constexpr size_t bytesPerMidiEvent = sizeof (juce::int32) + sizeof (juce::uint16) + 3;
    static constexpr size_t fullQueueMidiBytes = (size_t) capacity * bytesPerMidiEvent;

    LiveNoteQueue();

    // Drops what is queued and restarts the time base at sampleRate.
    void reset (double sampleRate);

    // Queues a message of up to three bytes time-stamped in seconds of the
    // high-resolution millisecond counter, and with the bar sample at which
    // the audio that produced it ended (-1: none). False (and dropped) when
    // the queue is full or the message is longer.
    bool addMessageToQueue (const juce::MidiMessage& message, int barSample = -1);

    // Moves the notes queued since the last call into destBuffer, placed in
    // its first numSamples by their time stamps. Allocates nothing.
    void removeNextBlockOfMessages (juce::MidiBuffer& destBuffer, int numSamples);

    // For an offline render, where the time stamps say only how fast the host
    // called: moves the queued notes into destBuffer at their bar samples, for
    // a block of numSamples that starts at bar sample blockStart of a bar of
    // barLength. A note whose sample lies before the block (or that has none)
    // goes at 0. Allocates nothing.
    void removeNextBlockOfMessagesAt (juce::MidiBuffer& destBuffer, int numSamples, int blockStart, int barLength);

    // Offline, where in a block of numSamples that starts at bar sample
    // blockStart a note of bar sample barSample goes: 0 for a note before the
    // block or without a sample.
    static int offsetInBlock (int barSample, int numSamples, int blockStart, int barLength) noexcept;

    // The clock the drains measure their time by, in milliseconds (a test sets
    // a clock of its own before reset).
    double (*millisecondCounter)() = &juce::Time::getMillisecondCounterHiRes;

private:
    struct Note
    {
        juce::uint8 bytes[3] {};
        int numBytes = 0;
        double timeStamp = 0.0;
        int barSample = -1;
    };

    juce::AbstractFifo fifo { capacity };
    std::array<Note, capacity> notes;

    // The audio thread's alone (or reset's, while no block runs).
    juce::MidiBuffer incoming; // this block's notes at their collector positions
    double sampleRate = 44100.0;
    double lastCallbackTime = 0.0; // milliseconds

    JUCE_DECLARE_NON_COPYABLE (LiveNoteQueue)
};
