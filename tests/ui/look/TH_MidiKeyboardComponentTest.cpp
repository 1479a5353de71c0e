/*
 * Plays and scrolls an upright on-screen piano keyboard by mouse, extra pointers, wheel, typed
 * keys and a second thread, then checks the notes that arrive in the shared keyboard state or what
 * gets painted. The base fixture shows the keyboard in a window beside a neighbour that can take
 * the focus, with a recorder listening on the processor's state. Clicks sent straight to the
 * window act within the call, so their events are checked at once. Typed keys come through the X
 * server and arrive later, so the derived fixture gets the focus first and polls a copy of the
 * recorded events.
 */
#include "ui/look/TH_MidiKeyboardComponent.h"

#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "support/XTestKeys.h"

#include <gtest/gtest.h>

#include <thread>

using testing_support::runOnMessageThread;
using testing_support::waitFor;

namespace
{
struct KeyboardNoteEvent
{
    bool on;
    int channel, note;
    float velocity;
};

// What the keyboard sends into the state; the keyboard's own events come on
// the message thread.
struct KeyboardNoteRecorder : juce::MidiKeyboardState::Listener
{
    // JUCE calls this during the noteOn that changes the state, so an event is in the list by the
    // time a simulated click returns.
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override
    {
        events.push_back ({ true, channel, note, velocity });
    }

    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override
    {
        events.push_back ({ false, channel, note, velocity });
    }

    std::vector<KeyboardNoteEvent> events;
};

// Records the white keys it draws pressed.
struct DrawnKeyboard : TH_MidiKeyboardComponent
{
    using TH_MidiKeyboardComponent::TH_MidiKeyboardComponent;

    // Notes the key before passing the call on, so the painting itself stays that of the real
    // keyboard.
    void drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool down, bool over,
                        juce::Colour line, juce::Colour text) override
    {
        if (down)
            drawnDown.insert (note);

        TH_MidiKeyboardComponent::drawWhiteNote (note, g, area, down, over, line, text);
    }

    // Grows with each paint and keeps keys that have since been released, so a test clears it
    // before the note it wants to see.
    std::set<int> drawnDown;
};

// A keyboard on the live processor's keyboard state, shown in a window.
class KeyboardTest : public ::testing::Test
{
protected:
    // The window is made after the keyboard is laid out, and the recorder is attached last, so
    // notes sent during the set-up are not recorded.
    void SetUp() override
    {
        testing_support::drainMessageQueue();
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            keyboard = std::make_unique<DrawnKeyboard> (proc->keyboardState);
            keyboard->setBounds (0, 0, 100, 600);
            // The 128 notes cover 75 white keys, 1800 pixels at this width. The 600 pixels of
            // height show 25 of them, which leaves room to scroll.
            keyboard->setKeyWidth (24.0f);
            container.addAndMakeVisible (*keyboard);
            // A neighbour that accepts the focus, so a test can take it away from the keyboard.
            other.setBounds (100, 0, 100, 600);
            other.setWantsKeyboardFocus (true);
            container.addAndMakeVisible (other);
            container.setSize (200, 600);
            shown = std::make_unique<testing_support::ShownView> (container, juce::Rectangle<int> (60, 40, 200, 600));
            proc->keyboardState.addListener (&recorder);
        }));
    }

    // The state lives in the processor and outlasts both recorder and keyboard, so the recorder is
    // taken off it first; the keyboard, built on that state, goes after its window.
    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            proc->keyboardState.removeListener (&recorder);
            shown.reset();
            keyboard.reset();
        });
    }

    // A visible C and the C sharp above it.
    int visibleC() const { return 12 * (keyboard->getLowestVisibleKey() / 12 + 1); }

    // This platform gives the framework one pointer only, so a second one
    // goes to the tracking directly, as the handlers pass it on.
    void touch (int index, juce::Point<int> position, bool down)
    {
        // Gives the position and the pressed flag for one pointer index; a call with down set to
        // false lifts that pointer.
        keyboard->updateNoteUnderPointer (index, position.toFloat(), down);
    }

    // Declared first, so it is destroyed last, after the keyboard and recorder that use its state.
    testing_support::MessageThreadOwned<KettlerunProc> proc;
    juce::Component container, other;
    std::unique_ptr<DrawnKeyboard> keyboard;
    std::unique_ptr<testing_support::ShownView> shown;
    KeyboardNoteRecorder recorder;
    juce::int64 time = juce::Time::currentTimeMillis();
};

TEST_F (KeyboardTest, KeyPositionsFollowTheKeyTables)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const struct
        {
            // At width 16, note 60 has five octaves of 7 white keys below it: 5 × 7 × 16 = 560.
            // Note 64 is two white keys on, at 592, and note 127 has 74 below it, at 1184. A black
            // key is 0.7 × 16 wide, rounded down to 11.
            int note, x, width;
        } cases[] = { { 60, 560, 16 }, { 61, 569, 11 }, { 64, 592, 16 }, { 0, 0, 16 }, { 127, 1184, 16 } };

        for (const auto& c : cases)
        {
            // The width is passed in, so the result does not depend on the 24 pixels set on the
            // keyboard.
            const auto position = keyboard->getKeyPosition (c.note, 16.0f);
            EXPECT_EQ (position.getStart(), c.x) << c.note;
            EXPECT_EQ (position.getLength(), c.width) << c.note;
        }

        // Black keys reach 0.7 of the way across, white keys all the way.
        const auto c = visibleC();
        EXPECT_EQ (keyboard->getRectangleForKey (c).getWidth(), 100);
        EXPECT_EQ (keyboard->getRectangleForKey (c + 1).getWidth(), 70);
        // Higher notes lie further up.
        EXPECT_LT (keyboard->getRectangleForKey (c + 2).getY(), keyboard->getRectangleForKey (c).getY());
    }));
}

TEST_F (KeyboardTest, ClickDepthGivesTheVelocity)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        // The C is in the octave after the lowest visible key: from 40 it is 12 × (40 / 12 + 1) =
        // 48, and from 48 it is 60.
        const auto c = visibleC();
        const auto white = keyboard->getRectangleForKey (c);
        const auto black = keyboard->getRectangleForKey (c + 1);

        // The bottom of a C has no black key beside it.
        shown->click ({ 30, white.getBottom() - 2 }, keyboard.get());
        // Velocity is the distance across the key over that key's own length: 35 of a black key's
        // 70 gives 0.5, while 30 of a white key's 100 gives 0.3.
        shown->click ({ 35, black.getCentreY() }, keyboard.get());
        shown->click ({ 99, white.getBottom() - 2 }, keyboard.get());

        // Three clicks give an on and an off each, so the note-ons are at 0, 2 and 4.
        ASSERT_EQ (recorder.events.size(), 6u);
        EXPECT_TRUE (recorder.events[0].on);
        EXPECT_EQ (recorder.events[0].channel, 1);
        EXPECT_EQ (recorder.events[0].note, c);
        EXPECT_NEAR (recorder.events[0].velocity, 0.3f, 1.0e-6f);
        EXPECT_FALSE (recorder.events[1].on);
        EXPECT_EQ (recorder.events[1].note, c);
        EXPECT_EQ (recorder.events[2].note, c + 1);
        EXPECT_NEAR (recorder.events[2].velocity, 0.5f, 1.0e-6f);
        EXPECT_NEAR (recorder.events[4].velocity, 0.99f, 1.0e-6f);
    }));
}

TEST_F (KeyboardTest, TwoPointersOnOneKeyReleaseItWhenTheLastLeaves)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto key = keyboard->getRectangleForKey (visibleC()).getBottom() - 2;
        // The mouse is the first pointer on the key; the touch below joins it on the same note.
        shown->mouseDown ({ 90, key }, keyboard.get());
        touch (1, { 80, key }, true);
        shown->mouseUp ({ 90, key }, keyboard.get());
        // Both presses sent a note-on, but lifting the mouse sent nothing, because pointer 1 still
        // holds the key.
        ASSERT_EQ (recorder.events.size(), 2u);
        EXPECT_TRUE (recorder.events[0].on && recorder.events[1].on);

        touch (1, { 80, key }, false);
        touch (7, { 80, key }, true); // held by nobody else: a new note-on
        touch (12, { 80, key }, true); // not a pointer the keyboard tracks
        // Lifting pointer 1 gave the note-off at index 2 and pointer 7 the note-on at index 3;
        // pointer 12 added nothing.
        ASSERT_EQ (recorder.events.size(), 4u);
        EXPECT_TRUE (recorder.events[3].on);
        touch (7, { 80, key }, false);
        ASSERT_EQ (recorder.events.size(), 5u);
        EXPECT_FALSE (recorder.events[2].on);
        EXPECT_EQ (recorder.events[2].note, visibleC());
        // The mask 0xffff covers the 16 MIDI channels, so the note is held on none of them.
        EXPECT_FALSE (proc->keyboardState.isNoteOnForChannels (0xffff, visibleC()));
    }));
}

TEST_F (KeyboardTest, NoteFromAnotherThreadIsDrawnAfterTheStateCheck)
{
    int note = 0;
    // The key is up here, so paints still waiting in the queue cannot put it back into the cleared
    // set.
    runOnMessageThread ([&] { note = visibleC(); keyboard->drawnDown.clear(); });
    testing_support::drainMessageQueue();

    // The note comes in on channel 2 and away from the message thread, so the keyboard can only
    // repaint later, when it looks at the state itself.
    std::thread worker ([&] { proc->keyboardState.noteOn (2, note, 0.8f); });
    worker.join();

    // Both the state check and the paint after it happen in their own time, so the set is polled.
    EXPECT_TRUE (waitFor ([&]
    {
        bool drawn = false;
        runOnMessageThread ([&] { drawn = keyboard->drawnDown.count (note) > 0; });
        return drawn;
    }));

    // Releases the note so that the processor's state holds nothing when the fixture is taken
    // down.
    runOnMessageThread ([&] { proc->keyboardState.allNotesOff (2); });
}

TEST_F (KeyboardTest, ScrollButtonsMoveByOctaves)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        // At 16 pixels a key the full range needs 1200, so 300 leaves both scroll buttons showing,
        // each a strip of 12 at its end.
        keyboard->setSize (100, 300);
        keyboard->setKeyWidth (16.0f);
        ASSERT_TRUE (keyboard->scrollUp.isVisible());
        ASSERT_TRUE (keyboard->scrollDown.isVisible());
        EXPECT_EQ (keyboard->scrollUp.getBounds(), juce::Rectangle<int> (0, 0, 100, 12));
        EXPECT_EQ (keyboard->scrollDown.getBounds(), juce::Rectangle<int> (0, 288, 100, 12));

        const struct
        {
            int from;
            TH_MidiKeyboardUpDownButton* button;
            // Scrolling stops at Cs instead of moving by a fixed 12: from 50, up goes to 60 and
            // down to 48. From 48, already a C, down goes a whole octave to 36.
            int to;
        } cases[] = { { 50, &keyboard->scrollUp, 60 }, { 50, &keyboard->scrollDown, 48 },
                      { 48, &keyboard->scrollDown, 36 } };

        for (const auto& c : cases)
        {
            keyboard->setLowestVisibleKey (c.from);
            ASSERT_EQ (keyboard->getLowestVisibleKey(), c.from);
            // The position is relative to the button, and (50, 6) is the centre of its 100 by 12.
            shown->click ({ 50, 6 }, c.button);
            EXPECT_EQ (keyboard->getLowestVisibleKey(), c.to) << c.from;
        }

        EXPECT_TRUE (recorder.events.empty()); // the buttons play nothing

        // Tall enough for all 128 notes: nothing to scroll.
        keyboard->setSize (100, 1200);
        // 75 white keys × 16 = 1200 pixels, exactly the new height, so the buttons hide and the
        // view returns to note 0.
        EXPECT_FALSE (keyboard->scrollUp.isVisible());
        EXPECT_FALSE (keyboard->scrollDown.isVisible());
        EXPECT_EQ (keyboard->getLowestVisibleKey(), 0);
    }));
}

TEST_F (KeyboardTest, KeyNamesOnlyOnWideCs)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        // Octaves are numbered so that note 60 is C3. The fixture's 24 pixels are enough for a
        // name, while 14 are not.
        EXPECT_EQ (keyboard->getWhiteNoteText (60), "C3");
        EXPECT_EQ (keyboard->getWhiteNoteText (62), "");
        keyboard->setKeyWidth (14.0f);
        EXPECT_EQ (keyboard->getWhiteNoteText (60), "");
    }));
}
// Black keys shorter than 10 pixels along the keyboard are drawn flat; longer
// ones get a lit top, and an outline instead while down.
TEST_F (KeyboardTest, ShortBlackKeysAreDrawnFlat)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto fill = juce::Colour (0xff202020);
        const auto drawn = [&] (int length, bool down)
        {
            // 70 is the black key's reach across the keyboard, and length its size along it, the
            // one that decides the style.
            juce::Image image (juce::Image::ARGB, 70, length, true, juce::SoftwareImageType());
            juce::Graphics g (image);
            keyboard->drawBlackNote (61, g, { 0.0f, 0.0f, 70.0f, (float) length }, down, false, fill);
            return image;
        };

        const auto flat = drawn (9, false);
        // One pixel in the middle and one near the tip have the same colour, so there is no lit
        // part.
        EXPECT_EQ (flat.getPixelAt (30, 4), flat.getPixelAt (68, 0));

        const auto lit = drawn (11, false);
        // The lit part covers the middle of the key but stops short of its tip at 68.
        EXPECT_GT (lit.getPixelAt (30, 5).getBrightness(), lit.getPixelAt (68, 5).getBrightness());

        const auto down = drawn (11, true);
        // While the key is down its fill colour shows only at the border, and the inside is
        // painted differently.
        EXPECT_EQ (down.getPixelAt (0, 5), fill); // the outline
        EXPECT_NE (down.getPixelAt (30, 5), fill);
    }));
}

TEST_F (KeyboardTest, WheelScrollsByKeyWidths)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        keyboard->setLowestVisibleKey (40);
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = 0.25f;
        time += 20;
        // Sent through the window's peer, so the point has to be turned from keyboard to window
        // coordinates and JUCE finds the component under it as for a real wheel.
        shown->getPeer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                           shown->getWindow().getLocalPoint (keyboard.get(), juce::Point<float> (50.0f, 300.0f)),
                                           time, wheel);
        // The wheel's delta is multiplied by the key width in pixels and added to the lowest key,
        // here 6 notes.
        EXPECT_EQ (keyboard->getLowestVisibleKey(), 46); // 40 + 0.25 × 24
    }));
}

// Keys typed through the X server reach the keyboard while it has the focus.
class KeyboardKeysTest : public KeyboardTest
{
protected:
    void SetUp() override
    {
        KeyboardTest::SetUp();
        // A display without XTest fails the test here instead of letting it wait for keys that
        // cannot come.
        ASSERT_TRUE (keys.isAvailable()) << "no XTest on the test display";
        runOnMessageThread ([this] { keyboard->grabKeyboardFocus(); });
        // The focus is granted by the window system a little later, and keys typed before that
        // would not reach the keyboard.
        ASSERT_TRUE (waitFor ([this] { return focused(); }));
    }

    bool focused()
    {
        bool has = false;
        runOnMessageThread ([&] { has = keyboard->hasKeyboardFocus (false); });
        return has;
    }

    // Copies the list on the message thread, where typed notes are added to it, so the test thread
    // never reads it while it grows.
    std::vector<KeyboardNoteEvent> events()
    {
        std::vector<KeyboardNoteEvent> copy;
        runOnMessageThread ([&] { copy = recorder.events; });
        return copy;
    }

    // Waits for at least this many events, so callers check the exact size afterwards to catch
    // extra ones.
    bool waitForEvents (size_t count)
    {
        return waitFor ([&] { return events().size() >= count; });
    }

    testing_support::XTestKeys keys;
};

TEST_F (KeyboardKeysTest, TypedKeyPlaysTheMappedNoteWithoutModifiers)
{
    keys.press ("a");
    // The key is released only once its note has arrived, which keeps press and release apart.
    ASSERT_TRUE (waitForEvents (1));
    keys.release ("a");
    ASSERT_TRUE (waitForEvents (2));

    auto seen = events();
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_TRUE (seen[0].on);
    EXPECT_EQ (seen[0].channel, 1);
    EXPECT_EQ (seen[0].note, 72);
    EXPECT_FLOAT_EQ (seen[0].velocity, 1.0f);
    EXPECT_FALSE (seen[1].on);
    EXPECT_EQ (seen[1].note, 72);

    // With shift held the key plays nothing; the semicolon ends the mapping.
    keys.press ("Shift_L");
    keys.press ("a");
    keys.release ("a");
    keys.release ("Shift_L");
    // Keys are handled in the order typed, so once this note arrives the shifted one has been
    // dealt with. Had it played, it would stand at index 2 and the count would pass 4.
    keys.press ("semicolon");
    ASSERT_TRUE (waitForEvents (3));
    keys.release ("semicolon");
    ASSERT_TRUE (waitForEvents (4));

    seen = events();
    ASSERT_EQ (seen.size(), 4u);
    EXPECT_TRUE (seen[2].on);
    // The semicolon lies 16 semitones above the "a" key: 72 + 16 = 88.
    EXPECT_EQ (seen[2].note, 88);
    EXPECT_FALSE (seen[3].on);
}

TEST_F (KeyboardKeysTest, LosingFocusReleasesKeyAndMouseNotes)
{
    keys.press ("a");
    ASSERT_TRUE (waitForEvents (1));

    int mouseNote = 0;
    runOnMessageThread ([&]
    {
        mouseNote = visibleC();
        // Now two notes are held in different ways, 72 by the typed key and the visible C by the
        // mouse.
        shown->mouseDown ({ 90, keyboard->getRectangleForKey (mouseNote).getBottom() - 2 }, keyboard.get());
    });
    ASSERT_TRUE (waitForEvents (2));

    // Moving the focus must release both notes, although neither the key nor the mouse button has
    // come up.
    runOnMessageThread ([this] { other.grabKeyboardFocus(); });
    ASSERT_TRUE (waitForEvents (4));
    keys.release ("a");

    const auto seen = events();
    ASSERT_GE (seen.size(), 4u);
    std::set<int> released;

    // The first two events are the note-ons. The releases go into a set because their order does
    // not matter.
    for (size_t i = 2; i < seen.size(); ++i)
    {
        EXPECT_FALSE (seen[i].on);
        released.insert (seen[i].note);
    }

    EXPECT_EQ (released, (std::set<int> { 72, mouseNote }));
    EXPECT_EQ (seen.size(), 4u); // the key's release after that sends nothing
    // The mouse button comes up after its note has already been released, so this adds no second
    // note-off.
    runOnMessageThread ([this] { shown->mouseUp ({ 0, 0 }, keyboard.get()); });
    EXPECT_EQ (events().size(), 4u);
}
} // namespace
