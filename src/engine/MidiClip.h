// The one-bar beat clip: rows of notes in clip units (four per bar, 0 up to 4).
//
// Writers (the analysis thread while recording, the step view on the message
// thread) never change a list a reader may be walking: every change builds a
// new list and publishes it with one atomic exchange. What a change retires
// is freed by a later writer once no reader is inside a read, so the audio
// thread reads the clip without a lock, an allocation or a torn list, and
// never frees anything itself.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

// Holds what writers retire until no lock-free reader can still see it.
class ClipReclaimer
{
public:
    struct Retired
    {
        virtual ~Retired() = default;
    };

    // Marks a lock-free read; while any is open nothing retired is freed. Any thread.
    class ReadScope
    {
    public:
        explicit ReadScope (const ClipReclaimer& r) noexcept : reclaimer (r) { reclaimer.activeReaders.fetch_add (1); }
        ~ReadScope() { reclaimer.activeReaders.fetch_sub (1); }

    private:
        const ClipReclaimer& reclaimer;
        JUCE_DECLARE_NON_COPYABLE (ReadScope)
    };

    ClipReclaimer() = default;
    ~ClipReclaimer();

    // Writers only: keeps `retired` until it is safe, then frees it and anything older.
    void retire (std::unique_ptr<Retired> retired);

    // Writers only: frees what is safe to free now.
    void reclaim();

    int getNumPending() const;

private:
    mutable std::atomic<int> activeReaders { 0 };
    juce::CriticalSection lock;
    std::vector<std::unique_ptr<Retired>> pending;

    JUCE_DECLARE_NON_COPYABLE (ClipReclaimer)
};

//==============================================================================
// One event of a clip read into a caller-owned list: a 3-byte note-on or note-off on channel 1.
struct ClipEvent
{
    double time = 0.0; // clip units
    juce::uint8 status = 0x90;
    juce::uint8 noteNumber = 0;
    juce::uint8 velocity = 0;

    bool isNoteOn() const noexcept { return status == 0x90; }
    juce::MidiMessage toMidiMessage() const;
};

// A time-ordered event list with storage reserved by its owner, so that filling
// it on the audio thread never allocates. Events beyond the capacity are dropped.
class ClipEventList
{
public:
    // Not on the audio thread.
    void reserve (int capacity);
    int getCapacity() const noexcept { return capacity; }

    void clear() noexcept;
    int size() const noexcept { return numUsed; }
    bool overflowed() const noexcept { return dropped; }

    // Inserts after every event at the same time or earlier; false when full.
    bool add (const ClipEvent& event) noexcept;

    const ClipEvent& operator[] (int index) const noexcept { return events[index]; }
    const ClipEvent* begin() const noexcept { return events.get(); }
    const ClipEvent* end() const noexcept { return events.get() + numUsed; }

private:
    juce::HeapBlock<ClipEvent> events;
    int capacity = 0, numUsed = 0;
    bool dropped = false;
};

//==============================================================================
// One row of the clip: the notes of one MIDI note number.
class BeatSequence : public ClipReclaimer::Retired
{
public:
    class NoteEvent : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<NoteEvent>;

        NoteEvent (float start, float end, int noteNumber, int velocity14Bit, juce::uint32 colour);
        ~NoteEvent() override = default;

        // Every field may be written in place on the message thread (the step
        // view edits notes where they are) while the audio thread reads them:
        // one field at a time, never torn.
        std::atomic<float> start;
        std::atomic<float> end;
        std::atomic<juce::uint8> noteNumber;
        std::atomic<int> velocity; // 14 bits, 0..16383
        std::atomic<juce::uint32> colour;

        int getNoteNumber() const noexcept { return noteNumber.load (std::memory_order_relaxed); }
        int getVelocity14Bit() const noexcept { return velocity.load (std::memory_order_relaxed); }

        juce::uint8 getMidiVelocity() const noexcept;
    };

    explicit BeatSequence (ClipReclaimer& reclaimer);
    ~BeatSequence() override;

    std::atomic<int> note { -1 };                 // -1 until a view numbers the row
    std::atomic<juce::uint32> colour { 0xffadd8e6 }; // of new notes

    // Writers. velocity 0..1; nothing happens while the row has no note.
    void addNote (float start, float length, float velocity);

    // The last note (in list order) starting at or before position ends there.
    void endNoteAt (float position);

    // Removes the notes whose start s satisfies start <= s < end.
    void removeNotesStartingIn (float start, float end);

    // Removes this very note (by identity); false when the row does not hold it.
    bool removeNote (const NoteEvent* note);

    // Appends this very note unless the row already holds it; false when it does.
    bool appendNote (NoteEvent::Ptr note);

    // Replaces every note of the row with these, sorted by start. Writers.
    void replaceNotes (juce::Array<NoteEvent::Ptr> notes);

    // Whether the row holds this very note. Any thread.
    bool containsNote (const NoteEvent* note) const;

    // A note-on at every note's start and a note-off at its end, matched. Any thread.
    juce::MidiMessageSequence toMidiEvents() const;

    // A counted copy of the note list, for views. Any thread.
    juce::Array<NoteEvent::Ptr> getNotes() const;
    int getNumNotes() const;

    juce::CriticalSection& getLock() noexcept { return rowLock; }

    // Readers inside a ClipReclaimer::ReadScope: the events with start <= t < end,
    // in note order, note-on before note-off. No allocation.
    void appendEventsInRange (float start, float end, ClipEventList& out) const noexcept;

private:
    struct NoteList : public ClipReclaimer::Retired
    {
        juce::Array<NoteEvent::Ptr> notes;
    };

    ClipReclaimer& reclaimer;
    juce::CriticalSection rowLock;
    std::atomic<NoteList*> current;

    // Under rowLock.
    void publish (std::unique_ptr<NoteList> list);

    JUCE_DECLARE_NON_COPYABLE (BeatSequence)
};

//==============================================================================
class MidiClip
{
public:
    static constexpr double ticksPerQuarterNote = 96.0;
    static constexpr float barLength = 4.0f; // clip units

    MidiClip();
    ~MidiClip();

    std::atomic<int> baseNote { 0 };
    std::atomic<float> grid { 0.0f };      // snap step of the writers as a fraction of the bar; 0 = none
    std::atomic<bool> recording { false }; // saved as "recMidi"

    juce::CriticalSection& getLock() noexcept { return clipLock; }

    // Rows cover the notes baseNote .. endNote - 1; missing rows are appended,
    // rows beyond are deleted from the end.
    void setNumRows (int endNote);

    // The row of `note`, creating missing rows (rows below the first shift
    // baseNote down); nullptr only for a negative note below a baseNote of 0.
    BeatSequence* getRow (int note);

    int getNumRows() const;
    BeatSequence* getRowAt (int index) const;

    // The events of every row with start <= t < end, sorted, matched. Message thread.
    juce::MidiMessageSequence getEventsInRange (float start, float end) const;

    // The same events into a caller-reserved list. Audio thread: no lock, no
    // allocation. Returns false when the list had no room for every event.
    bool getEventsInRange (float start, float end, ClipEventList& out) const noexcept;

    // Removes from every row the notes starting in [start, end).
    void clearRange (float start, float end);

    // One bar at 96 ticks per quarter note, one track. A note that crosses the
    // bar line ends at the bar line, so every note-on has its note-off.
    juce::MidiFile exportMidiSequence() const;

    // The notes of every row as "note" children of clipTree, replacing those
    // it held. Any thread.
    void saveNotes (juce::ValueTree& clipTree) const;

    // Replaces the notes of every row with the "note" children of clipTree. A
    // note that is not within the clip's rows, the bar, or the limits of its
    // numbers is left out. Writers.
    void loadNotes (const juce::ValueTree& clipTree);

    // Frees what earlier changes retired, once no reader is inside a read.
    void reclaim() { reclaimer.reclaim(); }
    const ClipReclaimer& getReclaimer() const noexcept { return reclaimer; }

private:
    struct RowList : public ClipReclaimer::Retired
    {
        juce::Array<BeatSequence*> rows; // owned by the clip, not by the list
    };

    mutable ClipReclaimer reclaimer; // outlives the rows
    juce::CriticalSection clipLock;
    std::atomic<RowList*> rows;

    // Under clipLock.
    void publishRows (std::unique_ptr<RowList> list);

    JUCE_DECLARE_NON_COPYABLE (MidiClip)
};
