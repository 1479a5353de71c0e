// The step grid's children: one row per clip row with a box per note, and the
// velocity lane under the rows. They draw, lay themselves out and show the
// cursor that tells the grid which drag a press starts; every edit is the
// grid's (StepSeqViewer listens to all their mouse events). Message thread only.
//
// Rows are read through BeatSequence::getNotes(): the row lock is held only
// while the list is copied, never while walking or drawing it.
#pragma once

#include "engine/MidiClip.h"
#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class StepBox : public ColorShiftingComponent
{
public:
    explicit StepBox (BeatSequence::NoteEvent::Ptr note);

    // From the note: x and width from its start and end in the row, full row height.
    void resized() override;
    void parentSizeChanged() override { resized(); }
    void paint (juce::Graphics&) override;

    // Left edge, right edge or moving hand by where the pointer is; nothing while it is elsewhere.
    void updateCursor();

    // Some pointer holds it down right now.
    bool isBeingPressed() const;

    // The colour the box fills with, from the note, the selection, hover and press.
    juce::Colour getFillColour() const;

    static constexpr int edgeWidth = 5; // pointer within this of an edge resizes

    BeatSequence::NoteEvent::Ptr event;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepBox)
};

//==============================================================================
class StepSeqRow : public ColorShiftingComponent
{
public:
    StepSeqRow (BeatSequence* sequence, int note);

    // Brings the boxes in line with the row's notes and lays them out.
    void update();

    // Deletes the boxes showing `note` (Delete in the grid).
    void removeBoxesOf (const BeatSequence::NoteEvent* note);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override {}

    // The base colour of the row: darker for black keys.
    juce::Colour getBaseColour() const;

    BeatSequence* const sequence;
    const int note;
    juce::OwnedArray<StepBox> boxes;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepSeqRow)
};

//==============================================================================
class VelocityRow : public ColorShiftingComponent
{
public:
    explicit VelocityRow (MidiClip* clip);

    // The first note whose mark lies under the position, or null.
    static BeatSequence::NoteEvent::Ptr findNoteAt (MidiClip& clip, juce::Point<float> position,
                                                    juce::Rectangle<int> laneBounds);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;

    MidiClip* const clip;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelocityRow)
};
