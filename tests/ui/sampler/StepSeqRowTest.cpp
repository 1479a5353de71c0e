/*
 * A row of the step grid keeps one box per visible note of a sequence, and these tests change the
 * sequence and then call update() to see which boxes appear, stay or go. The row does not follow
 * the sequence by itself here, so each change needs that call before the boxes are read.
 * Everything that touches the row runs on the message thread; the one test that leaves it does so
 * to let a posted call run.
 */
#include "ui/sampler/StepSeqRow.h"

#include "plugin/Globals.h"

#include "ui/sampler/SamplerViewStage.h"
#include "ui/sampler/StepSeqViewer.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

namespace
{
// One row of the processor's clip, 640 x 28, in a window.
struct StepRowTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            clip().getRow (65)->note = 65;
            stage.show ([this]
            {
                auto r = std::make_unique<StepSeqRow> (clip().getRow (65), 65);
                r->setSize (640, 28);
                return r;
            });
        }));
    }

    MidiClip& clip() { return stage.kettle.proc->beatClip; }
    StepSeqRow& row() { return *stage.view; }
    BeatSequence& sequence() { return *clip().getRow (65); }

    BeatSequence::NoteEvent::Ptr add (float start, float length, float velocity = 1.0f)
    {
        sequence().addNote (start, length, velocity);
        // Takes the last note in the list for the one just added, which holds here because each
        // test adds to an empty row or later in time than the notes already there.
        return sequence().getNotes().getLast();
    }

    testing_support::SamplerViewStage<StepSeqRow> stage;
};
} // namespace

TEST_F (StepRowTest, NotesGetBoxesWhileAnEdgeLiesInsideTheBar)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        // The row's 640 px span four beats, 160 px each: a start of 3.5 gives x = 560 and a length
        // of 1 gives 160 px, even where the box runs past the bar. The note from 0 to 4 has its
        // edges on the bar's limits, not inside them, and gets no box.
        const struct
        {
            float start, length;
            bool boxed;
            juce::Rectangle<int> bounds;
        } cases[] = { { 0.0f, 0.125f, true, { 0, 0, 20, 28 } },
                      { 0.0f, 4.0f, false, {} },
                      { 0.0f, 0.0f, false, {} },
                      { 3.5f, 1.0f, true, { 560, 0, 160, 28 } },
                      { -0.5f, 1.0f, true, { -80, 0, 160, 28 } },
                      { 1.0f, 0.5f, true, { 160, 0, 80, 28 } } };

        for (const auto& c : cases)
        {
            // The range reaches below zero because one case starts before the bar. The update that
            // follows drops the previous case's box, so the count below belongs to this case
            // alone.
            clip().clearRange (-100.0f, 100.0f);
            row().update();
            const auto note = add (c.start, c.length);
            row().update();
            ASSERT_EQ (row().boxes.size(), c.boxed ? 1 : 0) << c.start << " + " << c.length;

            if (c.boxed)
            {
                EXPECT_EQ (row().boxes[0]->event, note);
                EXPECT_EQ (row().boxes[0]->getBounds(), c.bounds) << c.start << " + " << c.length;
                EXPECT_EQ (row().boxes[0]->getName(), "StepBox");
            }
        }

        // A note moved to another row loses its box here at the next update.
        const auto note = sequence().getNotes()[0];
        // The number changes before the note joins row 66, and the pointer held here keeps the
        // note alive between the two rows.
        note->noteNumber = 66;
        sequence().removeNote (note.get());
        clip().getRow (66)->appendNote (note);
        row().update();
        EXPECT_TRUE (row().boxes.isEmpty());
    }));
}

TEST_F (StepRowTest, AHeldBoxOutlivesItsNoteUntilReleased)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto note = add (1.0f, 0.5f);
        row().update();
        ASSERT_EQ (row().boxes.size(), 1);
        auto* box = row().boxes[0];

        stage.shown->mouseDown ({ 20, 10 }, box);
        EXPECT_TRUE (box->isBeingPressed());
        sequence().removeNote (note.get());
        // The note is gone but its box is still pressed, so the update must leave the box in place
        // for the release that follows.
        row().update();
        ASSERT_EQ (row().boxes.size(), 1);

        stage.shown->mouseUp ({ 20, 10 }, box);
        row().update();
        EXPECT_TRUE (row().boxes.isEmpty());
    }));
}

TEST_F (StepRowTest, ACursorUpdatePostedByAPaintSkipsABoxDeletedMeanwhile)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        add (1.0f, 0.5f);
        row().update();
        juce::Image image (juce::Image::ARGB, 80, 28, true);
        juce::Graphics g (image);
        row().boxes[0]->paint (g);
        row().boxes.clear(); // before the posted call runs
    }));

    testing_support::drainMessageQueue();
    // There is no value to compare: the test passes if the posted call finds its box gone and
    // returns.
    SUCCEED();
}

TEST_F (StepRowTest, BoxColourFollowsSelectionHoverAndVelocity)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto loud = add (0.0f, 0.5f, 1.0f);
        const auto soft = add (2.0f, 0.5f, 0.0f);
        row().update();
        ASSERT_EQ (row().boxes.size(), 2);
        stage.shown->mouseMove ({ 600, 10 }, &row()); // elsewhere

        StepSeqViewer::clearSelection();
        selectedStepNotes.add (loud.get());
        selectedStepNotes.add (soft.get());

        const auto accent = row().findColour (StyleSheet::accentColorId);
        // With both notes selected, velocity scales this base from 0.8 to 1.2 and saturation from
        // 0.3 to 1. An accent brightness of 0.5 would give a base of 0.35, then 0.28 for the soft
        // note and 0.42 for the loud one.
        const float base = accent.getBrightness() * 0.7f;

        const auto a = row().boxes[0]->getFillColour();
        EXPECT_NEAR (a.getHue(), accent.getHue(), 0.01f);
        EXPECT_NEAR (a.getSaturation(), 1.0f, 0.01f);
        EXPECT_NEAR (a.getBrightness(), juce::jmin (1.0f, base * 1.2f), 0.01f);

        const auto b = row().boxes[1]->getFillColour();
        EXPECT_NEAR (b.getSaturation(), 0.3f, 0.01f);
        EXPECT_NEAR (b.getBrightness(), base * 0.8f, 0.01f);

        StepSeqViewer::clearSelection();

        // Unselected: the note's own colour, by velocity.
        const auto own = juce::Colour (loud->colour.load());
        const auto c = row().boxes[0]->getFillColour();
        EXPECT_NEAR (c.getHue(), own.getHue(), 0.01f);
        EXPECT_NEAR (c.getBrightness(), juce::jmin (1.0f, own.getBrightness() * 1.2f), 0.01f);
    }));
}
