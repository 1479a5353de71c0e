/*
 * The step grid is driven here as a user would drive it, with presses, drags, double clicks and
 * keys, and the results are read back from the clip's notes and from the boxes that show them.
 * Changes made directly to the clip reach the boxes when timerCallback() runs, so the helpers call
 * it by hand instead of waiting for the timer. The selection and the drag cursor are shared by all
 * grids, which is why the fixture clears the selection around each test. The end-to-end tests also
 * run audio blocks, to tie a box to the MIDI it plays and a recognised hit to its box.
 */
#include "ui/sampler/StepSeqViewer.h"

#include "engine/AnalysisRig.h"
#include "plugin/Globals.h"
#include "ui/sampler/SamplerViewStage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testing_support::runOnMessageThread;
using testing_support::waitFor;
using NotePtr = BeatSequence::NoteEvent::Ptr;

namespace
{
// The grid as the main editor's BUILD page shows it: 640 x 223, keyboard off. Message thread.
void showBuildPageGrid (testing_support::SamplerViewStage<StepSeqViewer>& stage)
{
    stage.show ([&stage]
    {
        auto& proc = *stage.kettle.proc;
        auto grid = std::make_unique<StepSeqViewer> (proc.keyboardState, proc.beatClip);
        // Set before the size, because the layout depends on it: with the keyboard on, the rows
        // start 100 px further right.
        grid->showKeyboard = false;
        grid->setSize (640, 223);
        grid->resized();
        return grid;
    });
}

// The grid as the main editor shows it (640 x 223, keyboard off) over a live processor.
struct StepGridTest : ::testing::Test
{
    void SetUp() override
    {
        clip().recording = false;
        // A grid value of 0 means free placement; tests that need snapping set 0.0625, a sixteenth
        // of the bar or a quarter beat.
        clip().grid = 0.0f;

        ASSERT_TRUE (runOnMessageThread ([this]
        {
            // The selection belongs to no single grid, so notes selected by an earlier test would
            // otherwise count in this one.
            StepSeqViewer::clearSelection();
            showBuildPageGrid (stage);
        }));
    }

    void TearDown() override
    {
        // The shared selection is not a member of the fixture, so it would keep this test's notes
        // after the clip is gone.
        runOnMessageThread ([] { StepSeqViewer::clearSelection(); });
    }

    MidiClip& clip() { return stage.kettle.proc->beatClip; }
    StepSeqViewer& grid() { return *stage.view; }
    testing_support::ShownView& shown() { return *stage.shown; }

    // Index 0 is note 64, the lowest row on screen, and the index is not checked: only notes 64 to
    // 69 are valid.
    StepSeqRow& row (int note) { return *grid().rows[note - 64]; }

    // Adds a note and shows its box at once; message thread.
    NotePtr add (int note, float start, float length, float velocity = 1.0f)
    {
        auto* sequence = clip().getRow (note);
        sequence->addNote (start, length, velocity);
        auto notes = sequence->getNotes();
        NotePtr added;

        // Finds the new note by its exact start, not by its place in the list. If several notes
        // share that start, the last one wins; if none has it, the result is null.
        for (auto& n : notes)
            if (n->start.load() == start)
                added = n;

        // One tick by hand gives the note its box, so callers can use boxOf() straight away.
        grid().timerCallback();
        return added;
    }

    // Searches every row because a drag can take a note out of the row it was added to. The result
    // is null for a note without a box, and it is best asked for again after each update, since a
    // box goes when its note leaves the row.
    StepBox* boxOf (const NotePtr& note)
    {
        for (auto* r : grid().rows)
            for (auto* box : r->boxes)
                if (box->event == note)
                    return box;

        return nullptr;
    }

    // Moves the display's pointer and the window's mouse to a point of c:
    // views ask the display where the pointer is.
    void hover (juce::Point<int> p, juce::Component& c)
    {
        juce::Desktop::setMousePosition (c.localPointToGlobal (p));
        shown().mouseMove (p, &c);
    }

    // Puts the pointer at x within the note's box and lets the box pick its cursor.
    void pointAt (const NotePtr& note, int x)
    {
        auto* box = boxOf (note);
        ASSERT_NE (box, nullptr);
        hover ({ x, box->getHeight() / 2 }, *box);
        box->updateCursor();
    }

    // A press at x in the note's box, a drag by (dx, dy) in one-pixel steps, a release.
    // Ctrl keeps the other selected notes in the drag.
    void dragNote (const NotePtr& note, int x, int dx, int dy = 0, bool withCtrl = false)
    {
        // The cursor must be right before the press, because the press takes the drag mode from
        // it: x near the left or right edge resizes, x in the middle moves.
        pointAt (note, x);
        auto* box = boxOf (note);
        // In the grid's coordinates: the box follows its note while dragged.
        const auto from = grid().getLocalPoint (box, juce::Point<int> (x, box->getHeight() / 2));
        const auto keys = juce::ModifierKeys::currentModifiers;

        if (withCtrl)
            juce::ModifierKeys::currentModifiers = keys.withFlags (juce::ModifierKeys::ctrlModifier);

        shown().mouseDown (from, &grid());
        // Ctrl matters to the press alone, where the selection is decided; the drag and the
        // release run without it.
        juce::ModifierKeys::currentModifiers = keys;
        // The longer distance sets the number of steps and the shorter one is spread over them: dx
        // = 10, dy = 4 makes ten steps with dy at 0, 0, 1, 1, 2 and so on up to 4. The minimum of
        // 1 avoids a division by zero when neither moves.
        const int steps = juce::jmax (std::abs (dx), std::abs (dy), 1);

        for (int i = 1; i <= steps; ++i)
            shown().mouseDrag (from + juce::Point<int> (dx * i / steps, dy * i / steps), &grid());

        shown().mouseUp (from + juce::Point<int> (dx, dy), &grid());
    }

    // The grid's own double-click rule, with the second press at `down` and its release at `up` (row coordinates).
    void doubleClickRow (int note, juce::Point<float> down, juce::Point<float> up)
    {
        auto& r = row (note);
        hover (up.toInt(), r);
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        // The event's position is the release and its mouse-down position is the second press, so
        // the grid can measure the travel between them. The 2 is the click count, and the row is
        // named as the component that was hit.
        const juce::MouseEvent e (source, up, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &r, &r, now, down, now, 2, false);
        grid().mouseDoubleClick (e);
    }

    // A press with a modifier key held as the display would report it.
    void clickWith (juce::ModifierKeys::Flags key, juce::Point<int> p, juce::Component* c)
    {
        const auto keys = juce::ModifierKeys::currentModifiers;
        // The key is set in the global state as well as in the press event, so it is found
        // whichever of the two is asked. Unlike in dragNote(), it stays down through the release.
        juce::ModifierKeys::currentModifiers = keys.withFlags (key);
        shown().mouseDown (p, c, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | key));
        shown().mouseUp (p, c);
        juce::ModifierKeys::currentModifiers = keys;
    }

    testing_support::SamplerViewStage<StepSeqViewer> stage;
};

// Paints the component into an image on each call, so the pixel reflects the state at that moment
// without waiting for a screen repaint.
juce::Colour pixelAt (juce::Component& c, int x, int y)
{
    return c.createComponentSnapshot (c.getLocalBounds()).getPixelAt (x, y);
}
} // namespace

//==============================================================================
TEST_F (StepGridTest, LaysOutSixRowsAndTheLaneWithOrWithoutTheKeyboard)
{
    // The hidden snap button still switches the clip's snapping.
    ASSERT_TRUE (runOnMessageThread ([this] { grid().snapButton.triggerClick(); }));
    // triggerClick() delivers the click as a later message, so the test has to leave the message
    // thread and wait for the value instead of reading it in the same call.
    EXPECT_TRUE (waitFor ([this] { return clip().grid.load() == 0.0625f; }));
    ASSERT_TRUE (runOnMessageThread ([this] { grid().snapButton.triggerClick(); }));
    EXPECT_TRUE (waitFor ([this] { return clip().grid.load() == 0.0f; }));

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        ASSERT_EQ (grid().rows.size(), 6);
        EXPECT_EQ (StepSeqViewer::firstNote, 64.0f);
        EXPECT_EQ (StepSeqViewer::endNote, 70.0f);
        // The highest note is at the top. Row 64 lies 144 px down after five steps, which is 28.8
        // px a step, so row positions are not multiples of the 28 px height.
        EXPECT_EQ (row (64).getBounds(), juce::Rectangle<int> (0, 144, 640, 28));
        EXPECT_EQ (row (69).getBounds(), juce::Rectangle<int> (0, 0, 640, 28));
        // The lane takes what is left below the rows down to the bottom edge: 177 + 46 = 223.
        EXPECT_EQ (grid().velocityRow.getBounds(), juce::Rectangle<int> (0, 177, 640, 46));
        EXPECT_FALSE (grid().snapButton.isVisible());
        EXPECT_FALSE (grid().keyboard.isVisible());

        for (int note = 64; note < 70; ++note)
        {
            EXPECT_EQ (row (note).getName(), "noteRow");
            EXPECT_EQ (clip().getRow (note)->note.load(), note);
        }

        // Black keys' rows are darker, in the rendered image.
        auto brightness = [this] (int note)
        {
            return pixelAt (grid(), 2, row (note).getY() + 14).getBrightness();
        };

        for (int dark : { 66, 68 })
            for (int light : { 64, 65, 67, 69 })
                EXPECT_LT (brightness (dark), brightness (light)) << dark << " vs " << light;

        grid().showKeyboard = true;
        grid().setSize (640, 273);
        grid().resized();

        EXPECT_TRUE (grid().keyboard.isVisible());
        EXPECT_EQ (grid().keyboard.getBounds(), juce::Rectangle<int> (0, 0, 100, 273));
        // The lane keeps the full width and starts at x = 0 even with the keyboard on; only the
        // rows give way to it. Its bottom is again the grid's, 215 + 58 = 273.
        EXPECT_EQ (grid().velocityRow.getBounds(), juce::Rectangle<int> (0, 215, 640, 58));
        EXPECT_EQ (grid().keyboard.getLowestVisibleKey(), 64);

        for (auto* r : grid().rows)
        {
            EXPECT_EQ (r->getX(), 100);
            // 640 px less the keyboard's 100.
            EXPECT_EQ (r->getWidth(), 540);
        }
    }));
}

TEST_F (StepGridTest, DoubleClickOnARowAddsAQuarterBeatNoteWhereItLands)
{
    // Positions are pixels in a row of 640 px for four beats, so the start is the release x
    // divided by 160: 240 gives 1.5. The start comes from the release, not the press, as the case
    // from 300 to 270 shows. Travel is judged by direction: 21 px to the right is refused while 30
    // px to the left is accepted.
    const struct
    {
        float snap, downX, upX;
        bool onBox, added;
        float start;
    } cases[] = {
        { 0.0625f, 0.0f, 0.0f, false, true, 0.0f },         // the very left, snapping
        { 0.0f, 240.0f, 240.0f, false, true, 1.5f },        // 37.5 % of the row
        { 0.0f, 100.0f, 121.0f, false, false, 0.0f },       // travelled 21 px to the right
        { 0.0f, 300.0f, 270.0f, false, true, 270.0f / 160 }, // travelled 30 px to the left
        { 0.0f, 500.0f, 500.0f, true, false, 0.0f },        // on an existing box
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            clip().clearRange (-100.0f, 100.0f);
            // Removes the boxes of the previous case, which would otherwise still lie on the row.
            grid().timerCallback();
            clip().grid = c.snap;
            NotePtr existing;

            if (c.onBox)
                existing = add (65, 3.0f, 0.5f);

            if (c.onBox)
            {
                // Through the box the event names the box, not the row.
                auto* box = boxOf (existing);
                ASSERT_NE (box, nullptr);
                const auto now = juce::Time::getCurrentTime();
                hover ({ 10, 10 }, *box);
                const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {},
                                          0.0f, 0.0f, 0.0f, 0.0f, 0.0f, box, box, now, { 10.0f, 10.0f }, now, 2, false);
                grid().mouseDoubleClick (e);
            }
            else
            {
                doubleClickRow (65, { c.downX, 14.0f }, { c.upX, 14.0f });
            }

            const auto notes = clip().getRow (65)->getNotes();
            // The note placed beforehand must survive in the case on a box, so that case expects
            // one note although nothing is added.
            const int expected = (c.onBox ? 1 : 0) + (c.added ? 1 : 0);
            ASSERT_EQ (notes.size(), expected) << c.downX << " -> " << c.upX;

            if (c.added)
            {
                const auto& n = notes.getLast();
                EXPECT_NEAR (n->start.load(), c.start, 1.0e-5f);
                EXPECT_NEAR (n->end.load() - n->start.load(), 0.25f, 1.0e-5f);
                // 16383 is the top of the 14-bit range, so a note added by double click has full
                // velocity.
                EXPECT_EQ (n->getVelocity14Bit(), 16383);
                EXPECT_EQ (n->getNoteNumber(), 65);
            }
        }));
    }
}

TEST_F (StepGridTest, DragsMoveAndResizeFromTheirOriginsWithinTheirLimits)
{
    // One beat is 160 px, so a one-beat box is 160 px wide and a press at 158 or 2 takes an edge,
    // while 80 moves the note. Dragging the right edge by -158 px would leave 0.0125 beat, and the
    // length stops at 0.25 with snapping or 0.125 without. A move of -64 px is -0.4 beat, cut to
    // -0.25; -32 px is -0.2 beat, cut to 0.
    const struct
    {
        const char* what;
        float snap, start, length;
        int pressX, dx;
        float expectedStart, expectedEnd;
    } cases[] = {
        // The right edge toward the start stops at the shortest length.
        { "right edge, snapping", 0.0625f, 0.0f, 1.0f, 158, -158, 0.0f, 0.25f },
        { "right edge, free", 0.0f, 0.0f, 1.0f, 158, -158, 0.0f, 0.125f },
        { "left edge, snapping", 0.0625f, 0.0f, 1.0f, 2, 158, 0.75f, 1.0f },
        // Moves truncate toward zero: -0.05 bar to 0, -0.1 bar to -0.25 beat.
        { "move to -0.05 bar", 0.0625f, 0.0f, 1.0f, 80, -32, 0.0f, 1.0f },
        { "move to -0.1 bar", 0.0625f, 0.0f, 1.0f, 80, -64, -0.25f, 0.75f },
        // Past the bar: the note stays in the clip.
        { "move past the bar", 0.0f, 3.5f, 0.25f, 20, 160, 4.5f, 4.75f },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            clip().clearRange (-100.0f, 100.0f);
            grid().timerCallback();
            clip().grid = c.snap;
            const auto note = add (66, c.start, c.length);
            ASSERT_NE (note, nullptr);

            // The drag arrives in one-pixel steps of 1/160 beat. With snapping, each step alone
            // would be cut to nothing, so the result depends on measuring the whole distance from
            // where the note was at the press.
            dragNote (note, c.pressX, c.dx);

            EXPECT_NEAR (note->start.load(), c.expectedStart, 1.0e-5f) << c.what;
            EXPECT_NEAR (note->end.load(), c.expectedEnd, 1.0e-5f) << c.what;
            // The drag must change this very note and leave it in its row, not replace it with a
            // copy.
            EXPECT_TRUE (clip().getRow (66)->containsNote (note.get())) << c.what;
        }));
    }

    // The note past the bar plays on but gets no box once the rows are built again.
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        // The last case left its note at 4.5 to 4.75, with both edges beyond the four beats of the
        // bar. It stays in the clip and only its box goes.
        grid().rebuildRows();
        EXPECT_EQ (clip().getRow (66)->getNumNotes(), 1);
        EXPECT_TRUE (row (66).boxes.isEmpty());
    }));
}

TEST_F (StepGridTest, VelocityDragOverNineTenthsOfTheLaneCoversTheWholeRange)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto note = add (64, 1.0f, 1.0f, 0.0f);
        auto& lane = grid().velocityRow;
        // The press has to land on the mark of a note with zero velocity, near the bottom of the
        // lane: 46 px x 0.95 gives y = 43. Across, it lies 20 px after the note's start at beat 1,
        // which is a quarter of the width.
        const int markY = (int) (lane.getHeight() * 0.95f);
        const juce::Point<int> from (lane.getWidth() / 4 + 20, markY);

        shown().mouseDown (from, &lane);
        EXPECT_TRUE (StepSeqViewer::isSelected (note.get()));

        // Nine tenths of 46 px is 41.4, rounded up to 42 so that the drag surely reaches the top
        // value.
        const int up = (int) std::ceil (lane.getHeight() * 0.9f);

        for (int dy = 1; dy <= up; ++dy)
            shown().mouseDrag (from - juce::Point<int> (0, dy), &lane);

        EXPECT_EQ (note->getVelocity14Bit(), 16383);
        // Twenty pixels more leave the lane altogether, and the value holds at its limit.
        shown().mouseDrag (from - juce::Point<int> (0, up + 20), &lane);
        EXPECT_EQ (note->getVelocity14Bit(), 16383);

        // Back to where it began: the origin again.
        shown().mouseDrag (from, &lane);
        // The overshoot leaves no trace: the value follows the distance from the press, so
        // returning to that point gives exactly the starting velocity.
        EXPECT_EQ (note->getVelocity14Bit(), 0);
        shown().mouseUp (from, &lane);
    }));
}

TEST_F (StepGridTest, RowMovesTakeEachNoteIntoTheRowAboveItsOwnAndStopAtTheTopRow)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        // The two target rows get different colours, so the checks below can tell that each note
        // takes the colour of the row it enters.
        clip().getRow (65)->colour = 0xff112233u;
        clip().getRow (67)->colour = 0xff445566u;
        const auto a = add (64, 0.0f, 1.0f);
        const auto b = add (66, 2.0f, 1.0f);

        shown().click ({ 20, 14 }, boxOf (a));
        clickWith (juce::ModifierKeys::ctrlModifier, { 20, 14 }, boxOf (b));
        ASSERT_TRUE (StepSeqViewer::isSelected (a.get()) && StepSeqViewer::isSelected (b.get()));

        // The press at 80 is the middle of a 160 px box, which makes this a move, and one row
        // height upwards is one row. Ctrl keeps the first note selected, so both move.
        dragNote (b, 80, 0, -row (64).getHeight(), true);

        EXPECT_EQ (a->getNoteNumber(), 65);
        EXPECT_EQ (b->getNoteNumber(), 67);
        EXPECT_EQ (a->colour.load(), 0xff112233u);
        EXPECT_EQ (b->colour.load(), 0xff445566u);
        EXPECT_TRUE (clip().getRow (65)->containsNote (a.get()));
        EXPECT_TRUE (clip().getRow (67)->containsNote (b.get()));
        // A note belongs to one row at a time; left in the old row as well, it would be in the
        // clip twice.
        EXPECT_FALSE (clip().getRow (64)->containsNote (a.get()));
        EXPECT_FALSE (clip().getRow (66)->containsNote (b.get()));
        EXPECT_NE (boxOf (a), nullptr);
        EXPECT_EQ (boxOf (a)->getParentComponent(), &row (65));

        // Four rows up from 65 and 67: the step stops where 67 reaches row 69.
        dragNote (b, 80, 0, -4 * row (64).getHeight(), true);
        // Both notes take the same shortened step of two rows, so the distance between them is
        // kept.
        EXPECT_EQ (a->getNoteNumber(), 67);
        EXPECT_EQ (b->getNoteNumber(), 69);
        // A drag beyond the top leaves the clip with its six rows and adds none above them.
        EXPECT_EQ (clip().getNumRows(), 6);
        EXPECT_TRUE (clip().getRow (69)->containsNote (b.get()));
    }));
}

TEST_F (StepGridTest, TheBoxCursorChoosesTheDragModeAtMouseDown)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto note = add (67, 0.0f, 0.25f); // 40 px wide
        ASSERT_EQ (boxOf (note)->getWidth(), 40);

        // The cases sit on both sides of each limit: up to x = 4 is the left edge, from 40 - 4 =
        // 36 on is the right edge, and between them the box moves.
        const struct
        {
            int x;
            juce::MouseCursor::StandardCursorType cursor;
        } cases[] = { { 4, juce::MouseCursor::LeftEdgeResizeCursor },
                      { 5, juce::MouseCursor::DraggingHandCursor },
                      { 35, juce::MouseCursor::DraggingHandCursor },
                      { 36, juce::MouseCursor::RightEdgeResizeCursor } };

        for (const auto& c : cases)
        {
            pointAt (note, c.x);

            EXPECT_TRUE (boxOf (note)->getMouseCursor() == c.cursor) << c.x;

            shown().mouseDown ({ c.x, 10 }, boxOf (note));
            // The press copies the box's cursor into the shared one. The mode then stays fixed for
            // the drag, even when the pointer leaves the zone where it began.
            EXPECT_TRUE (stepGridDragCursor == c.cursor) << c.x;
            shown().mouseUp ({ c.x, 10 }, boxOf (note));
        }

        // A press on a row's empty part starts no drag.
        shown().mouseDown ({ 400, 10 }, &row (67));
        // The press resets the shared cursor, so a mode left over from the last box cannot move a
        // note in the drag that follows.
        EXPECT_TRUE (stepGridDragCursor == juce::MouseCursor::NormalCursor);
        shown().mouseDrag ({ 300, 10 }, &row (67));
        shown().mouseUp ({ 300, 10 }, &row (67));
        EXPECT_EQ (note->start.load(), 0.0f);
    }));

    // The box's own paint posts the cursor update; a repaint picks it up.
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto* box = row (67).boxes.getFirst();
        // Sets a wrong cursor on purpose. Only the update posted by the paint can then bring up
        // the right-edge cursor, as x = 38 lies in the last 4 px of the box.
        box->setMouseCursor (juce::MouseCursor::NormalCursor);
        hover ({ 38, 10 }, *box);
        box->repaint();
    }));
    // Polls from outside the message thread, which leaves that thread free between the checks to
    // paint and to run the posted update.
    EXPECT_TRUE (waitFor ([this]
    {
        bool right = false;
        runOnMessageThread ([&] { right = row (67).boxes.getFirst()->getMouseCursor() == juce::MouseCursor::RightEdgeResizeCursor; });
        return right;
    }));
}

TEST_F (StepGridTest, SelectionFollowsClicksAndDeleteRemovesOnlyWithoutModifiers)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto a = add (64, 0.0f, 0.5f);
        const auto b = add (65, 1.0f, 0.5f);
        const auto c = add (66, 2.0f, 0.5f);

        shown().click ({ 20, 10 }, boxOf (a));
        clickWith (juce::ModifierKeys::ctrlModifier, { 20, 10 }, boxOf (b));
        clickWith (juce::ModifierKeys::shiftModifier, { 20, 10 }, boxOf (c));
        // Ctrl and Shift both add to the selection.
        EXPECT_EQ (selectedStepNotes.size(), 3);

        // Ctrl on a selected note keeps it; a plain click leaves it alone selected.
        clickWith (juce::ModifierKeys::ctrlModifier, { 20, 10 }, boxOf (b));
        EXPECT_EQ (selectedStepNotes.size(), 3);
        shown().click ({ 20, 10 }, boxOf (b));
        EXPECT_EQ (selectedStepNotes.size(), 1);
        EXPECT_TRUE (StepSeqViewer::isSelected (b.get()));

        // A release on an empty row clears the selection; releasing a box keeps it.
        shown().click ({ 600, 10 }, &row (68));
        EXPECT_EQ (selectedStepNotes.size(), 0);

        shown().click ({ 20, 10 }, boxOf (a));
        clickWith (juce::ModifierKeys::ctrlModifier, { 20, 10 }, boxOf (c));

        // Shift+Delete deletes nothing, yet the key goes no further.
        EXPECT_TRUE (grid().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0), &grid()));
        EXPECT_EQ (selectedStepNotes.size(), 2);
        // A key the grid has no use for is reported as handled too, so it does not travel on to
        // the parent components.
        EXPECT_TRUE (grid().keyPressed (juce::KeyPress ('a'), &grid()));

        EXPECT_TRUE (grid().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &grid()));
        EXPECT_EQ (selectedStepNotes.size(), 0);
        // The pointers held by the test keep the removed notes alive, so asking the rows about
        // them is still valid.
        EXPECT_FALSE (clip().getRow (64)->containsNote (a.get()));
        EXPECT_FALSE (clip().getRow (66)->containsNote (c.get()));
        EXPECT_TRUE (clip().getRow (65)->containsNote (b.get()));
        // The boxes go within the key press itself; no timer tick is given here.
        EXPECT_EQ (boxOf (a), nullptr);
        EXPECT_EQ (boxOf (c), nullptr);
        EXPECT_NE (boxOf (b), nullptr);

        // Backspace does the same.
        shown().click ({ 20, 10 }, boxOf (b));
        EXPECT_TRUE (grid().keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey), &grid()));
        EXPECT_EQ (clip().getRow (65)->getNumNotes(), 0);
    }));
}

TEST_F (StepGridTest, TwoGridsOnTwoProcessorsShareOneSelection)
{
    testing_support::RunningKettlerun other;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // This grid is never put in a window; selecting through it needs none.
        StepSeqViewer second (other.proc->keyboardState, other.proc->beatClip);
        second.setSize (640, 223);
        other.proc->beatClip.getRow (64)->addNote (0.0f, 1.0f, 1.0f);
        const auto theirs = other.proc->beatClip.getRow (64)->getNotes()[0];
        const auto ours = add (64, 2.0f, 1.0f);

        // Without modifiers a note replaces the selection, and with Ctrl it joins it, which the
        // second call below relies on.
        second.selectNote (theirs, {});
        EXPECT_TRUE (StepSeqViewer::isSelected (theirs.get()));

        shown().click ({ 20, 10 }, boxOf (ours));
        EXPECT_TRUE (StepSeqViewer::isSelected (ours.get()));
        EXPECT_FALSE (StepSeqViewer::isSelected (theirs.get()));

        // Delete in our grid never removes a note of the other clip, but it leaves the selection.
        second.selectNote (theirs, juce::ModifierKeys::ctrlModifier);
        grid().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &grid());
        // Delete is limited to notes of the grid's own clip, although the selection can hold notes
        // of several clips at once.
        EXPECT_EQ (other.proc->beatClip.getRow (64)->getNumNotes(), 1);
        EXPECT_FALSE (StepSeqViewer::isSelected (theirs.get()));
    }));
}

TEST_F (StepGridTest, DragsTouchOnlyNotesWithAnOriginInThisGrid)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto a = add (64, 0.0f, 1.0f);
        const auto b = add (65, 2.0f, 1.0f);
        shown().click ({ 20, 10 }, boxOf (a));

        // Selected from elsewhere after this grid took its origins.
        selectedStepNotes.add (b.get());

        dragNote (a, 80, 160);
        // 160 px is one beat, so the first note goes from 0 to 1 and the other one keeps its start
        // of 2.
        EXPECT_NEAR (a->start.load(), 1.0f, 1.0e-5f);
        EXPECT_NEAR (b->start.load(), 2.0f, 1.0e-5f);
    }));
}

TEST_F (StepGridTest, PlayCursorFollowsThePlayHeadAndTurnsRedWhileRecording)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto& head = stage.kettle.proc->sharedData->playHead;
        auto position = head.getStoredPosition();
        position.setPpqPosition (2.0);
        position.setBpm (120.0);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        head.setPosition (position);
        // The bar runs from x = 4 to the right edge. Beat 2 of 4 is half of it, and 4 + 636 / 2 =
        // 322.
        EXPECT_FLOAT_EQ (grid().getPlayCursorX(), 322.0f);

        position.setBpm (0.0);
        head.setPosition (position);
        // With no tempo the cursor rests at the start of the bar, whatever the stored position
        // says.
        EXPECT_FLOAT_EQ (grid().getPlayCursorX(), 4.0f);

        // 3/4 at ppq 4.5: a half bar in.
        position.setBpm (120.0);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
        position.setPpqPosition (4.5);
        head.setPosition (position);
        // A 3/4 bar is three quarter notes long, so 4.5 is 1.5 into the second bar, half of it,
        // and the cursor is at the same x as before.
        EXPECT_FLOAT_EQ (grid().getPlayCursorX(), 322.0f);

        EXPECT_EQ (grid().getPlayCursorColour(), grid().findColour (StyleSheet::accentColorId));
        clip().recording = true;
        EXPECT_EQ (grid().getPlayCursorColour(), juce::Colour (0xffff0000));

        // The line is drawn where it is computed.
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setPpqPosition (2.0);
        head.setPosition (position);
        const auto at = pixelAt (grid(), 322, 100);
        // Recording is still on, so the line is red. The limits are loose because its edge may
        // blend with the background.
        EXPECT_GT (at.getRed(), 200);
        EXPECT_LT (at.getGreen(), 80);
    }));
}

//==============================================================================
TEST (StepGridEndToEnd, AnAddedNotePlaysInEveryBarUntilDeleted)
{
    testing_support::SamplerViewStage<StepSeqViewer> stage;
    auto& proc = *stage.kettle.proc;
    proc.beatClip.recording = false;
    proc.beatClip.grid = 0.0f;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        showBuildPageGrid (stage);

        // Index 1 is note 65, and x = 160 of 640 is beat 1, the two values the timing checks below
        // expect.
        auto* row = stage.view->rows[1];
        ASSERT_EQ (row->getWidth(), 640);
        juce::Desktop::setMousePosition (row->localPointToGlobal (juce::Point<int> (160, 14)));
        stage.shown->mouseMove ({ 160, 14 }, row);
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 160.0f, 14.0f }, {},
                                  0.0f, 0.0f, 0.0f, 0.0f, 0.0f, row, row, now, { 160.0f, 14.0f }, now, 2, false);
        stage.view->mouseDoubleClick (e);
    }));

    const int L = stage.kettle.samplesPerBar();
    const int n = stage.kettle.blockSize;

    // Runs blocks for the given number of bars and returns where note 65 starts, in samples from
    // the beginning of this call. Each call counts from zero again, while the processor carries on
    // from where it was.
    auto runBars = [&] (int bars)
    {
        std::vector<juce::int64> ons;
        juce::int64 t = 0;

        // The extra four blocks make up for the rounded-down division and for notes that come out
        // about a block late.
        for (int b = 0; b < bars * L / n + 4; ++b)
        {
            juce::AudioBuffer<float> audio (2, n);
            audio.clear();
            juce::MidiBuffer midi;
            stage.kettle.run (audio, midi);

            for (const auto m : midi)
                if (m.getMessage().isNoteOn() && m.getMessage().getNoteNumber() == 65)
                    ons.push_back (t + m.samplePosition);

            t += n;
        }

        return ons;
    };

    // Sample positions count from zero, so they match the bars only if the transport also starts
    // at zero.
    ASSERT_EQ (stage.kettle.head.ppq, 0.0);
    const auto ons = runBars (3);
    ASSERT_GE (ons.size(), 2u);

    for (size_t i = 1; i < ons.size(); ++i)
        EXPECT_NEAR ((double) (ons[i] - ons[i - 1]), (double) L, 1.0);

    // At beat 1.0 of each bar, about one block late.
    for (size_t i = 0; i < ons.size(); ++i)
        EXPECT_NEAR ((double) (ons[i] - (juce::int64) i * L), L / 4.0 + n, n);

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        const auto note = proc.beatClip.getRow (65)->getNotes()[0];
        stage.view->selectNote (note, {});
        stage.view->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), stage.view.get());
    }));

    // Two further bars without a single start show that deleting the note in the grid also
    // silences it in playback.
    EXPECT_TRUE (runBars (2).empty());
}

TEST (StepGridEndToEnd, ARecognisedHitShowsAsABoxWithinOneTick)
{
    testing_support::AnalysisRig rig;
    rig.prepare();
    rig.setUpPattern();
    auto& proc = *rig.proc;
    // The analysis has to be allowed to write into the clip here, while the other tests turn
    // recording off to keep the clip to themselves.
    ASSERT_TRUE (proc.beatClip.recording.load()); // "recMidi" on

    std::unique_ptr<StepSeqViewer> grid;
    std::unique_ptr<testing_support::ShownView> shown;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        testing_support::installStyleSheet();
        grid = std::make_unique<StepSeqViewer> (proc.keyboardState, proc.beatClip);
        grid->showKeyboard = false;
        grid->setSize (640, 223);
        grid->resized();
        shown = std::make_unique<testing_support::ShownView> (*grid, juce::Rectangle<int> (40, 40, 640, 223));
    }));

    auto countNotes = [&]
    {
        int count = 0;

        for (int note = 64; note < 70; ++note)
            count += proc.beatClip.getRow (note)->getNumNotes();

        return count;
    };

    // The synthetic beat, block by block, until the analysis writes its first hit.
    for (int b = 0; b < 3 * rig.barLength() / testing_support::AnalysisRig::blockSize && countNotes() == 0; ++b)
        rig.play (rig.pattern(), testing_support::AnalysisRig::blockSize);

    // The loop gives up after about three bars of audio, so a beat that is never recognised fails
    // here instead of running on.
    ASSERT_GT (countNotes(), 0);

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        grid->timerCallback(); // one tick of the grid's timer, given by hand
        int boxes = 0;

        for (auto* row : grid->rows)
            boxes += row->boxes.size();

        EXPECT_GE (boxes, 1);
        // The window goes before the grid because it was built on a reference to it, and both go
        // on the message thread.
        shown.reset();
        grid.reset();
    }));
}

TEST_F (StepGridTest, TakesThePadsDragsAndAnyFilesButADropChangesNothing)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto note = add (64, 1.0f, 0.5f);
        juce::Component source;

        // The match is exact and minds the case, so "Sample" is taken and "sample" is not; a
        // description that is a number is refused.
        const struct
        {
            juce::var description;
            bool interested;
        } cases[] = { { "Sample", true }, { "drum", true }, { "File Tree", true }, { "sample", false }, { 42, false } };

        for (const auto& c : cases)
        {
            const juce::DragAndDropTarget::SourceDetails details (c.description, &source, {});
            EXPECT_EQ (grid().isInterestedInDragSource (details), c.interested) << c.description.toString();
            // The drop is delivered in the refused cases as well, so the check on the rows below
            // covers both kinds.
            grid().itemDropped (details);
        }

        EXPECT_TRUE (grid().isInterestedInFileDrag ({ "/tmp/a.wav" }));
        grid().filesDropped ({ "/tmp/a.wav" }, 10, 10);

        for (int n = 64; n < 70; ++n)
            EXPECT_EQ (clip().getRow (n)->getNumNotes(), n == 64 ? 1 : 0);

        EXPECT_EQ (note->start.load(), 1.0f);
    }));
}

TEST (StepGridLifetime, TheLastGridToGoLetsGoOfTheDragCursor)
{
    testing_support::RunningKettlerun kettle;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto first = std::make_unique<StepSeqViewer> (kettle.proc->keyboardState, kettle.proc->beatClip);
        auto second = std::make_unique<StepSeqViewer> (kettle.proc->keyboardState, kettle.proc->beatClip);
        // Stands in for a drag in progress; the cursor is shared, so it belongs to neither grid.
        stepGridDragCursor = juce::MouseCursor (juce::MouseCursor::DraggingHandCursor);

        first.reset();
        // While another grid lives, the shared cursor must survive, or closing one editor would
        // end a drag in the other.
        EXPECT_TRUE (stepGridDragCursor == juce::MouseCursor::DraggingHandCursor);

        second.reset();
        EXPECT_TRUE (stepGridDragCursor == juce::MouseCursor::NormalCursor);
    }));
}
