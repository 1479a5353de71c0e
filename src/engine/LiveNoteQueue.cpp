#include "engine/LiveNoteQueue.h"

namespace
{
// Room for a full queue of three-byte events in the block's work buffer.
constexpr size_t incomingReserveBytes = (size_t) LiveNoteQueue::capacity * 16;
} // namespace

LiveNoteQueue::LiveNoteQueue()
{
    incoming.ensureSize (incomingReserveBytes);
    lastCallbackTime = millisecondCounter();
}

void LiveNoteQueue::reset (double newSampleRate)
{
    jassert (newSampleRate > 0.0);

    // The consumer's side only: the analysis thread may be adding meanwhile.
    fifo.finishedRead (fifo.getNumReady());
    incoming.clear();
    sampleRate = newSampleRate;
    lastCallbackTime = millisecondCounter();
}

bool LiveNoteQueue::addMessageToQueue (const juce::MidiMessage& message, int barSample)
{
    const int size = message.getRawDataSize();

    if (size <= 0 || size > 3)
        return false;

    const auto scope = fifo.write (1);

    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;

    auto& note = notes[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    std::copy_n (message.getRawData(), size, note.bytes);
    note.numBytes = size;
    note.timeStamp = message.getTimeStamp();
    note.barSample = barSample;
    return true;
}

int LiveNoteQueue::offsetInBlock (int barSample, int numSamples, int blockStart, int barLength) noexcept
{
    barLength = juce::jmax (1, barLength);
    const int offset = barSample >= 0 ? ((barSample - blockStart) % barLength + barLength) % barLength : 0;
    return offset < numSamples ? offset : 0;
}

void LiveNoteQueue::removeNextBlockOfMessagesAt (juce::MidiBuffer& destBuffer, int numSamples, int blockStart, int barLength)
{
    if (numSamples <= 0)
        return;

    // A later real-time block measures its time from here.
    lastCallbackTime = millisecondCounter();
    const auto scope = fifo.read (fifo.getNumReady());

    // In queue order: notes of one sample keep the order the analysis gave them.
    scope.forEach ([&] (int index)
                   {
                       const auto& note = notes[(size_t) index];
                       destBuffer.addEvent (note.bytes, note.numBytes, offsetInBlock (note.barSample, numSamples, blockStart, barLength));
                   });
}

void LiveNoteQueue::removeNextBlockOfMessages (juce::MidiBuffer& destBuffer, int numSamples)
{
    // A block without samples has nowhere to put a note: they wait for the next one.
    if (numSamples <= 0)
        return;

    const double previousCallbackTime = lastCallbackTime;
    const auto timeNow = millisecondCounter();
    const auto msElapsed = timeNow - previousCallbackTime;
    lastCallbackTime = timeNow;

    {
        const auto scope = fifo.read (fifo.getNumReady());

        // A note stamped after the previous block sits where the collector put
        // it when it was added: its stamp against that block's time.
        auto sampleNumberOf = [&] (const Note& note)
        {
            return (int) ((note.timeStamp - 0.001 * previousCallbackTime) * sampleRate);
        };

        // The framework's collector drops notes more than a second older than
        // the newest: after a drain that came over a second late (a stalled
        // host, a busy machine) a hit would be lost, or the note-off of a note
        // already sent, which then hangs. Every note is kept; the squeeze
        // below puts the older ones at the block's start, in order.
        scope.forEach ([&] (int index)
                       {
                           const auto& note = notes[(size_t) index];
                           incoming.addEvent (note.bytes, note.numBytes, sampleNumberOf (note));
                       });
    }

    if (incoming.isEmpty())
        return;

    int numSourceSamples = juce::jmax (1, juce::roundToInt (msElapsed * 0.001 * sampleRate));
    int startSample = 0;

    if (numSourceSamples > numSamples)
    {
        // More time has passed than the block lasts: squeeze the notes in.
        // Beyond 32 blocks' worth the collector dropped the older notes; they
        // go at the block's start instead, in order (a host splitting a cycle
        // into a one-sample part would otherwise lose a hit's note).
        const int maxBlockLengthToUse = numSamples << 5;

        if (numSourceSamples > maxBlockLengthToUse)
        {
            startSample = numSourceSamples - maxBlockLengthToUse;
            numSourceSamples = maxBlockLengthToUse;
        }

        const int scale = (numSamples << 10) / numSourceSamples;

        std::for_each (incoming.cbegin(), incoming.cend(), [&] (const juce::MidiMessageMetadata& meta)
                       {
                           // Wide: a note from long before a stall lies far before the block.
                           const auto pos = (((juce::int64) meta.samplePosition - startSample) * scale) >> 10;
                           destBuffer.addEvent (meta.data, meta.numBytes, (int) juce::jlimit<juce::int64> (0, numSamples - 1, pos));
                       });
    }
    else
    {
        // Less time than the block: the notes go towards its end.
        startSample = numSamples - numSourceSamples;

        for (const auto meta : incoming)
            destBuffer.addEvent (meta.data, meta.numBytes, juce::jlimit (0, numSamples - 1, meta.samplePosition + startSample));
    }

    incoming.clear();
}
