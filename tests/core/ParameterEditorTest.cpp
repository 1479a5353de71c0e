/*
 * Drives the parameter editor and its MIDI monitor with simulated mouse clicks in a shown window,
 * and checks what they do to the parameter. Messages go into the shared ring, the monitor lists
 * them newest first, a click selects one, and the learn button turns the selection into a mapping,
 * whose row in the list can then be clicked to switch its fine flag. Components are created, used
 * and dropped on the message thread, the window before the component it shows. The last test sends
 * a block through a processor to check how the ring is filled.
 */
#include "core/ParameterEditor.h"

#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "plugin/MySharedData.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// Returns the first parameter with that name, or null if there is none, so callers have to check.
// An index may also yield a null parameter, which is skipped.
MidiParam* findParameter (ObjectWithParamArray& owner, const juce::String& name)
{
    for (int i = 0; i < owner.getParameterCount(); ++i)
        if (auto* p = owner.getParameterById (i); p != nullptr && p->getName() == name)
            return p;

    return nullptr;
}

// Writes messages into the shared ring as the root's block loop does, oldest first.
void feedRing (MySharedData& shared, const std::vector<juce::MidiMessage>& messages)
{
    // The index names the slot to be written next, so the newest message sits one before it.
    // Advancing it modulo the size makes it wrap from the last slot to 0, where the oldest message
    // is overwritten.
    for (const auto& m : messages)
    {
        shared.midiHistory[(size_t) shared.midiHistoryIndex] = m;
        shared.midiHistoryIndex = (shared.midiHistoryIndex + 1) % MySharedData::midiHistorySize;
    }
}

// "A" to "T": controllers 1 to 20 on channel 1, oldest first.
std::vector<juce::MidiMessage> lettersAtoT()
{
    // Twenty messages, enough to push out whatever earlier tests left in the slots the monitor
    // shows. Each one's controller number tells which letter it is.
    std::vector<juce::MidiMessage> messages;

    for (int i = 1; i <= 20; ++i)
        messages.push_back (juce::MidiMessage::controllerEvent (1, i, 64));

    return messages;
}

// An editor for the main processor's "Crossfade", shown in a window.
struct CrossfadeEditor : ::testing::Test
{
    // Mappings are cleared before the editor is built, so each test starts with an empty list.
    void SetUp() override
    {
        runOnMessageThread ([this]
                            {
                                crossfade = findParameter (*proc, "Crossfade");
                                ASSERT_NE (crossfade, nullptr);
                                crossfade->clearMappings();
                                editor = std::make_unique<ParameterEditor> (crossfade);
                                shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (40, 40, 420, 400));
                            });
        // The assertion inside the lambda only leaves the lambda. This one fails SetUp itself,
        // which keeps the test body from running with a null parameter.
        ASSERT_NE (crossfade, nullptr);
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
                            {
                                // The window refers to the editor, so it has to go first. The
                                // processor, which owns the parameter, is a member and outlives
                                // both.
                                shown.reset();
                                editor.reset();
                            });
    }

    // Valid only while proc lives, as the reference goes through the processor's own pointer.
    MySharedData& shared() const { return *proc->sharedData; }

    MessageThreadOwned<KettlerunProc> proc;
    MidiParam* crossfade = nullptr;
    std::unique_ptr<ParameterEditor> editor;
    std::unique_ptr<ShownView> shown;
};

TEST_F (CrossfadeEditor, LaysOutItsPartsAndStartsAtTheCurrentRange)
{
    runOnMessageThread ([this]
                        {
                            EXPECT_EQ (editor->getWidth(), 420);
                            EXPECT_EQ (editor->getHeight(), 400);
                            EXPECT_EQ (editor->rangeSlider.getBounds(), juce::Rectangle<int> (10, 10, 100, 20));
                            // Other tests click at 40, 110, the middle of this button, and at 300,
                            // 50 for a free spot of the editor. Moving parts of the layout means
                            // moving those points too.
                            EXPECT_EQ (editor->learnButton.getBounds(), juce::Rectangle<int> (10, 100, 60, 20));
                            EXPECT_EQ (editor->learnButton.getButtonText(), "learn");
                            EXPECT_EQ (editor->monitor.getBounds(), juce::Rectangle<int> (4, 120, 202, 200));
                            EXPECT_EQ (editor->mapList.getBounds(), juce::Rectangle<int> (210, 120, 202, 200));

                            // The slider's ends are the parameter's full range, while its two
                            // thumbs are the current range within it.
                            EXPECT_EQ (editor->rangeSlider.getMinimum(), crossfade->getRangeStart());
                            EXPECT_EQ (editor->rangeSlider.getMaximum(), crossfade->getRangeEnd());
                            EXPECT_EQ (editor->rangeSlider.getMinValue(), crossfade->getCurrentRangeStart());
                            EXPECT_EQ (editor->rangeSlider.getMaxValue(), crossfade->getCurrentRangeEnd());
                        });
}

TEST_F (CrossfadeEditor, ThumbsSetTheCurrentRangeOnlyWhileTheMouseIsHeld)
{
    runOnMessageThread ([this]
                        {
                            auto& slider = editor->rangeSlider;
                            const auto full = crossfade->copyRange();
                            // Turns a position along the slider into a value through the slider's
                            // own mapping, so the cases can be written as proportions.
                            const auto at = [&slider] (double proportion) { return slider.proportionOfLengthToValue (proportion); };

                            struct Case
                            {
                                // All four are proportions of the full range: where the thumbs are
                                // put, and the current range that should come out. The last case
                                // passes through unchanged; the others are widened to keep the two
                                // ends apart.
                                double minThumb, maxThumb, lo, hi;
                            };

                            const Case cases[] = {
                                { 0.4, 0.4, 0.4, 0.41 },  // both at one place: the maximum a hundredth above
                                { 1.0, 1.0, 0.99, 1.0 },  // the minimum at the far right
                                { 0.0, 0.05, 0.0, 0.1 },  // the maximum below a tenth
                                { 0.2, 0.7, 0.2, 0.7 },
                            };

                            for (const auto& c : cases)
                            {
                                // Back to the full range without a notification, so that a case
                                // does not start from the thumbs of the one before and the reset
                                // itself does not reach the parameter.
                                slider.setMinValue (full.start, juce::dontSendNotification);
                                slider.setMaxValue (full.end, juce::dontSendNotification);

                                // The button must be down before the thumbs move, since that is
                                // how the editor tells a user's change from a program's. Each
                                // thumb change notifies synchronously, so the parameter is up to
                                // date by the time the button is released.
                                shown->mouseDown ({ 300, 50 }); // held over the editor
                                slider.setMaxValue (at (c.maxThumb), juce::sendNotificationSync);
                                slider.setMinValue (at (c.minThumb), juce::sendNotificationSync);
                                shown->mouseUp ({ 300, 50 });

                                EXPECT_NEAR (crossfade->getCurrentRangeStart(), full.convertFrom0to1 ((float) c.lo), 1e-3f) << c.minThumb;
                                EXPECT_NEAR (crossfade->getCurrentRangeEnd(), full.convertFrom0to1 ((float) c.hi), 1e-3f) << c.maxThumb;
                            }

                            // A change the program makes alters nothing.
                            const auto before = crossfade->copyCurrentRange();
                            // The notifications are sent just as before, but with no button held.
                            // The current range must stay exactly at the 0.2 to 0.7 of the last
                            // case.
                            slider.setMinValue (at (0.1), juce::sendNotificationSync);
                            slider.setMaxValue (at (0.9), juce::sendNotificationSync);
                            EXPECT_EQ (crossfade->getCurrentRangeStart(), before.start);
                            EXPECT_EQ (crossfade->getCurrentRangeEnd(), before.end);
                        });
}

TEST_F (CrossfadeEditor, LearnAddsAMappingOnlyForControllersAndNotes)
{
    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        int mappings;
    };

    // Only messages with a controller or note number can be learned, and a note-off serves as well
    // as a note-on. The rest can be selected in the monitor but add nothing.
    const Case cases[] = {
        { "controller 7", juce::MidiMessage::controllerEvent (1, 7, 100), 1 },
        { "note-on", juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 1 },
        { "note-off", juce::MidiMessage::noteOff (2, 61), 1 },
        { "program change", juce::MidiMessage::programChange (1, 5), 0 },
        { "pitch bend", juce::MidiMessage::pitchWheel (1, 9000), 0 },
        { "system", juce::MidiMessage::midiClock(), 0 },
    };

    // Nothing selected yet: nothing to learn.
    runOnMessageThread ([this]
                        {
                            // Hits the learn button while the monitor has no selection yet, so
                            // this has to come before the loop, whose clicks leave one behind.
                            shown->click ({ 40, 110 });
                            EXPECT_EQ (crossfade->getNumMappings(), 0);
                        });

    for (const auto& c : cases)
    {
        runOnMessageThread ([&]
                            {
                                // Clearing first makes the count below belong to this case alone:
                                // 0 or 1.
                                crossfade->clearMappings();
                                feedRing (shared(), { c.message });
                                // The point is relative to the monitor. y 5 lies in the top row,
                                // which shows the message just fed.
                                shown->click ({ 20, 5 }, &editor->monitor); // the newest row
                                // Descriptions are compared because MidiMessage has no equality
                                // operator. The check also proves that the click did select the
                                // message, so a count of 0 comes from learning and not from a
                                // missed row.
                                EXPECT_TRUE (editor->monitor.getSelectedMessage().getDescription() == c.message.getDescription()) << c.what;
                                shown->click ({ 40, 110 }); // "learn"
                                EXPECT_EQ (crossfade->getNumMappings(), c.mappings) << c.what;
                            });
    }
}

// Counts the pixels whose red, green and blue each differ by less than 8 from the colour: a green
// of 128 matches 121 to 135. Blended edges of text mostly fall outside, and alpha is not looked
// at.
int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);

            if (std::abs (c.getRed() - colour.getRed()) < 8 && std::abs (c.getGreen() - colour.getGreen()) < 8
                && std::abs (c.getBlue() - colour.getBlue()) < 8)
                ++count;
        }

    return count;
}

TEST_F (CrossfadeEditor, ClickOnAMappingRowSwitchesItsFineFlag)
{
    runOnMessageThread ([this]
                        {
                            crossfade->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 100)));
                            crossfade->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 8, 100)));
                            auto mappings = crossfade->getMappings();
                            ASSERT_EQ (mappings.size(), 2u);
                            // Read from the list instead of assuming that the first mapping added
                            // is also the first row.
                            const auto firstRow = mappings[0]->message.getControllerNumber();

                            shown->click ({ 50, 5 }, &editor->mapList);

                            for (const auto& m : crossfade->getMappings())
                                EXPECT_EQ (m->fine.load(), m->message.getControllerNumber() == firstRow) << m->message.getDescription();

                            auto& list = editor->mapList;
                            // The snapshot shows whether the flag is drawn: the top 22 pixels must
                            // hold some green, the next 22, with the second mapping, none at all.
                            const auto image = list.createComponentSnapshot (list.getLocalBounds());
                            const juce::Colour green (0xff008000);
                            EXPECT_GT (countPixelsNear (image, { 0, 0, list.getWidth(), 22 }, green), 10);
                            EXPECT_EQ (countPixelsNear (image, { 0, 22, list.getWidth(), 22 }, green), 0);

                            // Two rows are filled, so this point lies just past them. The click
                            // must neither fail on a row that does not exist nor change the flags
                            // of the others.
                            shown->click ({ 50, 2 * ParameterEditor::MidiMapUI::rowPitch + 5 }, &list); // below the last row

                            for (const auto& m : crossfade->getMappings())
                                EXPECT_EQ (m->fine.load(), m->message.getControllerNumber() == firstRow);

                            // A second click on the same row takes the flag back, so it is a
                            // switch and not a one-way setting.
                            shown->click ({ 50, 5 }, &list);

                            for (const auto& m : crossfade->getMappings())
                                EXPECT_FALSE (m->fine.load());
                        });
}

TEST (ParameterEditor, OutlivingItsParameterEditsNothing)
{
    // An effect removed while its parameter's panel stays on the desktop.
    auto processor = std::make_unique<MessageThreadOwned<TestProcessor>>();
    // Both are declared outside the lambdas because they have to live on after the processor is
    // destroyed between the two calls.
    std::unique_ptr<ParameterEditor> editor;
    std::unique_ptr<ShownView> shown;

    runOnMessageThread ([&]
                        {
                            auto* level = (*processor)->addTestParameter ("Level", -24.0f, 12.0f);
                            level->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 100)));
                            editor = std::make_unique<ParameterEditor> (level);
                            shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (40, 40, 420, 400));
                        });

    // Destroys the parameter while the editor and its window still exist. From here on the
    // editor's own reference to it reads as null.
    processor.reset();

    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (editor->param.get(), nullptr);
                            // With a message selected, the learn click gets past the empty
                            // selection and meets the missing parameter instead.
                            feedRing (*MySharedData::getInstance(), { juce::MidiMessage::controllerEvent (1, 9, 1) });
                            shown->click ({ 20, 5 }, &editor->monitor);
                            shown->click ({ 40, 110 }); // "learn"
                            shown->click ({ 50, 5 }, &editor->mapList);
                            // Holding the button sends the slider change down the path that would
                            // set the current range. Without it the change would be ignored for
                            // that reason alone.
                            shown->mouseDown ({ 300, 50 });
                            editor->rangeSlider.setMinValue (editor->rangeSlider.getMaximum(), juce::sendNotificationSync);
                            shown->mouseUp ({ 300, 50 });
                            // Drawing has to cope without the parameter too, so the whole editor
                            // is painted once.
                            EXPECT_TRUE (editor->createComponentSnapshot (editor->getLocalBounds()).isValid());
                            shown.reset();
                            editor.reset();
                        });
}

//==============================================================================
struct MonitorFixture : ::testing::Test
{
    // The ring is filled after the monitor is shown, so the rows have to follow what arrives
    // later.
    void SetUp() override
    {
        runOnMessageThread ([this]
                            {
                                monitor = std::make_unique<MidiMonitor>();
                                monitor->setSize (202, 200);
                                shown = std::make_unique<ShownView> (*monitor, juce::Rectangle<int> (40, 40, 202, 200));
                                shared = MySharedData::getInstance();
                                feedRing (*shared, lettersAtoT());
                            });
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
                            {
                                // Window first, then the monitor, then the shared data, which the
                                // components may not outlast.
                                shown.reset();
                                monitor.reset();
                                shared.reset(); // the last holder: the shared data goes on the message thread
                            });
    }

    static int letter (const juce::MidiMessage& m) { return m.getControllerNumber(); } // 1 = A … 20 = T

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<MidiMonitor> monitor;
    std::unique_ptr<ShownView> shown;
};

TEST_F (MonitorFixture, RowsShowTheNewestFirstAndAClickPicksTheRowItHits)
{
    runOnMessageThread ([this]
                        {
                            // Controller 20 was fed last and so stands in row 0, 19 in row 1 and
                            // so on downwards.
                            for (int row = 0; row < MidiMonitor::numRows; ++row)
                                EXPECT_EQ (letter (monitor->getRowMessage (row)), 20 - row) << row;

                            // Pairs of a y position and the letter expected there. Rows are 20
                            // pixels high: 185 / 20 is row 9, which holds 20 - 9 = 11. The pair 39
                            // and 40 checks the border between rows 1 and 2.
                            const std::pair<int, int> clicks[] = { { 5, 20 }, { 185, 11 }, { 39, 19 }, { 40, 18 } };

                            for (const auto& [y, expected] : clicks)
                            {
                                shown->click ({ 30, y });
                                EXPECT_EQ (letter (monitor->getSelectedMessage()), expected) << "y " << y;
                            }
                        });
}

TEST_F (MonitorFixture, SelectedSourceIsHighlightedInItsRows)
{
    runOnMessageThread ([this]
                        {
                            const auto accent = monitor->findColour (10005);
                            auto highlighted = [this, accent] (int row)
                            {
                                // A new snapshot for each call, so the result reflects the latest
                                // click. The strip is inset within its row, which keeps a
                                // highlight in a neighbouring row out of the count.
                                const auto image = monitor->createComponentSnapshot (monitor->getLocalBounds());
                                return countPixelsNear (image, { 4, row * MidiMonitor::rowPitch + 2, 190, 16 }, accent) > 0;
                            };

                            // Checked before the click as well, to show that the accent colour is
                            // not there anyway. Row 1 holds another controller, so it must stay
                            // plain.
                            EXPECT_FALSE (highlighted (0));
                            shown->click ({ 30, 5 });
                            EXPECT_TRUE (highlighted (0));
                            EXPECT_FALSE (highlighted (1));
                        });

    // Note-on and note-off of one note and channel match; channels and controllers must agree.
    struct Case
    {
        juce::MidiMessage a, b;
        bool same;
    };

    // A source is the kind of message, its channel and its number; the value does not count, as
    // with 1 and 90 below. Controller 60 and note 60 differ despite equal numbers. A message that
    // is neither note nor controller matches nothing, not even its equal.
    const Case cases[] = {
        { juce::MidiMessage::noteOn (1, 60, 1.0f), juce::MidiMessage::noteOff (1, 60), true },
        { juce::MidiMessage::noteOn (1, 60, 1.0f), juce::MidiMessage::noteOn (2, 60, 1.0f), false },
        { juce::MidiMessage::controllerEvent (3, 7, 1), juce::MidiMessage::controllerEvent (3, 7, 90), true },
        { juce::MidiMessage::controllerEvent (3, 7, 1), juce::MidiMessage::controllerEvent (3, 8, 1), false },
        { juce::MidiMessage::controllerEvent (1, 60, 1), juce::MidiMessage::noteOn (1, 60, 1.0f), false },
        { juce::MidiMessage::programChange (1, 4), juce::MidiMessage::programChange (1, 4), false },
        { juce::MidiMessage::midiClock(), juce::MidiMessage::midiClock(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MidiMonitor::sameSource (c.a, c.b), c.same) << c.a.getDescription() << " / " << c.b.getDescription();
}

TEST_F (MonitorFixture, OneLineHeightShowsOnlyTheNewestCentred)
{
    runOnMessageThread ([this]
                        {
                            monitor->setSize (202, 25);
                            const auto image = monitor->createComponentSnapshot (monitor->getLocalBounds());
                            const auto text = monitor->findColour (10006);

                            // The text's horizontal extent, inside the 2-pixel outline.
                            int left = image.getWidth(), right = -1;

                            for (int y = 3; y < 22; ++y)
                                for (int x = 3; x < image.getWidth() - 3; ++x)
                                    if (countPixelsNear (image, { x, y, 1, 1 }, text) > 0)
                                    {
                                        left = juce::jmin (left, x);
                                        right = juce::jmax (right, x);
                                    }

                            ASSERT_GE (right, left);
                            // Equal margins left and right mean the text is centred; the 3 pixels
                            // allow for the glyphs' own side spacing.
                            EXPECT_NEAR (left, image.getWidth() - 1 - right, 3);

                            // The width of T's description alone.
                            const juce::Font font;
                            // A width close to that of one description rules out further text
                            // beside it.
                            EXPECT_NEAR (right - left + 1, font.getStringWidth (monitor->getRowMessage (0).getDescription()), 4);

                            // In the tall layout y 20 would fall into row 1 and pick S. With a
                            // single line, the whole height belongs to T.
                            shown->click ({ 30, 20 });
                            EXPECT_EQ (letter (monitor->getSelectedMessage()), 20);
                        });
}

//==============================================================================
TEST (MidiRing, RootKeepsShortMessagesAndLeavesSystemExclusiveOut)
{
    // Declared before the processor, which keeps only a pointer to it, so the play head is
    // destroyed after it.
    StaticPlayHead head;
    MessageThreadOwned<TestProcessor> proc;
    proc->isRoot = true;
    proc->setPlayHead (&head);
    runOnMessageThread ([&] { proc->prepareToPlay (44100.0, 64); });

    auto& shared = *proc->sharedData;
    // The ring is shared and may stand at any slot by now, so the check is made relative to this
    // index.
    const int before = shared.midiHistoryIndex;

    const juce::uint8 sysexData[] = { 0x7e, 0x7f, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09 };
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    // Placed between the two short messages, so that leaving it out must not end the loop early.
    // With its start and end bytes it is 14 long, and a MidiMessage of that length keeps its data
    // on the heap.
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysexData, (int) sizeof (sysexData)), 1);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 2);

    juce::AudioBuffer<float> audio (2, 64);
    audio.clear();
    proc->processBlock (audio, midi);

    // Three events went in but the index moves by two: the long one takes no slot, not even an
    // empty one.
    EXPECT_EQ (shared.midiHistoryIndex, (before + 2) % MySharedData::midiHistorySize);
    // Adding 19 modulo 20 steps back by one without going negative: from index 0 it gives slot 19,
    // and adding 18 gives slot 18.
    const auto newest = shared.midiHistory[(size_t) ((shared.midiHistoryIndex + 19) % 20)];
    const auto previous = shared.midiHistory[(size_t) ((shared.midiHistoryIndex + 18) % 20)];
    EXPECT_TRUE (newest.isNoteOn());
    EXPECT_TRUE (previous.isController());

    // Looks at every slot and not just the two new ones, since a long message anywhere in the ring
    // would break the rule of 3 bytes at most.
    for (const auto& m : shared.midiHistory)
        EXPECT_LE (m.getRawDataSize(), 3);
}
} // namespace
