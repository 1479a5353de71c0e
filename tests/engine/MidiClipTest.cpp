#include "engine/MidiClip.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <tuple>

namespace
{
// The clip as the main processor builds it, with its rows numbered 64..69.
std::unique_ptr<MidiClip> makeNumberedClip()
{
    auto clip = std::make_unique<MidiClip>();
    clip->baseNote = 64;
    clip->setNumRows (70);

    for (int i = 0; i < clip->getNumRows(); ++i)
        clip->getRowAt (i)->note = 64 + i;

    return clip;
}

struct Expected
{
    double time;
    bool noteOn;
};

void expectEvents (const juce::MidiMessageSequence& sequence, const std::vector<Expected>& expected)
{
    ASSERT_EQ (sequence.getNumEvents(), (int) expected.size());

    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        const auto& m = sequence.getEventPointer (i)->message;
        EXPECT_NEAR (m.getTimeStamp(), expected[(size_t) i].time, 1e-3) << "event " << i;
        EXPECT_EQ (m.isNoteOn(), expected[(size_t) i].noteOn) << "event " << i;
    }
}

TEST (MidiClip, NotesAreWrittenEndedAndClearedPerRow)
{
    auto clip = makeNumberedClip();
    auto* row = clip->getRow (64);
    ASSERT_NE (row, nullptr);

    // A new note inside an older one ends the older one just before it.
    row->addNote (0.9f, 0.3f, 1.0f);
    row->addNote (1.0f, 0.125f, 1.0f);

    auto notes = row->getNotes();
    ASSERT_EQ (notes.size(), 2);
    EXPECT_FLOAT_EQ (notes[0]->start, 0.9f);
    EXPECT_FLOAT_EQ (notes[0]->end.load(), 0.99f);
    EXPECT_FLOAT_EQ (notes[1]->start, 1.0f);
    EXPECT_FLOAT_EQ (notes[1]->end.load(), 1.125f);
    EXPECT_EQ (notes[1]->getVelocity14Bit(), 16383);
    EXPECT_EQ (notes[1]->getMidiVelocity(), 127);
    EXPECT_EQ (notes[1]->getNoteNumber(), 64);
    EXPECT_EQ (notes[1]->colour.load(), 0xffadd8e6u);

    clip->clearRange (1.0f, 2.0f);
    row->addNote (2.0f, 0.125f, 0.5f);
    clip->clearRange (1.0f, 2.0f); // keeps the note at 2.0

    notes = row->getNotes();
    ASSERT_EQ (notes.size(), 2);
    EXPECT_FLOAT_EQ (notes[0]->start, 0.9f);
    EXPECT_FLOAT_EQ (notes[1]->start, 2.0f);
    // 0.5 x 16383 = 8191.5 rounds to even; 8192 / 16383 x 127 = 63.504 gives 64.
    EXPECT_EQ (notes[1]->getVelocity14Bit(), 8192);
    EXPECT_EQ (notes[1]->getMidiVelocity(), 64);
}

TEST (MidiClip, RowsWithoutANoteTakeNothing)
{
    MidiClip clip;
    clip.baseNote = 64;
    clip.setNumRows (70);

    for (int i = 0; i < 6; ++i)
    {
        clip.getRowAt (i)->addNote (0.0f, 0.125f, 1.0f);
        EXPECT_EQ (clip.getRowAt (i)->getNumNotes(), 0);
    }
}

TEST (MidiClip, GetRowGrowsTheRowsAtEitherEnd)
{
    auto clip = makeNumberedClip();
    auto* firstRow = clip->getRowAt (0);

    auto* row70 = clip->getRow (70);
    EXPECT_EQ (clip->getNumRows(), 7);
    EXPECT_EQ (row70, clip->getRowAt (6));
    EXPECT_EQ (row70->note.load(), -1);

    auto* row62 = clip->getRow (62);
    EXPECT_EQ (clip->baseNote.load(), 62);
    EXPECT_EQ (clip->getNumRows(), 9);
    EXPECT_EQ (row62, clip->getRowAt (0));
    EXPECT_EQ (clip->getRowAt (2), firstRow); // rows are never reordered
    EXPECT_EQ (clip->getRow (64), firstRow);

    clip->setNumRows (66);
    EXPECT_EQ (clip->getNumRows(), 4);

    MidiClip fromZero;
    EXPECT_EQ (fromZero.getRow (-5), nullptr);
}

TEST (MidiClip, EventsInRangeAreHalfOpenSortedAndTheSameInBothForms)
{
    auto clip = makeNumberedClip();
    clip->getRow (64)->addNote (3.9f, 0.3f, 1.0f);
    clip->getRow (64)->addNote (0.0f, 0.125f, 1.0f);
    clip->getRow (65)->addNote (4.0f, 0.1f, 1.0f); // starts at the range end: outside

    const auto sequence = clip->getEventsInRange (0.0f, 4.0f);
    expectEvents (sequence, { { 0.0, true }, { 0.125, false }, { 3.9, true } });
    EXPECT_EQ (sequence.getIndexOfMatchingKeyUp (0), 1);

    ClipEventList list;
    list.reserve (6 * 256 * 2);

    bool complete = false;
    std::size_t allocations = 0;

    {
        testing_support::ScopedAllocationCounter counter;
        complete = clip->getEventsInRange (0.0f, 4.0f, list);
        allocations = counter.allocations();
    }

    EXPECT_TRUE (complete);
    EXPECT_EQ (allocations, 0u);
    ASSERT_EQ (list.size(), sequence.getNumEvents());

    for (int i = 0; i < list.size(); ++i)
    {
        const auto expected = sequence.getEventPointer (i)->message;
        const auto actual = list[i].toMidiMessage();
        EXPECT_NEAR (actual.getTimeStamp(), expected.getTimeStamp(), 1e-6);
        EXPECT_EQ (actual.getDescription(), expected.getDescription());
    }

    // A list without room reports the loss instead of growing.
    ClipEventList tiny;
    tiny.reserve (2);
    EXPECT_FALSE (clip->getEventsInRange (0.0f, 4.0f, tiny));
    EXPECT_EQ (tiny.size(), 2);
}

TEST (MidiClip, ExportHoldsOneBarAt96TicksWithEveryNoteEnded)
{
    {
        MidiClip empty;
        const auto file = empty.exportMidiSequence();
        EXPECT_EQ (file.getTimeFormat(), 96);
        ASSERT_EQ (file.getNumTracks(), 1);
        EXPECT_EQ (file.getTrack (0)->getNumEvents(), 0);
    }

    auto clip = makeNumberedClip();
    clip->getRow (65)->addNote (1.0f, 0.125f, 1.0f);
    clip->getRow (64)->addNote (3.9f, 0.3f, 1.0f); // crosses the bar line

    const auto file = clip->exportMidiSequence();
    ASSERT_EQ (file.getNumTracks(), 1);
    const auto& track = *file.getTrack (0);
    expectEvents (track, { { 96.0, true }, { 108.0, false }, { 374.4, true }, { 384.0, false } });
    EXPECT_EQ (track.getEventPointer (2)->message.getNoteNumber(), 64);
    EXPECT_EQ (track.getIndexOfMatchingKeyUp (2), 3);

    // The written file reads back with the same events.
    juce::MemoryOutputStream out;
    ASSERT_TRUE (file.writeTo (out));
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    juce::MidiFile readBack;
    ASSERT_TRUE (readBack.readFrom (in));
    EXPECT_EQ (readBack.getTrack (0)->getNumEvents(), 5); // four notes events and the end of track
}

// The audio thread reads in blocks while two writers record, edit and clear.
TEST (MidiClip, ReadersNeverSeeATornListWhileWritersChangeIt)
{
    auto clip = makeNumberedClip();
    std::atomic<bool> stop { false };
    std::atomic<int> badEvents { 0 };

    std::thread reader ([&]
                        {
                            ClipEventList list;
                            list.reserve (6 * 256 * 2);
                            float position = 0.0f;

                            while (! stop)
                            {
                                clip->getEventsInRange (position, position + 0.05f, list);

                                for (auto& e : list)
                                    if (e.noteNumber < 64 || e.noteNumber > 69 || e.time < position || e.time >= position + 0.05f)
                                        ++badEvents;

                                position = position >= 3.95f ? 0.0f : position + 0.05f;
                            }
                        });

    std::thread editor ([&]
                        {
                            juce::Random random (2);

                            for (int i = 0; i < 300; ++i)
                            {
                                clip->getRow (64 + random.nextInt (6))->addNote (random.nextFloat() * 4.0f, 0.25f, 1.0f);
                                clip->getEventsInRange (0.0f, 4.0f);
                            }
                        });

    juce::Random random (1);

    for (int i = 0; i < 1500; ++i)
    {
        const float start = random.nextFloat() * 4.0f;
        auto* row = clip->getRow (64 + random.nextInt (6));
        row->addNote (start, 0.125f, random.nextFloat());
        row->endNoteAt (start + 0.05f);

        if (i % 16 == 0)
            clip->clearRange (start, start + 1.0f);
    }

    editor.join();
    stop = true;
    reader.join();

    EXPECT_EQ (badEvents.load(), 0);

    clip->reclaim();
    EXPECT_EQ (clip->getReclaimer().getNumPending(), 0);
}

TEST (MidiClip, RetiredListsWaitForAnOpenRead)
{
    auto clip = makeNumberedClip();
    auto* row = clip->getRow (64);

    {
        const ClipReclaimer::ReadScope read (clip->getReclaimer());
        row->addNote (0.0f, 0.125f, 1.0f);
        EXPECT_EQ (clip->getReclaimer().getNumPending(), 1);
    }

    clip->reclaim();
    EXPECT_EQ (clip->getReclaimer().getNumPending(), 0);
}

TEST (MidiClip, AGivenNoteMovesBetweenRowsByIdentityAndItsEditsReachPlayback)
{
    auto clip = makeNumberedClip();
    auto* from = clip->getRow (64);
    auto* to = clip->getRow (65);
    from->addNote (1.0f, 0.25f, 1.0f);
    from->addNote (2.0f, 0.25f, 1.0f);
    const auto note = from->getNotes()[0];

    {
        // A list published while a read is open waits for it, as for the other writers.
        const ClipReclaimer::ReadScope read (clip->getReclaimer());
        EXPECT_TRUE (from->removeNote (note.get()));
        EXPECT_EQ (clip->getReclaimer().getNumPending(), 1);
    }

    EXPECT_FALSE (from->removeNote (note.get())); // no longer there
    EXPECT_FALSE (from->containsNote (note.get()));
    EXPECT_EQ (from->getNumNotes(), 1);

    note->noteNumber = 65;
    EXPECT_TRUE (to->appendNote (note));
    EXPECT_FALSE (to->appendNote (note)); // held once only
    EXPECT_FALSE (to->appendNote (nullptr));
    EXPECT_TRUE (to->containsNote (note.get()));
    clip->reclaim();
    EXPECT_EQ (note->getReferenceCount(), 2); // ours and the new row's

    // Fields written in place are what playback reads next.
    note->start = 0.5f;
    note->end = 0.75f;
    note->velocity = 0;

    ClipEventList events;
    events.reserve (16);
    ASSERT_TRUE (clip->getEventsInRange (0.0f, 1.0f, events));
    ASSERT_EQ (events.size(), 2);
    EXPECT_EQ (events[0].noteNumber, 65);
    EXPECT_DOUBLE_EQ (events[0].time, 0.5);
    EXPECT_EQ (events[0].velocity, 0);
    EXPECT_DOUBLE_EQ (events[1].time, 0.75);
    EXPECT_FALSE (events[1].isNoteOn());
}
} // namespace

// A stored clip comes back note for note into rows whose notes no view has
// numbered yet (a project opened before its editor), replacing what the clip
// held; stored notes outside the rows, the bar or their numbers' limits, and
// any beyond the cap, are left out.
TEST (MidiClip, StoredNotesReplaceTheClipAndOnlySoundOnesComeBack)
{
    auto source = makeNumberedClip();
    source->getRow (64)->addNote (0.0f, 0.25f, 1.0f);
    source->getRow (66)->addNote (3.9f, 0.3f, 0.5f); // runs past the bar line
    source->getRowAt (2)->getNotes()[0]->colour = 0xff123456u;

    juce::ValueTree stored ("beatClip");
    source->saveNotes (stored);
    ASSERT_EQ (stored.getNumChildren(), 2);

    auto addStored = [&] (const juce::var& start, const juce::var& end, const juce::var& note, const juce::var& velocity)
    {
        juce::ValueTree n ("note");
        n.setProperty ("start", start, nullptr);
        n.setProperty ("end", end, nullptr);
        n.setProperty ("noteNumber", note, nullptr);
        n.setProperty ("velocity", velocity, nullptr);
        stored.appendChild (n, nullptr);
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();
    addStored (1.0, 1.5, 63, 100);        // below the rows
    addStored (1.0, 1.5, 70, 100);        // above them
    addStored (-0.5, 0.5, 65, 100);       // before the bar
    addStored (4.5, 5.0, 65, 100);        // after it
    addStored (2.0, 1.0, 65, 100);        // ends before it starts
    addStored (2.0, 9.0, 65, 100);        // far past the next bar
    addStored (nan, 1.0, 65, 100);        // not a number
    addStored (1.0, 1.5, "65", 100);      // not a number either
    addStored (1.0, 1.5, 65, juce::var()); // no velocity
    stored.appendChild (juce::ValueTree ("other"), nullptr);

    // Rows as the processor builds them, numbered by no view but the last, whose note goes.
    MidiClip loaded;
    loaded.baseNote = 64;
    loaded.setNumRows (70);
    loaded.getRowAt (5)->note = 69;
    loaded.getRowAt (5)->addNote (2.0f, 0.25f, 1.0f);
    loaded.loadNotes (stored);

    auto notesOf = [] (const MidiClip& clip)
    {
        std::vector<std::tuple<float, float, int, int, juce::uint32>> notes;

        for (int i = 0; i < clip.getNumRows(); ++i)
            for (auto& n : clip.getRowAt (i)->getNotes())
                notes.emplace_back (n->start.load(), n->end.load(), n->getNoteNumber(), n->getVelocity14Bit(), n->colour.load());

        return notes;
    };

    const auto expected = notesOf (*source);
    ASSERT_EQ (expected.size(), 2u);
    EXPECT_EQ (std::get<3> (expected[1]), 8192);
    EXPECT_EQ (std::get<4> (expected[1]), 0xff123456u);
    EXPECT_EQ (notesOf (loaded), expected);
    EXPECT_EQ (loaded.getNumRows(), 6);

    // What was loaded plays: the wrapped note ends in the next bar.
    expectEvents (loaded.getEventsInRange (0.0f, 4.0f), { { 0.0, true }, { 0.25, false }, { 3.9, true } });

    // An outside clip of more notes than any bar holds is cut.
    juce::ValueTree huge ("beatClip");

    for (int i = 0; i < 10000; ++i)
        huge.appendChild (juce::ValueTree ("note", { { "start", 0.0 }, { "end", 0.1 }, { "noteNumber", 64 }, { "velocity", 1 } }), nullptr);

    loaded.loadNotes (huge);
    EXPECT_EQ (loaded.getRowAt (0)->getNumNotes(), 4096);
    EXPECT_EQ (loaded.getRowAt (2)->getNumNotes(), 0);
}
