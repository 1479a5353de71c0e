/*
 * Keeps a beat clip as rows of reference-counted notes, where the row array and each row's note
 * array sit behind atomic pointers. A change copies the current list under the clip's or row's
 * lock, edits the copy, exchanges the pointer and hands the old list to one reclaimer shared by
 * the clip and its rows. Lock-free readers open a ReadScope before loading a pointer, and the
 * reclaimer frees only while it counts no open scope. Fields of a note, such as its end, change in
 * place without a new list. Times stay in clip units until the MIDI export scales them to ticks.
 */
#include "engine/MidiClip.h"


namespace
{
constexpr int midiChannel = 1;
constexpr int maxVelocity14Bit = 16383;
// Far more than a bar can hold when written by hand or by recording; a stored
// clip beyond it is cut, so an outside state cannot fill memory.
constexpr int maxStoredNotes = 4096;

const juce::Identifier noteType ("note");
const juce::Identifier startKey ("start");
const juce::Identifier endKey ("end");
const juce::Identifier noteNumberKey ("noteNumber");
const juce::Identifier velocityKey ("velocity");
const juce::Identifier colourKey ("colour");

// A missing property, a bool or a number stored as text fails here, so loadNotes leaves out a note
// whose start, end, number or velocity is one of these.
bool isFiniteNumber (const juce::var& v) noexcept
{
    return (v.isDouble() || v.isInt() || v.isInt64()) && std::isfinite ((double) v);
}

// Rounds to nearest with ties to even (the default floating-point rounding mode).
int roundHalfEven (double value) noexcept
{
    // 2.5 gives 2 and 3.5 gives 4; a velocity of 0.5 scales to 8191.5 and becomes 8192.
    return (int) std::nearbyint (value);
}

ClipEvent makeEvent (double time, bool noteOn, int noteNumber, juce::uint8 velocity) noexcept
{
    ClipEvent e;
    e.time = time;
    // The low four bits are zero, which is channel 1 in a MIDI status byte and so agrees with
    // midiChannel. ClipEvent::isNoteOn compares the whole byte with 0x90, so another channel here
    // would break it.
    e.status = noteOn ? 0x90 : 0x80;
    e.noteNumber = (juce::uint8) noteNumber;
    e.velocity = velocity;
    return e;
}
} // namespace

//==============================================================================
ClipReclaimer::~ClipReclaimer()
{
    const juce::ScopedLock sl (lock);
    pending.clear();
}

// Frees all or nothing: a single open read holds back everything pending until a later retire or
// reclaim finds the count at zero. The caller must have exchanged the pointer already. Readers
// raise the count before they load a pointer, so a reader this check misses can only load the new
// list.
void ClipReclaimer::retire (std::unique_ptr<Retired> retired)
{
    // Taken inside rowLock or clipLock by the publishing methods, so destructors run by the clear
    // below must not wait for either of those.
    const juce::ScopedLock sl (lock);

    if (retired != nullptr)
        pending.push_back (std::move (retired));

    // Everything pending was replaced before this point: once no read is open,
    // no reader can reach it any more.
    if (activeReaders.load() == 0)
        pending.clear();
}

void ClipReclaimer::reclaim()
{
    // A null adds nothing to the list, so only the sweep runs.
    retire (nullptr);
}

int ClipReclaimer::getNumPending() const
{
    const juce::ScopedLock sl (lock);
    return (int) pending.size();
}

//==============================================================================
juce::MidiMessage ClipEvent::toMidiMessage() const
{
    // The time stamp stays in clip units, not seconds or samples.
    return juce::MidiMessage (status, noteNumber, velocity, time);
}

void ClipEventList::reserve (int newCapacity)
{
    // Never shrinks, and keeps the events already held when it grows.
    if (newCapacity <= capacity)
        return;

    juce::HeapBlock<ClipEvent> bigger ((size_t) newCapacity);
    std::copy_n (events.get(), numUsed, bigger.get());
    events.swapWith (bigger);
    capacity = newCapacity;
}

void ClipEventList::clear() noexcept
{
    // The storage stays, so refilling up to the capacity needs no allocation.
    numUsed = 0;
    dropped = false;
}

bool ClipEventList::add (const ClipEvent& event) noexcept
{
    if (numUsed >= capacity)
    {
        // Stays set until clear. When the list overflows it holds the events added first, which
        // need not be the earliest in time.
        dropped = true;
        return false;
    }

    int i = numUsed;

    // Walks back from the end, moving later events up one place. The strict comparison leaves
    // equal times in the order they were added: adding 0.5 to 0.5, 1.0 puts it at index 1.
    while (i > 0 && events[i - 1].time > event.time)
    {
        events[i] = events[i - 1];
        --i;
    }

    events[i] = event;
    ++numUsed;
    return true;
}

//==============================================================================
BeatSequence::NoteEvent::NoteEvent (float startIn, float endIn, int noteNumber, int velocity14Bit, juce::uint32 colourIn)
    : start (startIn),
      end (endIn),
      noteNumber ((juce::uint8) juce::jlimit (0, 127, noteNumber)),
      velocity (juce::jlimit (0, maxVelocity14Bit, velocity14Bit)),
      colour (colourIn)
{
}

juce::uint8 BeatSequence::NoteEvent::getMidiVelocity() const noexcept
{
    // 8192 of 16383 gives about 63.504, so 64; values up to 64 give 0.
    const int v = roundHalfEven ((double) getVelocity14Bit() / maxVelocity14Bit * 127.0);
    return (juce::uint8) juce::jlimit (0, 127, v);
}

//==============================================================================
BeatSequence::BeatSequence (ClipReclaimer& r)
    : reclaimer (r), current (new NoteList())
{
}

// Deletes the list directly instead of retiring it: a removed row is destroyed while the reclaimer
// clears its pending list, which must not grow during that.
BeatSequence::~BeatSequence()
{
    delete current.load();
}

void BeatSequence::publish (std::unique_ptr<NoteList> list)
{
    // The exchange has to come before retire, which may free the old list at once; in the other
    // order a new reader could still load a freed list.
    std::unique_ptr<Retired> old (current.exchange (list.release()));
    reclaimer.retire (std::move (old));
}

void BeatSequence::addNote (float start, float length, float velocity)
{
    const int noteNumber = note.load();

    if (noteNumber < 0 || noteNumber > 127)
        return;

    // Held from reading the current list to publishing its copy, otherwise two writers could copy
    // the same list and one change would be lost. endNoteAt takes it again, which works because
    // the lock is re-entrant.
    const juce::ScopedLock sl (rowLock);

    // Cuts a note that is still sounding just short of the new one: with a note from 0 to 1 and a
    // new start of 0.5, the old end becomes 0.49. Only ends move, so the list being walked is not
    // replaced.
    for (auto& n : current.load()->notes)
        if (n->start <= start && start <= n->end.load())
            endNoteAt ((float) ((double) start - 0.01));

    const int w = juce::jlimit (0, maxVelocity14Bit, roundHalfEven ((double) velocity * maxVelocity14Bit));

    auto list = std::make_unique<NoteList>();
    // Copies pointers, not notes. Both lists share the same note objects, so a later in-place edit
    // also shows to a reader still walking the old list.
    list->notes = current.load()->notes;
    std::stable_sort (list->notes.begin(), list->notes.end(),
                      [] (const NoteEvent::Ptr& a, const NoteEvent::Ptr& b) { return a->start < b->start; });
    // Goes last even when its start is earlier than others, and stays there until a later sort.
    // List order is therefore not always start order, and endNoteAt depends on list order.
    list->notes.add (new NoteEvent (start, start + length, noteNumber, w, colour.load()));
    publish (std::move (list));
}

void BeatSequence::endNoteAt (float position)
{
    // Writers only; the end moves in place, which readers see atomically.
    const juce::ScopedLock sl (rowLock);
    // No early exit, since starts may be out of order: with starts 0, 2, 1 and position 2.5 the
    // note at 1 is taken. A position before every start changes nothing, and an end set here never
    // falls before its note's start.
    NoteEvent* last = nullptr;

    for (auto& n : current.load()->notes)
        if (n->start <= position)
            last = n.get();

    if (last != nullptr)
        last->end = position;
}

void BeatSequence::removeNotesStartingIn (float start, float end)
{
    const juce::ScopedLock sl (rowLock);
    const auto& notes = current.load()->notes;

    auto inRange = [&] (const NoteEvent::Ptr& n) { return start <= n->start && n->start < end; };

    // An unchanged row publishes nothing, which spares a new list for each untouched row when
    // clearRange visits them all.
    if (std::none_of (notes.begin(), notes.end(), inRange))
        return;

    auto list = std::make_unique<NoteList>();

    for (auto& n : notes)
        if (! inRange (n))
            list->notes.add (n);

    publish (std::move (list));
}

bool BeatSequence::removeNote (const NoteEvent* note)
{
    const juce::ScopedLock sl (rowLock);
    const auto& notes = current.load()->notes;

    auto list = std::make_unique<NoteList>();

    for (auto& n : notes)
        if (n.get() != note)
            list->notes.add (n);

    // Compare sizes before publishing: notes refers into the current list, which publish may free.
    if (list->notes.size() == notes.size())
        return false;

    publish (std::move (list));
    return true;
}

bool BeatSequence::appendNote (NoteEvent::Ptr note)
{
    if (note == nullptr)
        return false;

    const juce::ScopedLock sl (rowLock);
    const auto& notes = current.load()->notes;

    for (auto& n : notes)
        if (n == note)
            return false;

    auto list = std::make_unique<NoteList>();
    list->notes = notes;
    // Added at the end without sorting, and as the same object, so edits through other pointers to
    // it still reach the row.
    list->notes.add (note);
    publish (std::move (list));
    return true;
}

void BeatSequence::replaceNotes (juce::Array<NoteEvent::Ptr> notes)
{
    // Built and sorted before the lock is taken, as it doesn't depend on the row's current notes.
    auto list = std::make_unique<NoteList>();
    list->notes = std::move (notes);
    std::stable_sort (list->notes.begin(), list->notes.end(),
                      [] (const NoteEvent::Ptr& a, const NoteEvent::Ptr& b) { return a->start < b->start; });

    const juce::ScopedLock sl (rowLock);
    publish (std::move (list));
}

bool BeatSequence::containsNote (const NoteEvent* note) const
{
    const juce::ScopedLock sl (rowLock);

    // Compares addresses only and never follows the argument, so a pointer to a note that no
    // longer exists may be passed.
    for (auto& n : current.load()->notes)
        if (n.get() == note)
            return true;

    return false;
}

juce::MidiMessageSequence BeatSequence::toMidiEvents() const
{
    juce::MidiMessageSequence sequence;
    const ClipReclaimer::ReadScope read (reclaimer);

    for (auto& n : current.load()->notes)
    {
        const auto velocity = n->getMidiVelocity();
        sequence.addEvent (juce::MidiMessage::noteOn (midiChannel, n->getNoteNumber(), velocity).withTimeStamp (n->start.load()));
        sequence.addEvent (juce::MidiMessage::noteOff (midiChannel, n->getNoteNumber(), velocity).withTimeStamp (n->end.load()));
    }

    sequence.updateMatchedPairs();
    return sequence;
}

juce::Array<BeatSequence::NoteEvent::Ptr> BeatSequence::getNotes() const
{
    const juce::ScopedLock sl (rowLock);
    // The copy holds a reference to each note, so the notes outlive the list and even their
    // removal from the row.
    return current.load()->notes;
}

int BeatSequence::getNumNotes() const
{
    const juce::ScopedLock sl (rowLock);
    return current.load()->notes.size();
}

void BeatSequence::appendEventsInRange (float start, float end, ClipEventList& out) const noexcept
{
    for (auto& n : current.load()->notes)
    {
        const auto velocity = n->getMidiVelocity();
        // Each time is read once, so the range test and the event agree even if the note is moved
        // meanwhile.
        const float noteStart = n->start.load (std::memory_order_relaxed);
        const float noteEnd = n->end.load();

        // Start and end are tested apart. A note from 0.9 to 1.1 gives its note-on in the range 0
        // to 1 and its note-off in the range 1 to 2.
        if (start <= noteStart && noteStart < end)
            out.add (makeEvent (noteStart, true, n->getNoteNumber(), velocity));

        if (start <= noteEnd && noteEnd < end)
            out.add (makeEvent (noteEnd, false, n->getNoteNumber(), velocity));
    }
}

//==============================================================================
MidiClip::MidiClip()
    : rows (new RowList())
{
}

MidiClip::~MidiClip()
{
    // The row list doesn't own its rows, so they are deleted one by one. Rows removed earlier
    // belong to the reclaimer and are not in this list.
    const juce::ScopedLock sl (clipLock);
    std::unique_ptr<RowList> list (rows.exchange (nullptr));

    for (int i = list->rows.size(); --i >= 0;)
        delete list->rows.getUnchecked (i);
}

void MidiClip::publishRows (std::unique_ptr<RowList> list)
{
    std::unique_ptr<ClipReclaimer::Retired> old (rows.exchange (list.release()));
    reclaimer.retire (std::move (old));
}

void MidiClip::setNumRows (int endNote)
{
    const juce::ScopedLock sl (clipLock);
    // A baseNote of 36 and an endNote of 52 give 16 rows; an endNote below baseNote gives none.
    const int wanted = juce::jmax (0, endNote - baseNote.load());
    const auto& existing = rows.load()->rows;

    if (wanted == existing.size())
        return;

    auto list = std::make_unique<RowList>();
    list->rows.addArray (existing, 0, juce::jmin (wanted, existing.size()));

    // Collected before publishing, because existing refers into the old list, which publishRows
    // may free.
    std::vector<std::unique_ptr<ClipReclaimer::Retired>> removed;

    for (int i = existing.size(); --i >= wanted;)
        removed.emplace_back (existing.getUnchecked (i));

    while (list->rows.size() < wanted)
        list->rows.add (new BeatSequence (reclaimer));

    publishRows (std::move (list));

    // Removed rows go after the list that no longer names them.
    for (auto& row : removed)
        reclaimer.retire (std::move (row));
}

BeatSequence* MidiClip::getRow (int noteNumber)
{
    const juce::ScopedLock sl (clipLock);

    // Rows go in at the front: with baseNote 36, asking for 34 inserts two and lowers baseNote to
    // 34, so existing rows keep their notes but move up two indexes.
    if (baseNote.load() > noteNumber && baseNote.load() >= 0)
    {
        auto list = std::make_unique<RowList>();
        list->rows = rows.load()->rows;

        while (baseNote.load() > noteNumber && baseNote.load() >= 0)
        {
            // A new row's note is -1, and addNote ignores the row until that is set.
            list->rows.insert (0, new BeatSequence (reclaimer));
            --baseNote;
        }

        publishRows (std::move (list));
    }

    // Loads the list again, as the step above may have replaced it. Ten rows from 34 end at 43, so
    // asking for 45 adds two.
    if (baseNote.load() + rows.load()->rows.size() <= noteNumber)
    {
        auto list = std::make_unique<RowList>();
        list->rows = rows.load()->rows;

        while (baseNote.load() + list->rows.size() <= noteNumber)
            list->rows.add (new BeatSequence (reclaimer));

        publishRows (std::move (list));
    }

    const auto& current = rows.load()->rows;
    const int index = noteNumber - baseNote.load();
    return juce::isPositiveAndBelow (index, current.size()) ? current.getUnchecked (index) : nullptr;
}

int MidiClip::getNumRows() const
{
    const ClipReclaimer::ReadScope read (reclaimer);
    return rows.load()->rows.size();
}

BeatSequence* MidiClip::getRowAt (int index) const
{
    // Covers only the lookup. A caller that goes on using the row must itself keep setNumRows from
    // freeing it, for instance with a ReadScope opened before this call.
    const ClipReclaimer::ReadScope read (reclaimer);
    const auto& current = rows.load()->rows;
    return juce::isPositiveAndBelow (index, current.size()) ? current.getUnchecked (index) : nullptr;
}

juce::MidiMessageSequence MidiClip::getEventsInRange (float start, float end) const
{
    juce::MidiMessageSequence result;
    const ClipReclaimer::ReadScope read (reclaimer);

    for (auto* row : rows.load()->rows)
    {
        const auto events = row->toMidiEvents();

        for (auto* holder : events)
        {
            const double t = holder->message.getTimeStamp();

            if (start <= t && t < end)
                result.addEvent (holder->message);
        }
    }

    result.sort();
    // The copied messages carry no links to their partners, so these are made anew. A note-on
    // whose note-off lies outside the range stays unmatched.
    result.updateMatchedPairs();
    return result;
}

bool MidiClip::getEventsInRange (float start, float end, ClipEventList& out) const noexcept
{
    // Also resets the overflow flag, so the result speaks of this call alone. On false, the list
    // still holds the events that fitted.
    out.clear();
    const ClipReclaimer::ReadScope read (reclaimer);

    for (auto* row : rows.load()->rows)
        row->appendEventsInRange (start, end, out);

    return ! out.overflowed();
}

void MidiClip::clearRange (float start, float end)
{
    {
        // Keeps the row list alive against a concurrent setNumRows.
        const ClipReclaimer::ReadScope read (reclaimer);

        // Each row is changed under its own lock, so a concurrent reader can find some rows
        // cleared and others not yet.
        for (auto* row : rows.load()->rows)
            row->removeNotesStartingIn (start, end);
    }

    // Must follow the scope above: that scope counts as an open read, so nothing the rows retired
    // could be freed inside it.
    reclaimer.reclaim();
}

void MidiClip::saveNotes (juce::ValueTree& clipTree) const
{
    // Removes every child, not only the "note" ones.
    clipTree.removeAllChildren (nullptr);
    const ClipReclaimer::ReadScope read (reclaimer);

    for (auto* row : rows.load()->rows)
    {
        for (auto& n : row->getNotes())
        {
            juce::ValueTree note (noteType);
            note.setProperty (startKey, (double) n->start.load(), nullptr);
            note.setProperty (endKey, (double) n->end.load(), nullptr);
            note.setProperty (noteNumberKey, n->getNoteNumber(), nullptr);
            note.setProperty (velocityKey, n->getVelocity14Bit(), nullptr);
            // Widened because a colour with full alpha, such as 0xffadd8e6, exceeds a signed
            // 32-bit integer.
            note.setProperty (colourKey, (juce::int64) n->colour.load(), nullptr);
            clipTree.appendChild (note, nullptr);
        }
    }
}

void MidiClip::loadNotes (const juce::ValueTree& clipTree)
{
    {
        // Keeps rowList valid until the last replaceNotes, even if setNumRows publishes another
        // list meanwhile.
        const ClipReclaimer::ReadScope read (reclaimer);
        const auto& rowList = rows.load()->rows;
        const int base = baseNote.load();
        std::vector<juce::Array<BeatSequence::NoteEvent::Ptr>> notes ((size_t) rowList.size());
        int count = 0;

        for (const auto& note : clipTree)
        {
            // Counts accepted notes only; children that are skipped don't use up the limit.
            if (count >= maxStoredNotes)
                break;

            const auto& start = note.getProperty (startKey);
            const auto& end = note.getProperty (endKey);
            const auto& number = note.getProperty (noteNumberKey);
            const auto& velocity = note.getProperty (velocityKey);

            if (! note.hasType (noteType) || ! isFiniteNumber (start) || ! isFiniteNumber (end)
                || ! isFiniteNumber (number) || ! isFiniteNumber (velocity))
                continue;

            // With a bar of 4, a note from 3.5 to 4.5 is kept and one ending at 8.5 is left out.
            // Out-of-range positions drop the note, whereas the velocity is clamped.
            const double s = start, e = end;
            const int row = (int) (double) number - base;

            // A note may run past the bar line into the next bar, as recording leaves them.
            if (s < 0.0 || s > barLength || e < s || e > 2.0 * barLength || ! juce::isPositiveAndBelow (row, rowList.size()))
                continue;

            const auto& colour = note.getProperty (colourKey);
            const auto rowColour = rowList.getUnchecked (row)->colour.load();
            // A missing or non-numeric colour falls back to the row's colour and doesn't cost the
            // note.
            const auto c = isFiniteNumber (colour) ? (juce::uint32) (juce::int64) colour : rowColour;

            notes[(size_t) row].add (new BeatSequence::NoteEvent ((float) s, (float) e, base + row,
                                                                  (int) juce::jlimit (0.0, (double) maxVelocity14Bit, (double) velocity), c));
            ++count;
        }

        // Runs for every row, so a row without any accepted note ends up empty.
        for (int i = 0; i < rowList.size(); ++i)
            rowList.getUnchecked (i)->replaceNotes (std::move (notes[(size_t) i]));
    }

    reclaimer.reclaim();
}

juce::MidiFile MidiClip::exportMidiSequence() const
{
    auto sequence = getEventsInRange (0.0f, barLength);

    {
        // A note still sounding at the bar line ends there.
        const ClipReclaimer::ReadScope read (reclaimer);

        // The range above excludes the bar line, so a note ending exactly at 4.0 has no note-off
        // yet either, hence >=. A note from 3.5 to 4.5 gets its note-off at 4.0.
        for (auto* row : rows.load()->rows)
            for (auto& n : row->getNotes())
                if (0.0f <= n->start && n->start < barLength && n->end.load() >= barLength)
                    sequence.addEvent (juce::MidiMessage::noteOff (midiChannel, n->getNoteNumber(), n->getMidiVelocity())
                                           .withTimeStamp (barLength));
    }

    for (auto* holder : sequence)
        holder->message.setTimeStamp (holder->message.getTimeStamp() * ticksPerQuarterNote);

    // Pairs the note-offs added at the bar line with their note-ons.
    sequence.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote ((int) ticksPerQuarterNote);
    file.addTrack (sequence);
    return file;
}
