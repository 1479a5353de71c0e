// The step grid: the editor of the main processor's one-bar beat clip, edited
// in place. One row per clip row (lowest note at the bottom), the velocity
// lane under them, a play cursor and an optional keyboard at the left.
// Double click adds a note, drags move or resize the selected notes or change
// their row or velocity, Delete removes them. Notes the analysis thread writes
// show at the next 50 ms tick. Message thread only.
//
// The selection and the drag cursor are shared by every grid of the process
// (selectedStepNotes and stepGridDragCursor).
#pragma once

#include "engine/MidiClip.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_MidiKeyboardComponent.h"
#include "ui/sampler/StepSeqRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class MySharedData;

class StepSeqViewer : public ColorShiftingComponent,
                      public juce::Timer,
                      public juce::DragAndDropTarget,
                      public juce::FileDragAndDropTarget,
                      public juce::ChangeListener,
                      public juce::Button::Listener,
                      public juce::KeyListener
{
public:
    StepSeqViewer (juce::MidiKeyboardState& keyboardState, MidiClip& clip);
    ~StepSeqViewer() override;

    // Deletes the rows and builds them again from the clip, numbering each clip row.
    void rebuildRows();
    void changeListenerCallback (juce::ChangeBroadcaster*) override { rebuildRows(); }

    // Replaces the selection unless ctrl or shift is held, then adds the note.
    void selectNote (BeatSequence::NoteEvent::Ptr note,
                     juce::ModifierKeys mods = juce::ModifierKeys::currentModifiers);
    static bool isSelected (const BeatSequence::NoteEvent* note);
    static void clearSelection();

    // The grid's own and (through a deep listener) its children's events.
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override {}

    // Consumes every key while the grid or a child has the focus.
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    using juce::Component::keyPressed;

    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;

    // The cursor's bar phase 0..1 from the process-wide play head.
    double getPlayPhase() const;
    // The cursor's x and colour as painted.
    float getPlayCursorX() const;
    juce::Colour getPlayCursorColour() const;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override { repaint(); }
    void itemDragExit (const SourceDetails&) override { repaint(); }
    void itemDropped (const SourceDetails&) override { repaint(); }
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override { repaint(); }
    void fileDragExit (const juce::StringArray&) override { repaint(); }
    void filesDropped (const juce::StringArray&, int, int) override { repaint(); }

    void buttonClicked (juce::Button*) override {}

    // Class-wide, as every grid of the process sees them.
    static float firstNote, endNote;
    static float lastDragX;
    static int lastDragRows;

    std::shared_ptr<MySharedData> sharedData;
    MidiClip* const clip;
    juce::DrawableButton snapButton { "snap to grid", juce::DrawableButton::ImageFitted };
    juce::OwnedArray<StepSeqRow> rows;
    TH_MidiKeyboardComponent keyboard;
    bool showKeyboard = true;
    bool showVelocityLane = true;

    // A selected note with its values when the selection last changed; drags
    // compute from these, and touch only notes that have one here.
    struct DragOrigin
    {
        BeatSequence::NoteEvent::Ptr note;
        float start, end;
        int noteNumber, velocity;
        juce::uint32 colour;
    };
    std::vector<DragOrigin> dragOrigins;

    VelocityRow velocityRow;

private:
    // Passes the children's mouse events on; the grid's own reach it directly.
    struct ChildMouseForwarder : juce::MouseListener
    {
        explicit ChildMouseForwarder (StepSeqViewer& g) : grid (g) {}
        bool fromChild (const juce::MouseEvent& e) const { return e.eventComponent != &grid; }
        void mouseDown (const juce::MouseEvent& e) override { if (fromChild (e)) grid.mouseDown (e); }
        void mouseDrag (const juce::MouseEvent& e) override { if (fromChild (e)) grid.mouseDrag (e); }
        void mouseUp (const juce::MouseEvent& e) override { if (fromChild (e)) grid.mouseUp (e); }
        void mouseDoubleClick (const juce::MouseEvent& e) override { if (fromChild (e)) grid.mouseDoubleClick (e); }
        StepSeqViewer& grid;
    };

    float getRowsLeft() const;
    int rowIndexOf (const juce::Component* c) const;
    void updateRows();
    bool dragTime (const juce::MouseEvent&, juce::MouseCursor::StandardCursorType mode);
    bool dragRows (const juce::MouseEvent&);
    void deleteSelected();

    ChildMouseForwarder childMouse { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepSeqViewer)
};
