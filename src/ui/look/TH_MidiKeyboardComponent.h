// The upright piano keyboard beside the step grid: lowest notes at the bottom,
// key fronts at the right. Clicks, drags (ten pointers) and the computer keys
// play notes into a keyboard state; every note on in that state, whoever set
// it, is drawn pressed. Message thread, except the state's callbacks, which
// only raise a flag that a 50 ms timer reads.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <bitset>

class TH_MidiKeyboardComponent;

// An octave scroll button at one end of the keyboard; the keyboard draws it.
class TH_MidiKeyboardUpDownButton : public juce::Button
{
public:
    TH_MidiKeyboardUpDownButton (TH_MidiKeyboardComponent& owner, int delta);

    void clicked() override;
    void paintButton (juce::Graphics& g, bool over, bool down) override;

private:
    TH_MidiKeyboardComponent& owner;
    const int delta;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TH_MidiKeyboardUpDownButton)
};

class TH_MidiKeyboardComponent : public ColorShiftingComponent,
                                 public juce::MidiKeyboardState::Listener,
                                 public juce::ChangeBroadcaster,
                                 private juce::Timer
{
public:
    explicit TH_MidiKeyboardComponent (juce::MidiKeyboardState& state);
    ~TH_MidiKeyboardComponent() override;

    void setKeyWidth (float widthInPixels);
    float getKeyWidth() const noexcept { return keyWidth; }

    void setLowestVisibleKey (int note);
    void setLowestVisibleKeyFloat (float note);
    int getLowestVisibleKey() const noexcept { return (int) firstKey; }

    // Maps a computer key to a note offset from the mapping's octave.
    void setKeyPressForNote (const juce::KeyPress& key, int offset);
    void removeKeyPressForNote (int offset);

    // Velocity from the click position; used by pointers.
    int xyToNote (juce::Point<float> position, float& positionVelocity);

    // The key's rectangle on screen (white keys full width, black keys shorter).
    juce::Rectangle<int> getRectangleForKey (int note) const;

    // Tracks pointer index (0..9; others are ignored) at a position: the key
    // under it, and the note it holds while down. The mouse handlers call it.
    void updateNoteUnderPointer (int pointerIndex, juce::Point<float> position, bool isDown);

    // Octave steps of the scroll buttons.
    void scrollByOctave (int delta);

    //==============================================================================
    virtual void drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool down, bool over,
                                juce::Colour lineColour, juce::Colour textColour);
    virtual void drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool down, bool over,
                                juce::Colour fillColour);
    virtual juce::String getWhiteNoteText (int note);
    virtual void drawUpDownButton (juce::Graphics& g, int w, int h, bool over, bool down, bool movesUp);
    virtual bool mouseDownOnKey (int note, const juce::MouseEvent& e);
    virtual void mouseDraggedToKey (int note, const juce::MouseEvent& e);
    // Start and length along the keyboard of a note at a key width, rounded.
    virtual juce::Range<int> getKeyPosition (int note, float keyWidth) const;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType cause) override;
    void lookAndFeelChanged() override;
    void colourChanged() override;

    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;

    static constexpr int numPointers = 10;

    juce::MidiKeyboardState& state;
    int midiChannel = 1;
    int midiInChannelMask = 0xffff;
    float velocity = 1.0f;
    bool useMousePositionForVelocity = true;
    bool canScroll = true;
    int keyMappingOctave = 6;
    int octaveNumForMiddleC = 3;
    const int rangeStart = 0, rangeEnd = 127;

    TH_MidiKeyboardUpDownButton scrollDown { *this, -1 };
    TH_MidiKeyboardUpDownButton scrollUp { *this, 1 };

private:
    void timerCallback() override;

    // Along the keyboard from the bottom edge, with the scroll offset.
    juce::Range<int> keyAlong (int note) const;
    int keyStartFromRange (int note) const;
    int noteAtAlong (float along, float depth, float& positionVelocity) const;
    void updateNoteUnderMouse (const juce::MouseEvent& e, bool isDown);
    void repaintNote (int note);
    bool isHeldByPointer (int note) const;
    bool isOverByPointer (int note) const;

    int xOffset = 0;
    int blackNoteLength = 1;
    float keyWidth = 16.0f;
    float firstKey = 48.0f;

    int mouseOverNotes[numPointers];
    int mouseDownNotes[numPointers];
    std::bitset<128> keysPressed, keysCurrentlyDrawnDown;
    std::atomic<bool> shouldCheckState { false }; // set from any thread

    juce::Array<juce::KeyPress> keyPresses;
    juce::Array<int> keyPressNotes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TH_MidiKeyboardComponent)
};
