/*
 * Draws and plays a vertical piano keyboard with low notes at the bottom and the backs of the keys
 * at the left. Mouse and computer keys do not draw presses themselves: they send notes to the
 * shared MidiKeyboardState, whose listener calls raise a flag that a timer turns into repaints.
 * Layout and hit testing share one key geometry, measured upwards from the lowest key of the
 * range, with xOffset as the scroll. Whatever changes the key width or the first visible key must
 * go through resized, which settles xOffset, the black key length and the scroll buttons together.
 */
#include "ui/look/TH_MidiKeyboardComponent.h"

#include <cmath>

namespace
{
// Place and width of each note class, in white-key widths from its octave's C.
constexpr float thKeyboardKeyPositions[12] = { 0.0f, 0.58f, 1.0f, 1.72f, 2.0f, 3.0f, 3.51f, 4.0f, 4.65f, 5.0f, 5.79f, 6.0f };
constexpr float thKeyboardKeyWidths[12] = { 1.0f, 0.7f, 1.0f, 0.7f, 1.0f, 1.0f, 0.7f, 1.0f, 0.7f, 1.0f, 0.7f, 1.0f };
constexpr int thKeyboardWhiteClasses[] = { 0, 2, 4, 5, 7, 9, 11 };
constexpr int thKeyboardBlackClasses[] = { 1, 3, 6, 8, 10 };
// The place in the string is the semitone offset: a is 0, w is 1, k is 12, and the semicolon, the
// last, is 16.
constexpr const char* thKeyboardComputerKeys = "awsedftgyhujkolp;";
constexpr int thKeyboardStateCheckMs = 50;
constexpr int thKeyboardShadowWidth = 10;

bool thKeyboardIsBlack (int note)
{
    // Bits 1, 3, 6, 8 and 10 of the mask are the black classes. Note 61 has class 1, whose bit is
    // set; note 60 has class 0, whose bit is not.
    return ((1 << (note % 12)) & 0x054a) != 0;
}

int thKeyboardRoundHalfEven (float value)
{
    return (int) std::nearbyint (value); // the default rounding mode sends halves to even
}
} // namespace

//==============================================================================
TH_MidiKeyboardUpDownButton::TH_MidiKeyboardUpDownButton (TH_MidiKeyboardComponent& keyboard, int d)
    : juce::Button ({}), owner (keyboard), delta (d)
{
    setOpaque (true);
}

void TH_MidiKeyboardUpDownButton::clicked()
{
    owner.scrollByOctave (delta);
}

void TH_MidiKeyboardUpDownButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    owner.drawUpDownButton (g, getWidth(), getHeight(), over, down, delta > 0);
}

//==============================================================================
TH_MidiKeyboardComponent::TH_MidiKeyboardComponent (juce::MidiKeyboardState& stateToUse)
    : state (stateToUse)
{
    // -1 means that the pointer is over no note, or holds none.
    std::fill (std::begin (mouseOverNotes), std::end (mouseOverNotes), -1);
    std::fill (std::begin (mouseDownNotes), std::end (mouseDownNotes), -1);

    addAndMakeVisible (scrollDown);
    addAndMakeVisible (scrollUp);

    for (int i = 0; thKeyboardComputerKeys[i] != 0; ++i)
        setKeyPressForNote (juce::KeyPress (thKeyboardComputerKeys[i], 0, 0), i);

    setOpaque (true);
    setWantsKeyboardFocus (true);
    // The state is held by reference and must outlive this component, whose destructor still calls
    // it.
    state.addListener (this);
    startTimer (thKeyboardStateCheckMs);
}

TH_MidiKeyboardComponent::~TH_MidiKeyboardComponent()
{
    state.removeListener (this);
}

//==============================================================================
juce::Range<int> TH_MidiKeyboardComponent::getKeyPosition (int note, float width) const
{
    const auto k = note % 12;
    // Seven white widths an octave plus the class's place. With width 16, note 61 starts at 16 *
    // (35 + 0.58) = 569.28, so 569, and is round (11.2) = 11 long.
    const auto x = thKeyboardRoundHalfEven (width * (7.0f * (float) (note / 12) + thKeyboardKeyPositions[k]));
    return juce::Range<int>::withStartAndLength (x, thKeyboardRoundHalfEven (width * thKeyboardKeyWidths[k]));
}

int TH_MidiKeyboardComponent::keyStartFromRange (int note) const
{
    // Distance from the start of the range, before scrolling. Hit testing works in these units,
    // drawing in those of keyAlong.
    return getKeyPosition (note, keyWidth).getStart() - getKeyPosition (rangeStart, keyWidth).getStart();
}

juce::Range<int> TH_MidiKeyboardComponent::keyAlong (int note) const
{
    // Takes the scroll off, giving the distance from the component's bottom edge.
    return getKeyPosition (note, keyWidth).movedToStartAt (keyStartFromRange (note) - xOffset);
}

juce::Rectangle<int> TH_MidiKeyboardComponent::getRectangleForKey (int note) const
{
    const auto along = keyAlong (note);
    const auto depth = thKeyboardIsBlack (note) ? blackNoteLength : getWidth();
    // Flips the axis, as y grows downwards: in a height of 200, a key lying 16 to 32 along gets y
    // = 168 and height 16.
    return { 0, getHeight() - along.getEnd(), depth, along.getLength() };
}

void TH_MidiKeyboardComponent::repaintNote (int note)
{
    // The range test also drops -1, the mark for no note, as long as the range starts at 0 or
    // above. The full width is redrawn even for a black key.
    if (note >= rangeStart && note <= rangeEnd)
        repaint (getRectangleForKey (note).withWidth (getWidth()));
}

int TH_MidiKeyboardComponent::noteAtAlong (float along, float depth, float& positionVelocity) const
{
    // Finds the key of the given classes that covers the point. The interval is half open, so a
    // shared edge belongs to the upper key.
    const auto search = [&] (const auto& classes, float fullDepth) -> int
    {
        // Begins at the C at or below rangeStart: a range from 21 begins at 12, and the test
        // inside skips the notes under 21.
        for (int octave = 12 * (rangeStart / 12); octave <= rangeEnd; octave += 12)
        {
            for (auto k : classes)
            {
                const auto note = octave + k;

                if (note < rangeStart || note > rangeEnd)
                    continue;

                const auto start = (float) keyStartFromRange (note);

                if (start <= along && along < start + (float) getKeyPosition (note, keyWidth).getLength())
                {
                    // Playing nearer the front gives more: with a black length of 70, a depth of
                    // 35 yields 0.5.
                    positionVelocity = fullDepth > 0.0f ? depth / fullDepth : 1.0f;
                    return note;
                }
            }
        }

        return -1;
    };

    // Black keys lie on top of the white ones, so they are asked first; beyond their length only
    // white keys remain.
    if (depth < (float) blackNoteLength)
        if (const auto note = search (thKeyboardBlackClasses, (float) blackNoteLength); note >= 0)
            return note;

    if (const auto note = search (thKeyboardWhiteClasses, (float) getWidth()); note >= 0)
        return note;

    positionVelocity = 0.0f;
    return -1;
}

int TH_MidiKeyboardComponent::xyToNote (juce::Point<float> position, float& positionVelocity)
{
    positionVelocity = 0.0f;

    // With false, a point on a child counts as outside, so the scroll buttons do not play the keys
    // beneath them.
    if (! reallyContains (position, false))
        return -1;

    // Undoes both the axis flip and the scroll, the inverse of what getRectangleForKey does.
    return noteAtAlong ((float) getHeight() - position.y + (float) xOffset, position.x, positionVelocity);
}

//==============================================================================
void TH_MidiKeyboardComponent::setKeyWidth (float widthInPixels)
{
    keyWidth = widthInPixels;
    resized();
}

void TH_MidiKeyboardComponent::setLowestVisibleKey (int note)
{
    setLowestVisibleKeyFloat ((float) note);
}

void TH_MidiKeyboardComponent::setLowestVisibleKeyFloat (float note)
{
    note = juce::jlimit ((float) rangeStart, (float) rangeEnd, note);

    if (note == firstKey)
        return;

    // The fraction is kept so that small wheel steps add up, but the layout moves by whole keys:
    // 48.0 to 48.4 changes nothing on screen, and a further 0.7 gives 49.1 and a new layout.
    const auto changed = (int) note != (int) firstKey;
    firstKey = note;

    if (changed)
    {
        sendChangeMessage();
        resized();
    }
}

void TH_MidiKeyboardComponent::scrollByOctave (int delta)
{
    const auto f = (int) firstKey;
    // Goes to the next C in either direction. From 65, down gives 60 and up gives 72; from 60,
    // down gives 48, which is why 1 is subtracted first. The setter limits the result to the
    // range.
    setLowestVisibleKey (delta < 0 ? 12 * ((f - 1) / 12) : 12 * (f / 12 + 1));
}

void TH_MidiKeyboardComponent::setKeyPressForNote (const juce::KeyPress& key, int offset)
{
    // An offset has one key at most, so a new mapping replaces the old. The two arrays run in
    // parallel and must be changed together.
    removeKeyPressForNote (offset);
    keyPressNotes.add (offset);
    keyPresses.add (key);
}

void TH_MidiKeyboardComponent::removeKeyPressForNote (int offset)
{
    // Counts down so that a removal does not shift entries still to be visited.
    for (int i = keyPressNotes.size(); --i >= 0;)
    {
        if (keyPressNotes.getUnchecked (i) == offset)
        {
            keyPressNotes.remove (i);
            keyPresses.remove (i);
        }
    }
}

//==============================================================================
void TH_MidiKeyboardComponent::resized()
{
    const auto w = getWidth(), h = getHeight();

    if (w < 1 || h < 1)
        return;

    const auto length = h;
    // Set before anything is measured, since noteAtAlong uses it to choose between black and white
    // keys.
    blackNoteLength = juce::roundToInt (0.7f * (float) w);

    auto end = keyAlong (rangeEnd).getEnd();

    // Both ends carry the same scroll, so their difference is the true length of the range.
    if ((int) firstKey != rangeStart && end - keyAlong (rangeStart).getStart() <= length)
    {
        firstKey = (float) rangeStart; // the whole range fits
        sendChangeMessage();
        repaint();
    }

    const auto show = canScroll && ((int) firstKey > rangeStart || end > length + 2 * xOffset);
    scrollDown.setVisible (show);
    scrollUp.setVisible (show);
    // Reset only now: the tests above read the previous offset, while the measurements below need
    // unscrolled positions.
    xOffset = 0;

    if (show)
    {
        // The two buttons never take more than the height: with 10 pixels each gets 5.
        const auto b = juce::jmin (12, length / 2);
        scrollDown.setBounds (0, h - b, w, b);
        scrollUp.setBounds (0, 0, w, b);

        end = keyAlong (rangeEnd).getEnd();
        float ignored = 0.0f;
        // The lowest key that still lets the top key reach the upper button. For notes 0 to 127 at
        // width 16 the end is 1200; a height of 424 with two buttons of 12 shows 400, so the point
        // is 800. Note 85 is found there, and 86, which starts at 800, is the answer.
        const auto lastUsefulFirstKey = noteAtAlong ((float) (end - (length - 2 * b)), 0.0f, ignored) + 1;

        // Scrolling past that key would leave empty space above the top key, so firstKey is pulled
        // back.
        if (lastUsefulFirstKey >= 0 && lastUsefulFirstKey < (int) firstKey)
        {
            firstKey = (float) juce::jlimit (rangeStart, rangeEnd, lastUsefulFirstKey);
            sendChangeMessage();
        }

        // Puts the first key right above the lower button: a start of 800 and b = 12 give 788, and
        // the key appears at 12.
        xOffset = keyStartFromRange ((int) firstKey) - b;
    }
    else
    {
        firstKey = (float) rangeStart;
    }

    repaint();
}

//==============================================================================
bool TH_MidiKeyboardComponent::isHeldByPointer (int note) const
{
    // Callers clear their own slot first, so a match means that another pointer still holds the
    // note.
    return std::find (std::begin (mouseDownNotes), std::end (mouseDownNotes), note) != std::end (mouseDownNotes);
}

bool TH_MidiKeyboardComponent::isOverByPointer (int note) const
{
    return std::find (std::begin (mouseOverNotes), std::end (mouseOverNotes), note) != std::end (mouseOverNotes);
}

void TH_MidiKeyboardComponent::updateNoteUnderMouse (const juce::MouseEvent& e, bool isDown)
{
    updateNoteUnderPointer (e.source.getIndex(), e.position, isDown);
}

// The one place where a pointer's hover and held note change. Pressing, sliding to another key and
// letting go all come here, with isDown telling whether the pointer is held.
void TH_MidiKeyboardComponent::updateNoteUnderPointer (int i, juce::Point<float> position, bool isDown)
{
    if (i < 0 || i >= numPointers)
        return;

    float positionVelocity = 0.0f;
    const auto note = xyToNote (position, positionVelocity);

    if (note != mouseOverNotes[i])
    {
        // Both the key left and the key entered need redrawing, so the old one is marked before
        // its slot is overwritten.
        repaintNote (mouseOverNotes[i]);
        mouseOverNotes[i] = note;
        repaintNote (note);
    }

    const auto old = mouseDownNotes[i];

    // Sliding: the old note ends before the new one starts. While the pointer stays on one key
    // nothing is sent again.
    if (isDown && note != old)
    {
        if (old >= 0)
        {
            // Cleared before the test, or the pointer's own slot would keep the note sounding.
            mouseDownNotes[i] = -1;

            if (! isHeldByPointer (old))
                state.noteOff (midiChannel, old, 0.0f);
        }

        if (note >= 0)
        {
            // A note another pointer holds is played again.
            state.noteOn (midiChannel, note, (useMousePositionForVelocity ? positionVelocity : 1.0f) * velocity);
            mouseDownNotes[i] = note;
        }
    }
    else if (! isDown && old >= 0)
    {
        mouseDownNotes[i] = -1;

        if (! isHeldByPointer (old))
            state.noteOff (midiChannel, old, 0.0f);
    }
}

void TH_MidiKeyboardComponent::mouseMove (const juce::MouseEvent& e)
{
    updateNoteUnderMouse (e, false);
}

void TH_MidiKeyboardComponent::mouseEnter (const juce::MouseEvent& e)
{
    updateNoteUnderMouse (e, false);
}

void TH_MidiKeyboardComponent::mouseExit (const juce::MouseEvent& e)
{
    // A position outside the keys resolves to -1, which clears the hover.
    updateNoteUnderMouse (e, false);
}

void TH_MidiKeyboardComponent::mouseDown (const juce::MouseEvent& e)
{
    float ignored = 0.0f;
    const auto note = xyToNote (e.position, ignored);

    // mouseDownOnKey can refuse the press by returning false; no note is then started here.
    if (note >= 0 && mouseDownOnKey (note, e))
        updateNoteUnderMouse (e, true);
}

void TH_MidiKeyboardComponent::mouseDrag (const juce::MouseEvent& e)
{
    float ignored = 0.0f;
    const auto note = xyToNote (e.position, ignored);

    if (note >= 0)
        mouseDraggedToKey (note, e);

    // Called off the keys as well, since dragging away from them has to end the held note.
    updateNoteUnderMouse (e, true);
}

void TH_MidiKeyboardComponent::mouseUp (const juce::MouseEvent& e)
{
    updateNoteUnderMouse (e, false);
}

bool TH_MidiKeyboardComponent::mouseDownOnKey (int, const juce::MouseEvent&)
{
    return true;
}

void TH_MidiKeyboardComponent::mouseDraggedToKey (int, const juce::MouseEvent&)
{
}

void TH_MidiKeyboardComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The delta is counted in keys and scaled by the key width: 0.1 at width 16 moves 1.6 keys.
    setLowestVisibleKeyFloat (firstKey + wheel.deltaY * keyWidth);
}

bool TH_MidiKeyboardComponent::keyStateChanged (bool)
{
    bool used = false;

    for (int i = keyPresses.size(); --i >= 0;)
    {
        // Offsets count from the C of the mapping octave. In octave 10 an offset of 8 gives 128,
        // beyond the MIDI range, and is skipped.
        const auto note = 12 * keyMappingOctave + keyPressNotes.getUnchecked (i);

        if (note < 0 || note > 127)
            continue;

        // A mapping's key carries no modifiers: with shift, control or alt held it is not down.
        if (keyPresses.getReference (i).isCurrentlyDown())
        {
            // keysPressed remembers what was sent, so auto-repeat does not start a note twice and
            // a release is sent only for a note started here.
            if (! keysPressed[(size_t) note])
            {
                keysPressed.set ((size_t) note);
                state.noteOn (midiChannel, note, velocity);
                used = true;
            }
        }
        else if (keysPressed[(size_t) note])
        {
            keysPressed.reset ((size_t) note);
            state.noteOff (midiChannel, note, 0.0f);
            used = true;
        }
    }

    return used;
}

void TH_MidiKeyboardComponent::focusLost (FocusChangeType)
{
    // Key releases no longer arrive once the focus is gone, so notes still held are ended now or
    // they would hang.
    for (int note = 127; note >= 0; --note)
        if (keysPressed[(size_t) note])
            state.noteOff (midiChannel, note, 0.0f);

    keysPressed.reset();

    for (int i = 0; i < numPointers; ++i)
    {
        if (mouseDownNotes[i] >= 0)
            state.noteOff (midiChannel, mouseDownNotes[i], 0.0f);

        mouseDownNotes[i] = -1;
        mouseOverNotes[i] = -1;
    }
}

void TH_MidiKeyboardComponent::lookAndFeelChanged()
{
    // Set on the component itself, so findColour returns the default look's white even where a
    // parent or another look says otherwise.
    setColour (juce::MidiKeyboardComponent::whiteNoteColourId,
               juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::MidiKeyboardComponent::whiteNoteColourId));
}

void TH_MidiKeyboardComponent::colourChanged()
{
    repaint();
}

//==============================================================================
void TH_MidiKeyboardComponent::handleNoteOn (juce::MidiKeyboardState*, int, int, float)
{
    // The state calls its listeners on the thread that changed it, which may be the audio thread.
    // Only a flag is raised here; the timer does the component work.
    shouldCheckState = true;
}

void TH_MidiKeyboardComponent::handleNoteOff (juce::MidiKeyboardState*, int, int, float)
{
    shouldCheckState = true;
}

void TH_MidiKeyboardComponent::timerCallback()
{
    // The flag is cleared before the scan, so a note arriving during it raises the flag again and
    // is seen at the next tick.
    if (! shouldCheckState.exchange (false))
        return;

    for (int note = rangeStart; note <= rangeEnd; ++note)
    {
        const auto on = state.isNoteOnForChannels (midiInChannelMask, note);

        // Compares with what was last recorded, so only keys that changed are repainted.
        if (keysCurrentlyDrawnDown[(size_t) note] != on)
        {
            keysCurrentlyDrawnDown.set ((size_t) note, on);
            repaintNote (note);
        }
    }
}

//==============================================================================
void TH_MidiKeyboardComponent::paint (juce::Graphics& g)
{
    shiftColors();

    const auto w = (float) getWidth();
    g.fillAll (findColour (juce::MidiKeyboardComponent::whiteNoteColourId));

    const auto lineColour = findColour (juce::MidiKeyboardComponent::keySeparatorLineColourId);
    const auto textColour = findColour (juce::MidiKeyboardComponent::textLabelColourId);
    const auto blackColour = findColour (juce::MidiKeyboardComponent::blackNoteColourId);
    const auto clip = g.getClipBounds();

    // Walks one colour of keys at a time: the white ones must be finished before the black ones
    // are laid over them.
    const auto drawKeys = [&] (const auto& classes, auto&& draw)
    {
        for (int octave = 0; octave < 128; octave += 12)
        {
            for (auto k : classes)
            {
                const auto note = octave + k;

                if (note < rangeStart || note > rangeEnd)
                    continue;

                const auto area = getRectangleForKey (note);

                if (area.getY() > clip.getBottom() || area.getBottom() < clip.getY())
                    continue; // off the visible part: most keys are

                draw (note, area.toFloat(), state.isNoteOnForChannels (midiInChannelMask, note), isOverByPointer (note));
            }
        }
    };

    drawKeys (thKeyboardWhiteClasses, [&] (int note, juce::Rectangle<float> area, bool down, bool over)
    {
        drawWhiteNote (note, g, area, down, over, lineColour, textColour);
    });

    const auto end = (float) keyAlong (rangeEnd).getEnd();
    // This shadow from the left edge goes under the black keys; the last one, after them, covers
    // both kinds.
    g.setGradientFill (juce::ColourGradient (blackColour.withAlpha (1.0f), 0.0f, 0.0f,
                                             blackColour.withAlpha (0.0f), (float) thKeyboardShadowWidth, 0.0f, false));
    g.fillRect (0.0f, 0.0f, (float) thKeyboardShadowWidth, end);

    g.setColour (lineColour);
    g.fillRect (w - 1.0f, 0.0f, 1.0f, end);

    drawKeys (thKeyboardBlackClasses, [&] (int note, juce::Rectangle<float> area, bool down, bool over)
    {
        drawBlackNote (note, g, area, down, over, blackColour);
    });

    g.setGradientFill (juce::ColourGradient (blackColour, 0.0f, 0.0f,
                                             blackColour.withAlpha (0.0f), (float) thKeyboardShadowWidth, 0.0f, false));
    // Filling everything is harmless to the keys, as the gradient stays transparent past its 10
    // pixels.
    g.fillAll();
}

void TH_MidiKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool down,
                                              bool over, juce::Colour lineColour, juce::Colour textColour)
{
    auto c = findColour (juce::MidiKeyboardComponent::whiteNoteColourId);

    if (down)
        c = findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId);

    if (over)
        c = c.overlaidWith (findColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId));

    g.setColour (c);
    g.fillRect (area);

    const auto text = getWhiteNoteText (note);

    if (text.isNotEmpty() && area.getHeight() > 10.0f)
    {
        g.setColour (textColour);
        g.setFont (juce::Font (juce::jmin (0.9f * keyWidth, 12.0f)).withHorizontalScale (0.8f));
        g.drawFittedText (text, area.reduced (2.0f).toNearestInt(), juce::Justification::centredRight, 1);
    }

    g.setColour (lineColour);
    // Each key draws the line at its lower edge. The topmost has no neighbour above to close it,
    // so it adds a second line.
    g.fillRect (area.getX(), area.getBottom() - 1.0f, area.getWidth(), 1.0f);

    if (note == rangeEnd)
        g.fillRect (area.getX(), area.getY() - 1.0f, area.getWidth(), 1.0f);
}

void TH_MidiKeyboardComponent::drawBlackNote (int, juce::Graphics& g, juce::Rectangle<float> area, bool down,
                                              bool over, juce::Colour fillColour)
{
    auto c = fillColour;

    if (down)
        c = c.overlaidWith (findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId));

    if (over)
        c = c.overlaidWith (findColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId));

    g.setColour (c);
    g.fillRect (area);

    if (area.getHeight() < 10.0f)
        return; // too thin for a lit top

    if (down)
    {
        g.setColour (fillColour);
        g.drawRect (area, 1.0f);
        return;
    }

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // The cast comes before the division, so this is a whole number: a thickness of 20 gives 2,
    // and 11 gives 1, the minimum.
    const auto inset = (float) juce::jmax (1, (int) juce::jmin (w, h) / 8);
    g.setColour (c.withMultipliedBrightness (1.6f));
    // Lights seven eighths of the depth and leaves the front dark: of 70 pixels, 61.25 are lit.
    g.fillRect (x, y + inset, 7.0f * w / 8.0f, h - 2.0f * inset);
}

juce::String TH_MidiKeyboardComponent::getWhiteNoteText (int note)
{
    // Only a C is labelled, and only on keys wider than 14 pixels. With octaveNumForMiddleC at 3,
    // note 60 reads C3.
    if (keyWidth > 14.0f && note % 12 == 0)
        return juce::MidiMessage::getMidiNoteName (note, true, true, octaveNumForMiddleC);

    return {};
}

void TH_MidiKeyboardComponent::drawUpDownButton (juce::Graphics& g, int w, int h, bool over, bool down, bool movesUp)
{
    g.fillAll (findColour (juce::KeyboardComponentBase::upDownButtonBackgroundColourId));

    juce::Path arrow;
    arrow.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    // The triangle points right; a positive angle turns clockwise, so a quarter turn points it
    // down and three quarters up.
    arrow.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::twoPi * (movesUp ? 0.75f : 0.25f),
                                                           0.5f, 0.5f));

    g.setColour (findColour (juce::KeyboardComponentBase::upDownButtonArrowColourId)
                     .withAlpha (down ? 1.0f : (over ? 0.6f : 0.4f)));
    g.fillPath (arrow, arrow.getTransformToScaleToFit (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, true));
}
