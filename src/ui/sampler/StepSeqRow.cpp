/*
 * Shows one bar of notes as boxes in note rows and as marks in a velocity lane. A row's update()
 * brings its boxes in line with a copy of the sequence's notes, and each box then places itself
 * from its note's start and end, the parent's full width being four beats. Painting a box queues a
 * refresh of its cursor, which the grid reads on a press to choose between moving and resizing.
 */
#include "ui/sampler/StepSeqRow.h"

#include "ui/look/StyleSheet.h"
#include "ui/sampler/StepSeqViewer.h"

namespace
{
constexpr float stepRowBeatsPerBar = 4.0f;
// The largest 14-bit value, so dividing a velocity by it gives 0 to 1.
constexpr float stepRowMaxVelocity = 16383.0f;

juce::Colour stepRowScaledBrightness (juce::Colour c, float factor)
{
    return c.withBrightness (juce::jmin (1.0f, c.getBrightness() * factor));
}

// Both bounds are exclusive: a note from beat 0 to beat 1 counts through its end, not its start.
bool stepRowInsideBar (float position)
{
    return 0.0f < position && position < stepRowBeatsPerBar;
}
} // namespace

//==============================================================================
StepBox::StepBox (BeatSequence::NoteEvent::Ptr note)
    : event (std::move (note))
{
    setName ("StepBox");
    // Hover and press change the fill, so they must cause a repaint; that repaint also refreshes
    // the cursor.
    setRepaintsOnMouseActivity (true);
}

void StepBox::resized()
{
    if (event == nullptr)
        return;

    // Without a parent the box measures itself against the primary display; with neither, the area
    // stays empty and the box gets no size.
    juce::Rectangle<int> area;

    if (auto* parent = getParentComponent())
        area = parent->getLocalBounds();
    else if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea;

    const float pw = (float) area.getWidth();
    // In a row 400 pixels wide, a note from beat 1 to 1.5 runs from x 100 to 150.
    const float x1 = event->start.load() * pw / stepRowBeatsPerBar;
    const float x2 = event->end.load() * pw / stepRowBeatsPerBar;

    // setBounds calls resized again only when the bounds change, so this settles.
    setBounds ((int) x1, 0, (int) (x2 - x1), area.getHeight());
}

bool StepBox::isBeingPressed() const
{
    // Several touches can be down at once, so every pointer is asked.
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.getComponentUnderMouse() == this
            && (source.isDragging() || source.isTouch() || source.isPen()))
            return true;

    return false;
}

juce::Colour StepBox::getFillColour() const
{
    auto c = juce::Colour (event->colour.load());

    // Selection replaces the note's own colour, but hover, velocity and press still act on the
    // result.
    if (StepSeqViewer::isSelected (event.get()))
        c = stepRowScaledBrightness (findColour (StyleSheet::accentColorId), 0.7f);

    if (isMouseOver())
        c = stepRowScaledBrightness (c, 1.3f);

    // Velocity shows twice: saturation runs from 0.3 to 1 and the brightness factor from 0.8 to
    // 1.2, so half velocity gives 0.65 and 1.0.
    const float v = (float) event->getVelocity14Bit() / stepRowMaxVelocity;
    c = stepRowScaledBrightness (c.withSaturation (0.3f + 0.7f * v), 0.8f + 0.4f * v);

    if (isBeingPressed())
        c = c.withSaturation (juce::jmin (1.0f, c.getSaturation() * 0.33f)).withAlpha ((juce::uint8) 128);

    return c;
}

void StepBox::paint (juce::Graphics& g)
{
    if (event == nullptr || getWidth() <= 3 || getHeight() <= 3)
        return;

    g.setColour (getFillColour());
    g.fillRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 2.0f);

    // Runs after this paint; the box may be gone by then (a row update or Delete).
    juce::Component::SafePointer<StepBox> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
    {
        if (auto* box = safeThis.getComponent())
            box->updateCursor();
    });
}

void StepBox::updateCursor()
{
    if (! isMouseOver())
        return;

    // The pointer as the framework's events last placed it, not the display's.
    const auto screen = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    // A null source means the point is in screen coordinates.
    const float x = getLocalPoint (nullptr, screen).x;

    // The left edge is tested first and wins where the zones overlap: in a box 8 pixels wide, x =
    // 4 lies in both and resizes the left edge.
    if (x < (float) edgeWidth)
        setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor);
    else if (x > (float) (getWidth() - edgeWidth))
        setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor);
    else
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

//==============================================================================
StepSeqRow::StepSeqRow (BeatSequence* sequenceToShow, int noteNumber)
    : sequence (sequenceToShow), note (noteNumber)
{
}

void StepSeqRow::update()
{
    if (sequence == nullptr)
        return;

    // One copy serves both passes, so removing and adding judge the same list.
    const auto notes = sequence->getNotes();

    // Backwards, because a removal shifts the later boxes down.
    for (int i = boxes.size(); --i >= 0;)
    {
        auto* box = boxes.getUnchecked (i);

        // A held box carries the running drag's mouse events. When its note is dragged into
        // another row, the box stays here until an update finds it released.
        if (box->isBeingPressed())
            continue;

        if (! notes.contains (box->event) || box->event->getNoteNumber() != note)
            boxes.remove (i);
    }

    for (auto& n : notes)
    {
        // One end inside the bar is enough, so a note hanging over either edge still gets a box.
        if (! (stepRowInsideBar (n->start.load()) || stepRowInsideBar (n->end.load())))
            continue;

        StepBox* shown = nullptr;

        // Looks for an existing box first, or each update would add another for the same note.
        for (auto* box : boxes)
            if (box->event == n)
                shown = box;

        if (shown == nullptr)
        {
            shown = boxes.add (new StepBox (n));
            addAndMakeVisible (shown);
        }

        // Called directly, because a change in the note's times alone does not resize any
        // component.
        shown->resized();
    }
}

void StepSeqRow::removeBoxesOf (const BeatSequence::NoteEvent* noteToRemove)
{
    // Unlike update(), this also deletes a box that is being pressed.
    for (int i = boxes.size(); --i >= 0;)
        if (boxes.getUnchecked (i)->event.get() == noteToRemove)
            boxes.remove (i);
}

juce::Colour StepSeqRow::getBaseColour() const
{
    // The second modulo keeps negative numbers in range: -1 becomes 11, not -1.
    const int pitchClass = ((note % 12) + 12) % 12;
    const bool blackKey = juce::MidiMessage::isMidiNoteBlack (pitchClass);
    return stepRowScaledBrightness (findColour (StyleSheet::panelColorId), blackKey ? 0.9f : 1.1f);
}

void StepSeqRow::paint (juce::Graphics& g)
{
    const auto base = getBaseColour();
    g.fillAll (base);

    constexpr int steps = 16;
    const float cell = (float) getWidth() / (float) steps;

    for (int h = 0; h < steps; ++h)
    {
        // The first step of every beat brightest: 0.8, 0.75, 0.7, 0.65.
        const float factor = (1.0f - (float) (h % 4) * 0.25f) * 0.2f + 0.6f;
        g.setColour (stepRowScaledBrightness (base, factor));
        g.fillRect ((float) h * cell, 0.0f, cell, (float) getHeight());
    }
}

//==============================================================================
VelocityRow::VelocityRow (MidiClip* clipToShow)
    : clip (clipToShow)
{
}

// Turns the position into a fraction of the bar and a height measured from the bottom. Rows are
// searched from index 0 up, so the lowest index wins where marks overlap.
BeatSequence::NoteEvent::Ptr VelocityRow::findNoteAt (MidiClip& clipToSearch, juce::Point<float> position,
                                                      juce::Rectangle<int> laneBounds)
{
    if (laneBounds.isEmpty())
        return nullptr;

    const float u = position.x / (float) laneBounds.getWidth();
    const float v = 1.0f - position.y / (float) laneBounds.getHeight();
    const int numRows = clipToSearch.getNumRows();

    for (int i = 0; i < numRows; ++i)
    {
        auto* row = clipToSearch.getRowAt (i);

        if (row == nullptr)
            continue;

        for (auto& n : row->getNotes())
        {
            const float velocity = (float) n->getVelocity14Bit() / stepRowMaxVelocity;

            // At half velocity the accepted heights lie between 0.35 and 0.55 of the lane, while
            // paint() puts the mark at 0.5, so the band reaches further below the mark than above
            // it.
            if (n->start.load() / stepRowBeatsPerBar <= u && u <= n->end.load() / stepRowBeatsPerBar
                && std::abs (velocity * 0.9f - v) < 0.1f)
                return n;
        }
    }

    return nullptr;
}

void VelocityRow::mouseMove (const juce::MouseEvent& e)
{
    // The grid's press runs the same search, so the hand appears just where a press would select a
    // note.
    const bool overMark = clip != nullptr && findNoteAt (*clip, e.position, getLocalBounds()) != nullptr;
    setMouseCursor (overMark ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void VelocityRow::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const auto panel = findColour (StyleSheet::panelColorId);

    g.setGradientFill (juce::ColourGradient (panel, 0.0f, 0.0f,
                                             panel.withBrightness (panel.getBrightness() * 0.5f), 0.0f, h, false));
    g.fillAll();

    if (clip == nullptr)
        return;

    const auto selected = findColour (StyleSheet::accentColorId);
    const int numRows = clip->getNumRows();

    for (int i = 0; i < numRows; ++i)
    {
        auto* row = clip->getRowAt (i);

        if (row == nullptr)
            continue;

        const juce::Colour rowColour (row->colour.load());

        // Drawn from a copy: no row lock is held while painting.
        for (auto& n : row->getNotes())
        {
            g.setColour (StepSeqViewer::isSelected (n.get()) ? selected : rowColour);
            // Leaves 5 percent free at both ends: in a lane 100 pixels high, full velocity lies at
            // y 5 and zero at y 95.
            const float y = h * (0.95f - (float) n->getVelocity14Bit() / stepRowMaxVelocity * 0.9f);
            const float x1 = w * n->start.load() / stepRowBeatsPerBar;
            const float x2 = w * n->end.load() / stepRowBeatsPerBar;
            g.fillEllipse (x1 - 2.0f, y - 2.0f, 4.0f, 4.0f);
            g.drawLine (x1, y, x2, y, 1.0f);
        }
    }
}
