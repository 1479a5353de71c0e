/*
 * Edits one clip's notes on a grid of rows, with a keyboard at the left and a velocity lane below.
 * A press on a note selects it and stores the selection's values in dragOrigins; a press on a box
 * or row also keeps the cursor shown there, which sets the kind of drag. Time and velocity drags
 * work from those stored values, while row drags step from the notes' present numbers. A timer
 * brings the boxes in line with the clip and repaints the play cursor. The selection, the kept
 * cursor, the note range and the drag progress are shared by all grids.
 */
#include "ui/sampler/StepSeqViewer.h"

#include "plugin/Globals.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "ui/sampler/SampleDrop.h"

namespace
{
constexpr float stepSeqBeatsPerBar = 4.0f;
constexpr float stepSeqMaxVelocity = 16383.0f;
constexpr float stepSeqSnapStep = 0.0625f;        // a sixteenth of the bar
constexpr float stepSeqShortestNote = 0.125f;     // beats, without snapping
// Seven white keys span twelve semitones: with rows 14 pixels high the white keys are 24 wide, and
// an octave takes 168 pixels on both sides.
constexpr float stepSeqKeyWidthPerRow = 12.0f / 7.0f; // one semitone of the keyboard is one row
constexpr int stepSeqTimerMs = 50;
constexpr int stepSeqKeyboardWidth = 100;
constexpr int stepSeqLaneReserve = 50;
constexpr int stepSeqDoubleClickTravel = 20;

// Grids alive in the process; message thread only.
int stepSeqLiveGrids = 0;

// Truncates towards zero: with a step of 0.0625, 0.30 becomes 0.25 and -0.05 becomes 0. A step of
// 0 means no snapping and must not reach the division.
float stepSeqSnap (float t, float s)
{
    return s != 0.0f ? std::trunc (t / s) * s : t;
}
} // namespace

// The range of the latest rebuildRows(); endNote is one past the top row.
float StepSeqViewer::firstNote = 60.0f;
float StepSeqViewer::endNote = 72.0f;
// Progress of the running drag: the last horizontal offset handled and the rows already moved.
float StepSeqViewer::lastDragX = 0.0f;
int StepSeqViewer::lastDragRows = 0;

StepSeqViewer::StepSeqViewer (juce::MidiKeyboardState& keyboardState, MidiClip& clipToEdit)
    : sharedData (MySharedData::getInstance()),
      clip (&clipToEdit),
      keyboard (keyboardState),
      velocityRow (&clipToEdit)
{
    snapButton.setClickingTogglesState (true);

    // Under another look and feel the button simply gets no icon.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        snapButton.setImages (&sheet->quantizeIcon);

    // The clip holds the snap step, 0 for none; drags and double clicks read it from there.
    snapButton.onClick = [this] { clip->grid = snapButton.getToggleState() ? stepSeqSnapStep : 0.0f; };

    addAndMakeVisible (snapButton);
    addAndMakeVisible (keyboard);
    addAndMakeVisible (velocityRow);

    ++stepSeqLiveGrids;
    startTimer (stepSeqTimerMs);
    setOpaque (true);
    // Passing true brings in the events of nested children, so a press on a box or row arrives
    // with that child as eventComponent.
    addMouseListener (&childMouse, true);
    addKeyListener (this);
    rebuildRows();
}

StepSeqViewer::~StepSeqViewer()
{
    // Stopped first, so no callback walks the rows while they are taken down.
    stopTimer();
    removeMouseListener (&childMouse);
    removeKeyListener (this);
    rows.clear();

    // A cursor kept past the framework's shutdown would be released after the
    // windowing system it belongs to: the last grid puts back the plain one.
    if (--stepSeqLiveGrids == 0)
        stepGridDragCursor = juce::MouseCursor();
}

//==============================================================================
void StepSeqViewer::rebuildRows()
{
    // Has to run again when the clip's base note or row count changes, since the present rows keep
    // pointers to their sequences and fixed note numbers.
    const int base = clip->baseNote.load();
    firstNote = (float) base;
    endNote = (float) (base + clip->getNumRows());

    rows.clear();

    for (int n = base; n < (int) endNote; ++n)
    {
        auto* sequence = clip->getRow (n);

        if (sequence == nullptr)
            continue;

        sequence->note = n;
        auto* row = rows.add (new StepSeqRow (sequence, n));
        row->setName ("noteRow");
        // A clicked row takes the keyboard focus, and its key presses travel up to this grid's key
        // listener.
        row->setWantsKeyboardFocus (true);
        row->update();
        addAndMakeVisible (row);
    }

    // The lane stays in front of the keyboard's lower part.
    velocityRow.toFront (false);
    // The grid's own size has not changed, so the new rows must be laid out by hand.
    resized();
    repaint();
}

void StepSeqViewer::updateRows()
{
    for (auto* row : rows)
        row->update();
}

//==============================================================================
void StepSeqViewer::selectNote (BeatSequence::NoteEvent::Ptr note, juce::ModifierKeys mods)
{
    if (note == nullptr)
        return;

    // Without Ctrl or Shift even a press on a selected note reduces the selection to that note, so
    // dragging several needs the modifier held at the press.
    if (! (mods.isCtrlDown() || mods.isShiftDown()))
        clearSelection();

    selectedStepNotes.addIfNotAlreadyThere (note.get());

    // Stored afresh at each selection. Drags add the whole offset since the press to these values,
    // so snapping and rounding do not build up from event to event.
    dragOrigins.clear();
    const int count = selectedStepNotes.size();

    for (int i = 0; i < count; ++i)
        if (auto n = selectedStepNotes[i])
            dragOrigins.push_back ({ n, n->start.load(), n->end.load(), n->getNoteNumber(),
                                     n->getVelocity14Bit(), n->colour.load() });
}

bool StepSeqViewer::isSelected (const BeatSequence::NoteEvent* note)
{
    return note != nullptr && selectedStepNotes.contains (note);
}

void StepSeqViewer::clearSelection()
{
    selectedStepNotes.clear();
}

//==============================================================================
float StepSeqViewer::getRowsLeft() const
{
    return showKeyboard ? (float) keyboard.getRight() : 0.0f;
}

// Gives -1 for boxes, the lane and null; callers use that to tell a bare row from the rest.
int StepSeqViewer::rowIndexOf (const juce::Component* c) const
{
    for (int i = 0; i < rows.size(); ++i)
        if (rows.getUnchecked (i) == c)
            return i;

    return -1;
}

void StepSeqViewer::mouseDown (const juce::MouseEvent& e)
{
    lastDragX = 0.0f;

    if (rows.isEmpty())
        return;

    if (auto* box = dynamic_cast<StepBox*> (e.eventComponent))
    {
        selectNote (box->event, e.mods);
    }
    else if (e.eventComponent == &velocityRow)
    {
        if (auto note = VelocityRow::findNoteAt (*clip, e.position, velocityRow.getLocalBounds()))
        {
            // Leaves before the cursor is kept: a lane drag is recognised by its component and
            // needs no cursor.
            selectNote (note, e.mods);
            return;
        }
    }

    // Read before the update, which may delete a box that no pointer holds.
    stepGridDragCursor = e.eventComponent != nullptr ? e.eventComponent->getMouseCursor() : juce::MouseCursor();
    updateRows();
}

void StepSeqViewer::mouseDrag (const juce::MouseEvent& e)
{
    if (rows.isEmpty())
        return;

    if (e.eventComponent == &velocityRow)
    {
        const float laneHeight = (float) velocityRow.getHeight();

        if (laneHeight <= 0.0f)
            return;

        // The velocity range covers 90 percent of the lane, so the mark follows the pointer: 45
        // pixels down in a lane of 100 takes off 0.5.
        const float d = (float) juce::roundToInt (e.position.y - e.mouseDownPosition.y) / (laneHeight * 0.9f);

        for (auto& o : dragOrigins)
        {
            // The selection can be cleared in mid-drag, for instance by Delete; such notes stop
            // following.
            if (! isSelected (o.note.get()))
                continue;

            const float v = juce::jlimit (0.0f, 1.0f, (float) o.velocity / stepSeqMaxVelocity - d);
            o.note->velocity = juce::roundToInt (v * stepSeqMaxVelocity);
        }

        return;
    }

    using Cursor = juce::MouseCursor;
    // Stays normal for any cursor but the three below, and the drag then edits nothing.
    Cursor::StandardCursorType mode = Cursor::NormalCursor;

    for (auto type : { Cursor::DraggingHandCursor, Cursor::LeftEdgeResizeCursor, Cursor::RightEdgeResizeCursor })
        if (stepGridDragCursor == type)
            mode = type;

    // Both calls run before the test, so a diagonal move can change time and row in one event.
    const bool timeChanged = dragTime (e, mode);
    const bool rowsChanged = mode == Cursor::DraggingHandCursor && dragRows (e);

    if (timeChanged || rowsChanged)
        updateRows();
}

bool StepSeqViewer::dragTime (const juce::MouseEvent& e, juce::MouseCursor::StandardCursorType mode)
{
    const float dx = (float) juce::roundToInt (e.position.x - e.mouseDownPosition.x);

    // Events that move only vertically leave the times alone.
    if (dx == lastDragX)
        return false;

    lastDragX = dx;
    const float rowsWidth = (float) getWidth() - getRowsLeft();

    if (rowsWidth <= 0.0f || mode == juce::MouseCursor::NormalCursor)
        return false;

    const float g = dx / rowsWidth;
    const float s = clip->grid.load();
    // The step is a fraction of the bar, hence the factor 4: snapping at 0.0625 allows no note
    // under 0.25 beats, free dragging none under 0.125.
    const float shortest = juce::jmax (4.0f * s, stepSeqShortestNote);
    bool changed = false;

    for (auto& o : dragOrigins)
    {
        if (! isSelected (o.note.get()))
            continue;

        auto& note = *o.note;

        if (mode == juce::MouseCursor::DraggingHandCursor)
        {
            // The start snaps and the length is kept: a note from beat 1 to 1.5 moved by 0.1 of
            // the bar goes from 0.35 to 0.3125, giving 1.25 to 1.75.
            const float t = stepSeqSnap (o.start / stepSeqBeatsPerBar + g, s);
            note.start = 4.0f * t;
            note.end = o.end - o.start + 4.0f * t;
            changed = true;
        }
        else if (mode == juce::MouseCursor::LeftEdgeResizeCursor)
        {
            const float t = stepSeqSnap (o.start / stepSeqBeatsPerBar + g, s);

            // A step that would make the note too short is ignored, and the last accepted start
            // stays.
            if (o.end - 4.0f * t >= shortest)
            {
                note.start = 4.0f * t;
                changed = true;
            }
        }
        else if (mode == juce::MouseCursor::RightEdgeResizeCursor)
        {
            // The end itself snaps, not the length, so a start off the grid stays where it is.
            const float t = stepSeqSnap (o.end / stepSeqBeatsPerBar + g, s);

            if (4.0f * t - o.start >= shortest)
            {
                note.end = 4.0f * t;
                changed = true;
            }
        }
    }

    return changed;
}

bool StepSeqViewer::dragRows (const juce::MouseEvent& e)
{
    // Rows less than a pixel high cannot be told apart, and would divide by zero.
    const int rowHeight = rows.getFirst()->getHeight();

    if (rowHeight < 1)
        return false;

    // Whole rows only: with rows 14 pixels high, 13 pixels give 0 and 14 give 1. Positive is
    // downwards, towards lower notes.
    const int k = juce::roundToInt (e.position.y - e.mouseDownPosition.y) / rowHeight;

    if (k == lastDragRows)
        return false;

    const int lowest = (int) firstNote;
    const int highest = (int) endNote - 1;
    int delta = k - lastDragRows;

    // The selected notes of this grid that lie in its rows.
    std::vector<BeatSequence::NoteEvent*> moving;

    for (auto& o : dragOrigins)
    {
        const int n = o.note->getNoteNumber();

        if (isSelected (o.note.get()) && lowest <= n && n <= highest)
            moving.push_back (o.note.get());
    }

    // A note moved past the grid's rows would still play but could no longer be
    // seen or deleted: the step stops where the first selected note reaches an edge.
    for (auto* note : moving)
        delta = juce::jlimit (note->getNoteNumber() - highest, note->getNoteNumber() - lowest, delta);

    // Counts only rows really moved. With a lowest row of 60, a note at 61 pulled three rows down
    // moves one and stores 1, so it starts back up only once the pointer has returned past that
    // row.
    lastDragRows += delta;

    if (delta == 0)
        return false;

    for (auto* note : moving)
    {
        const int n = note->getNoteNumber();

        // Taken out under its old number, before the number changes, so that no row holds a note
        // numbered for another. The reference in dragOrigins keeps the note alive meanwhile.
        if (auto* from = clip->getRow (n))
            from->removeNote (note);

        note->noteNumber = (juce::uint8) (n - delta);

        if (auto* to = clip->getRow (n - delta))
        {
            if (! to->containsNote (note))
            {
                // The note takes on the colour of the row it enters.
                note->colour = to->colour.load();
                to->appendNote (note);
            }
        }
    }

    return true;
}

void StepSeqViewer::mouseUp (const juce::MouseEvent& e)
{
    lastDragX = 0.0f;
    lastDragRows = 0;

    // Releasing a press made on a bare row clears the selection; after one on a box or the lane it
    // stays, ready for Delete.
    if (rowIndexOf (e.eventComponent) >= 0)
    {
        clearSelection();
        updateRows();
    }
}

void StepSeqViewer::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int index = rowIndexOf (e.eventComponent);

    // A double click on a box ends here, so it adds no second note on top.
    if (index < 0)
        return;

    auto* row = rows.getUnchecked (index);

    if (! row->isMouseOver() || juce::roundToInt (e.position.x - e.mouseDownPosition.x) > stepSeqDoubleClickTravel)
        return;

    if (row->getWidth() <= 0)
        return;

    const float s = clip->grid.load();
    // With snapping at 0.0625, x 130 in a row 400 wide gives 0.325, snapped to 0.3125, which is
    // beat 1.25. The box appears with the next timer update.
    const float u = stepSeqSnap (e.position.x / (float) row->getWidth(), s);

    if (auto* sequence = clip->getRow (clip->baseNote.load() + index))
        sequence->addNote (stepSeqBeatsPerBar * u, 0.25f, 1.0f);
}

//==============================================================================
bool StepSeqViewer::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    const bool deleting = key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey);

    if (deleting && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown()))
        deleteSelected();

    // Every key counts as handled, so none travels on to the parent components.
    return true;
}

void StepSeqViewer::deleteSelected()
{
    // A copy: the rows let go of their boxes while this walks.
    juce::ReferenceCountedArray<BeatSequence::NoteEvent> selected;

    {
        // The lock covers only the copying; the copy's references keep the notes alive through the
        // loop.
        const juce::ScopedLock sl (selectedStepNotes.getLock());
        selected.addArray (selectedStepNotes);
    }

    for (auto* note : selected)
    {
        for (auto* row : rows)
        {
            row->sequence->removeNote (note);
            // Needed before update(), which would spare a box that is still pressed.
            row->removeBoxesOf (note);
            row->update();
        }
    }

    clearSelection();
    clip->reclaim();
}

//==============================================================================
void StepSeqViewer::timerCallback()
{
    // Polling makes notes that were added or changed elsewhere show up without any message from
    // the clip.
    updateRows();
    velocityRow.repaint();
    repaint();
}

void StepSeqViewer::resized()
{
    const int w = getWidth();
    const int hTotal = getHeight();
    const int h = showVelocityLane ? juce::jmax (hTotal - stepSeqLaneReserve, 0) : hTotal;
    const int t = showKeyboard ? 12 : 0;
    // With keyboard and lane shown at height 300, h is 250, t 12 and g 226: the rows fill 12 to
    // 238 and the lane runs from 242 to 300.
    const int g = showKeyboard ? h - 24 : h;

    keyboard.setVisible (showKeyboard);
    keyboard.setBounds (0, 0, stepSeqKeyboardWidth, hTotal);

    velocityRow.setVisible (showVelocityLane);
    velocityRow.setBounds (0, t + g + 4, w, hTotal - (t + g) - 4);

    const float numRows = endNote - firstNote;
    const float r = numRows > 0.0f ? (float) g / numRows : 0.0f;

    keyboard.setKeyWidth (r * stepSeqKeyWidthPerRow);
    keyboard.resized();
    keyboard.setLowestVisibleKey ((int) firstNote);

    const float left = showKeyboard ? (float) keyboard.getRight() : 0.0f;

    // Row 0 lies at the bottom. Each top comes from the fractional height r, so rounding does not
    // add up over the rows.
    for (int i = 0; i < rows.size(); ++i)
        rows.getUnchecked (i)->setBounds ((int) left, (int) ((float) (t + g) - (float) (i + 1) * r),
                                          (int) ((float) w - left), (int) r);

    snapButton.setBounds (0, 0, 25, 25);
    snapButton.toFront (false);
    snapButton.setVisible (false);
}

void StepSeqViewer::paint (juce::Graphics& g)
{
    const int w = getWidth();

    if (w < 70 || getHeight() < 10)
        return;

    shiftColors();
    g.fillAll (findColour (StyleSheet::backgroundColorId));

    for (int i = 0; i < 4; ++i)
    {
        // Ticks at the four beats, 4 pixels in from the sides: a width of 408 puts them at 4, 104,
        // 204 and 304.
        const float x = (float) (w - 8) * (float) i / 4.0f + 4.0f;
        g.setColour (findColour (i == 0 ? StyleSheet::accentColorId : StyleSheet::controlColorId));
        g.drawLine (x, 0.0f, x, 10.0f, 1.0f);
    }
}

double StepSeqViewer::getPlayPhase() const
{
    const auto& head = sharedData->playHead;
    const auto position = head.getStoredPosition();
    // The lower limit also keeps zero out of the division below.
    const int numerator = juce::jlimit (2, 20, head.getTimeSigNumerator());
    const double q = position.getPpqPosition().orFallback (0.0);
    // In a bar of four, quarter note 6 gives 2 / 4 = 0.5.
    const double p = std::fmod (q, (double) numerator) / (double) numerator;

    if (const auto bpm = position.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0;

    // The remainder of a negative position is negative; that and a NaN put the cursor at the
    // start.
    return (p < 0.0 || p >= 1.0 || std::isnan (p)) ? 0.0 : p;
}

float StepSeqViewer::getPlayCursorX() const
{
    const float left = showKeyboard ? (float) keyboard.getRight() : 4.0f;
    return ((float) getWidth() - left) * (float) getPlayPhase() + left;
}

juce::Colour StepSeqViewer::getPlayCursorColour() const
{
    return clip->recording.load() ? juce::Colour (0xffff0000) : findColour (StyleSheet::accentColorId);
}

void StepSeqViewer::paintOverChildren (juce::Graphics& g)
{
    const auto c = getPlayCursorColour();
    const float x = getPlayCursorX();
    // The glow points towards the middle and fades out there: at width 400, x 100 gives 10 to the
    // right, x 200 none, and x 390 the limit of 14 to the left.
    const float w = getWidth() > 0 ? juce::jlimit (-14.0f, 14.0f, ((float) (getWidth() / 2) - x) / 10.0f) : 0.0f;
    const float top = 2.0f;
    const float bottom = (float) getHeight() - 2.0f;

    if (w != 0.0f && bottom > top)
    {
        juce::ColourGradient glow (c.withAlpha ((juce::uint8) 0), x, 0.0f,
                                   c.withRotatedHue (0.1f).withAlpha ((juce::uint8) 0), x + w, 0.0f, false);
        glow.addColour (0.01, c.withAlpha ((juce::uint8) 0xb2));
        g.setGradientFill (glow);
        // w is negative right of the middle, so the rectangle starts at the smaller x.
        g.fillRect (juce::Rectangle<float> (juce::jmin (x, x + w), top, std::abs (w), bottom - top));
    }

    g.setColour (c);
    g.drawLine (x, top, x, bottom, 1.7f);
}

//==============================================================================
bool StepSeqViewer::isInterestedInDragSource (const SourceDetails& details)
{
    // The pads' test; a drop here changes nothing.
    return SampleDrop::isInterested (details);
}
