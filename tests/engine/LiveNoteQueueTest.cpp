#include "engine/LiveNoteQueue.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using testing_support::ScopedAllocationCounter;

juce::MidiMessage stamped (juce::MidiMessage m, double secondsFromNow = 0.0)
{
    m.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001 + secondsFromNow);
    return m;
}

std::vector<juce::MidiMessageMetadata> eventsOf (const juce::MidiBuffer& buffer)
{
    return { buffer.begin(), buffer.end() };
}

// Offline each note leaves at the bar sample where the audio that made it
// ended, whenever it was queued: inside its block at that sample's offset, at
// the block's start when that sample lies before the block (or the note has
// none), across the bar line too; notes of one sample keep their order, and
// a block without samples keeps them for the next.
TEST (LiveNoteQueue, OfflineNotesLeaveAtTheirBarSamples)
{
    struct Case
    {
        const char* name;
        int blockStart, numSamples, barSample, expected;
    };

    constexpr int bar = 88200;
    const Case cases[] = {
        { "inside", 1000, 512, 1200, 200 },
        { "first sample", 1000, 512, 1000, 0 },
        { "last sample", 1000, 512, 1511, 511 },
        { "before the block", 1000, 512, 999, 0 },
        { "a bar line between", bar - 200, 512, 100, 300 },
        { "none", 1000, 512, -1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LiveNoteQueue queue;
        queue.reset (44100.0);
        ASSERT_TRUE (queue.addMessageToQueue (stamped (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 5.0), c.barSample));
        ASSERT_TRUE (queue.addMessageToQueue (stamped (juce::MidiMessage::noteOff (1, 64), -5.0), c.barSample));

        juce::MidiBuffer out;
        queue.removeNextBlockOfMessagesAt (out, 0, c.blockStart, bar);
        EXPECT_TRUE (out.isEmpty());

        queue.removeNextBlockOfMessagesAt (out, c.numSamples, c.blockStart, bar);
        const auto events = eventsOf (out);
        ASSERT_EQ (events.size(), 2u);
        EXPECT_EQ (events[0].samplePosition, c.expected);
        EXPECT_EQ (events[1].samplePosition, c.expected);
        EXPECT_TRUE (events[0].getMessage().isNoteOn());
        EXPECT_TRUE (events[1].getMessage().isNoteOff());
    }
}

// Notes queued between two blocks all leave in the next one, in the order
// queued, inside the block; a block without samples keeps them for the next.
TEST (LiveNoteQueue, NotesLeaveInTheNextBlockInOrderAndInsideIt)
{
    LiveNoteQueue queue;
    queue.reset (44100.0);

    for (int note = 64; note < 70; ++note)
        ASSERT_TRUE (queue.addMessageToQueue (stamped (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100))));

    ASSERT_TRUE (queue.addMessageToQueue (stamped (juce::MidiMessage::noteOff (1, 64))));

    juce::MidiBuffer out;
    queue.removeNextBlockOfMessages (out, 0);
    EXPECT_TRUE (out.isEmpty());

    juce::Thread::sleep (5);
    queue.removeNextBlockOfMessages (out, 512);
    const auto events = eventsOf (out);
    ASSERT_EQ (events.size(), 7u);

    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto m = events[i].getMessage();
        EXPECT_GE (events[i].samplePosition, 0);
        EXPECT_LT (events[i].samplePosition, 512);

        if (i > 0)
            EXPECT_GE (events[i].samplePosition, events[i - 1].samplePosition);

        if (i < 6)
            EXPECT_TRUE (m.isNoteOn() && m.getNoteNumber() == 64 + (int) i && m.getVelocity() == 100) << i;
        else
            EXPECT_TRUE (m.isNoteOff() && m.getNoteNumber() == 64);
    }

    out.clear();
    queue.removeNextBlockOfMessages (out, 512);
    EXPECT_TRUE (out.isEmpty()) << "a note left twice";
}

// The same places as the framework's collector gives for notes stamped at
// known times since the last drain (its rule, worked by hand at 1 kHz, one
// sample per millisecond): a span longer than the block is squeezed into it,
// a shorter one goes towards its end, and each drain measures from the last.
// The drains read a stand-in clock: two clocks read apart would differ. Each
// stamp lies half a millisecond into its sample, clear of rounding.
double liveNoteQueueTestNow = 0.0;

TEST (LiveNoteQueue, PlacesNotesByTheirStampsAsTheCollectorDoes)
{
    struct Case
    {
        const char* name;
        double resetMs;
        std::vector<double> stampsMs;
        double drainMs;
        int numSamples;
        std::vector<int> expected;
    };

    const Case cases[] = {
        // 400 samples into 100: scale 256/1024.
        { "squeezed", 1000.0, { 1100.5, 1200.5, 1300.5 }, 1400.0, 100, { 25, 50, 75 } },
        // 30 samples into 100: moved on by the 70 left over.
        { "towards the end", 1000.0, { 1010.5, 1020.5 }, 1030.0, 100, { 80, 90 } },
        // 3000 samples into 128: scale 43/1024.
        { "three seconds", 0.0, { 500.5, 2999.5 }, 3000.0, 128, { 20, 125 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LiveNoteQueue queue;
        queue.millisecondCounter = [] { return liveNoteQueueTestNow; };
        liveNoteQueueTestNow = c.resetMs;
        queue.reset (1000.0);

        for (size_t i = 0; i < c.stampsMs.size(); ++i)
            ASSERT_TRUE (queue.addMessageToQueue (
                juce::MidiMessage::noteOn (1, 64 + (int) i, (juce::uint8) 90).withTimeStamp (0.001 * c.stampsMs[i])));

        liveNoteQueueTestNow = c.drainMs;
        juce::MidiBuffer out;
        queue.removeNextBlockOfMessages (out, c.numSamples);

        const auto events = eventsOf (out);
        ASSERT_EQ (events.size(), c.expected.size());

        for (size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_EQ (events[i].getMessage().getNoteNumber(), 64 + (int) i);
            EXPECT_EQ (events[i].samplePosition, c.expected[i]) << i;
        }

        // The next drain measures from this one: 50 ms later, a note 40 ms in.
        ASSERT_TRUE (queue.addMessageToQueue (juce::MidiMessage::noteOff (1, 64).withTimeStamp (0.001 * (c.drainMs + 40.5))));
        liveNoteQueueTestNow = c.drainMs + 50.0;
        out.clear();
        queue.removeNextBlockOfMessages (out, 100);
        ASSERT_EQ (out.getNumEvents(), 1);
        EXPECT_EQ (eventsOf (out)[0].samplePosition, 90);
    }
}

// A full queue refuses further notes instead of waiting or growing, and the
// audio side's removal allocates nothing, even for a full queue.
TEST (LiveNoteQueue, AFullQueueRefusesAndRemovalAllocatesNothing)
{
    LiveNoteQueue queue;
    queue.reset (48000.0);
    int accepted = 0;

    for (int i = 0; i < LiveNoteQueue::capacity + 10; ++i)
        accepted += queue.addMessageToQueue (stamped (juce::MidiMessage::noteOn (1, 64 + i % 6, (juce::uint8) 1))) ? 1 : 0;

    EXPECT_EQ (accepted, LiveNoteQueue::capacity - 1);

    juce::MidiBuffer out;
    out.ensureSize (LiveNoteQueue::capacity * 16);

    {
        ScopedAllocationCounter counter;
        queue.removeNextBlockOfMessages (out, 64);
        EXPECT_EQ (counter.allocations(), 0u);
        EXPECT_EQ (counter.deallocations(), 0u);
    }

    EXPECT_EQ (out.getNumEvents(), accepted);
    EXPECT_TRUE (queue.addMessageToQueue (stamped (juce::MidiMessage::noteOff (1, 64))));
}

// A drain that comes long after the notes, into a block far shorter than the
// time passed (a host splitting a cycle into a one-sample part), still gives
// every note, in order, at the block's start: the framework's collector
// dropped those older than 32 blocks.
TEST (LiveNoteQueue, AStalledDrainIntoAShortBlockKeepsEveryNote)
{
    LiveNoteQueue queue;
    queue.reset (44100.0);
    juce::MidiBuffer out;
    queue.removeNextBlockOfMessages (out, 512);

    for (int note = 64; note < 67; ++note)
        ASSERT_TRUE (queue.addMessageToQueue (stamped (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100))));

    ASSERT_TRUE (queue.addMessageToQueue (stamped (juce::MidiMessage::noteOff (1, 64))));
    juce::Thread::sleep (50); // over 2000 samples: more than 32 one-sample blocks

    out.clear();
    queue.removeNextBlockOfMessages (out, 1);

    const auto events = eventsOf (out);
    ASSERT_EQ (events.size(), 4u);

    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ (events[i].samplePosition, 0);
        EXPECT_EQ (events[i].getMessage().getNoteNumber(), i < 3 ? 64 + (int) i : 64);
    }

    EXPECT_TRUE (events[3].getMessage().isNoteOff());
}

// Notes stamped 0.2 s and 1.8 s after the last drain, as the analysis queues
// them while the host has stalled: the next drain gives both, the older one
// first. The framework's collector dropped notes more than a second older
// than the newest; a note-off lost so leaves its note hanging.
TEST (LiveNoteQueue, ANoteOffOverASecondOlderThanTheNewestNoteStillLeaves)
{
    LiveNoteQueue queue;
    queue.reset (44100.0);
    juce::MidiBuffer out;
    queue.removeNextBlockOfMessages (out, 512);

    ASSERT_TRUE (queue.addMessageToQueue (stamped (juce::MidiMessage::noteOff (1, 64), 0.2)));
    ASSERT_TRUE (queue.addMessageToQueue (stamped (juce::MidiMessage::noteOn (1, 65, (juce::uint8) 100), 1.8)));
    out.clear();
    queue.removeNextBlockOfMessages (out, 512);

    const auto events = eventsOf (out);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_TRUE (events[0].getMessage().isNoteOff());
    EXPECT_EQ (events[0].getMessage().getNoteNumber(), 64);
    EXPECT_TRUE (events[1].getMessage().isNoteOn());
    EXPECT_LE (events[0].samplePosition, events[1].samplePosition);
}

// One thread queues while another drains block after block: every note
// arrives exactly once and in the order queued.
TEST (LiveNoteQueue, EveryNoteArrivesOnceInOrderWhileBothThreadsRun)
{
    LiveNoteQueue queue;
    queue.reset (44100.0);
    constexpr int total = 20000;
    std::atomic<bool> done { false }, stop { false };

    std::thread producer ([&]
                          {
                              for (int i = 0; i < total && ! stop.load();)
                              {
                                  // Note number and velocity carry the index.
                                  const auto m = stamped (juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) (1 + (i / 128) % 127)));

                                  if (queue.addMessageToQueue (m))
                                      ++i;
                                  else
                                      std::this_thread::yield();
                              }

                              done = true;
                          });

    std::vector<int> received;
    received.reserve (total);
    juce::MidiBuffer out;

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;

    while ((! done.load() || (int) received.size() < total) && juce::Time::getMillisecondCounter() < deadline)
    {
        out.clear();
        queue.removeNextBlockOfMessages (out, 8192);

        for (const auto meta : out)
        {
            const auto m = meta.getMessage();
            received.push_back (m.getNoteNumber() + 128 * (m.getVelocity() - 1));
        }

        if (done.load() && out.isEmpty() && (int) received.size() < total)
            std::this_thread::yield();
    }

    stop = true;
    producer.join();
    ASSERT_EQ ((int) received.size(), total);

    for (int i = 0; i < total; ++i)
        ASSERT_EQ (received[(size_t) i], i % (128 * 127)) << "at " << i;
}
} // namespace
