/*
 * Checks the tempo and key panel against a real player: its layout and starting state, and what
 * its boxes and tempo slider do to the player's parameters. Each test calls show() first, which
 * sets the sync lock and then builds the panel over the first pad's player. The tests then act on
 * the panel and read the result back from the parameters, doing both on the message thread.
 */
#include "ui/sampler/SyncControl.h"

#include "sampler/SamplePlayer.h"
#include "ui/sampler/SamplerViewStage.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

namespace
{
struct SyncControlTest : ::testing::Test
{
    // The processor's pads start with "Sync Lock" on.
    void show (bool syncLock = false)
    {
        // Must come before the panel is built, because the panel takes its slider lock from this
        // value at construction.
        param (SamplePlayer::syncLockIndex).setPlainValue (syncLock ? 1.0f : 0.0f);

        // A failed ASSERT here returns from show() but does not stop the test that called it.
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            stage.show ([this] { return std::make_unique<SyncControl> (&player()); });
        }));
    }

    SamplePlayer& player() { return *stage.kettle.proc->players[0]; }
    MidiParam& param (int index) { return player().getPlayerParameter (index); }
    SyncControl& panel() { return *stage.view; }

    testing_support::SamplerViewStage<SyncControl> stage;
};
} // namespace

TEST_F (SyncControlTest, LaysOutInThirdsWithPlaceholdersAndHidesApplyAndSyncPosition)
{
    show();

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        EXPECT_EQ (panel().getName(), "Tempo & Key");
        EXPECT_EQ (panel().getBounds().getWidth(), 180);
        EXPECT_EQ (panel().getBounds().getHeight(), 150);
        EXPECT_EQ (panel().resyncButton.getBounds(), juce::Rectangle<int> (0, 0, 62, 20));
        EXPECT_EQ (panel().syncLockButton.getBounds(), juce::Rectangle<int> (62, 0, 27, 20));
        // Three columns of 180 / 3 = 60 px. The sliders end at 22 + 88 = 110, and the boxes fill
        // 130 to 150, the panel's full height.
        EXPECT_EQ (panel().tempoSlider.getBounds(), juce::Rectangle<int> (0, 22, 60, 88));
        EXPECT_EQ (panel().pitchSlider.getBounds(), juce::Rectangle<int> (60, 22, 60, 88));
        EXPECT_EQ (panel().speedSlider.getBounds(), juce::Rectangle<int> (120, 22, 60, 88));
        EXPECT_EQ (panel().lengthBox.getBounds(), juce::Rectangle<int> (0, 130, 60, 20));
        EXPECT_EQ (panel().keyBox.getBounds(), juce::Rectangle<int> (60, 130, 60, 20));
        EXPECT_FALSE (panel().applyButton.isVisible());
        EXPECT_FALSE (panel().syncPositionButton.isVisible());
        EXPECT_EQ (panel().speedSlider.getName(), "Freq");
        // Compares addresses, so the slider must be attached to this very parameter and not to one
        // of equal value.
        EXPECT_EQ (panel().speedSlider.getMidiParam(), &param (SamplePlayer::speedIndex));
        EXPECT_EQ (panel().pitchSlider.getName(), "Pitch");
        EXPECT_EQ (panel().getTooltip(), "Speed & Pitch \nChange the tempo and pitch properties of the object here. "
                                         "You can also sync to master tempo and key");

        // Index -1 means no item is chosen, so the "1" below is placeholder text.
        EXPECT_EQ (panel().lengthBox.getSelectedItemIndex(), -1);
        EXPECT_EQ (panel().lengthBox.getTextWhenNothingSelected(), "1");
        EXPECT_EQ (panel().keyBox.getSelectedItemIndex(), -1);
        EXPECT_EQ (panel().keyBox.getTextWhenNothingSelected(), "0");

        // ASSERT leaves the lambda on a wrong count, before the items are looked up by index.
        ASSERT_EQ (panel().lengthBox.getNumItems(), 8);
        EXPECT_EQ (panel().lengthBox.getItemText (5), "8");
        EXPECT_EQ (panel().lengthBox.getItemId (7), 16);

        ASSERT_EQ (panel().keyBox.getNumItems(), 25);
        // Ids are the offset plus 13: +12 has 25, 0 has 13 and -12 has 1. That keeps them clear of
        // 0, which a ComboBox reads as no selection.
        EXPECT_EQ (panel().keyBox.getItemText (0), " +12");
        EXPECT_EQ (panel().keyBox.getItemId (0), 25);
        EXPECT_EQ (panel().keyBox.getItemText (12), " 0");
        EXPECT_EQ (panel().keyBox.getItemText (24), " -12");
        EXPECT_EQ (panel().keyBox.getItemId (24), 1);

        EXPECT_FALSE (panel().isTempoSliderLocked());
    }));
}

TEST_F (SyncControlTest, TheBoxesSetTheSyncLengthAndTheKeyWithThePitch)
{
    show();

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        // Takes an id, not an index: id 8 is the item at index 5. The synchronous notification
        // lets the parameters be read on the next line.
        panel().lengthBox.setSelectedId (8, juce::sendNotificationSync);
        EXPECT_EQ (param (SamplePlayer::syncedLengthIndex).getPlainValue(), 8.0f);
        EXPECT_EQ (param (SamplePlayer::resyncIndex).getPlainValue(), 0.0f);

        auto& key = player().shifter.getParameter (BPMShifter::keyIndex);

        // Offset 0 follows 3, so it proves a return to zero and not an untouched default.
        for (const auto& [id, offset] : { std::pair<int, float> { 16, 3.0f }, { 13, 0.0f }, { 8, -5.0f } })
        {
            panel().keyBox.setSelectedId (id, juce::sendNotificationSync);
            EXPECT_EQ (key.getPlainValue(), offset) << id;
            EXPECT_EQ (param (SamplePlayer::pitchIndex).getPlainValue(), offset) << id;
        }
    }));
}

TEST_F (SyncControlTest, WithSyncLockOnALengthResyncsAndTheTempoSliderStaysLocked)
{
    show (true);

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        EXPECT_TRUE (panel().isTempoSliderLocked());
        EXPECT_FALSE (panel().tempoSlider.isEnabled());

        panel().lengthBox.setSelectedId (4, juce::sendNotificationSync);
        EXPECT_EQ (param (SamplePlayer::syncedLengthIndex).getPlainValue(), 4.0f);
        // The same kind of choice left this at 0 with the lock off.
        EXPECT_EQ (param (SamplePlayer::resyncIndex).getPlainValue(), 1.0f);

        // Set when built: switching the lock off in this panel leaves the slider locked.
        param (SamplePlayer::syncLockIndex).setPlainValue (0.0f);
        // Read after unlocking, so the comparison below covers the drag alone.
        const float tempo = param (SamplePlayer::tempoIndex).getPlainValue();
        stage.shown->drag ({ 30, 100 }, { 30, 30 }, &panel().tempoSlider);
        EXPECT_TRUE (panel().isTempoSliderLocked());
        EXPECT_EQ (param (SamplePlayer::tempoIndex).getPlainValue(), tempo);
    }));
}
