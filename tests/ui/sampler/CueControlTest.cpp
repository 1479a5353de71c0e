/*
 * Checks the hot cue panel, whose waveform sits above a row of cue and clear buttons, against the
 * first player of a test processor. A press on the waveform makes a pending position in samples,
 * the plus button stores it in the player as a fraction of the clip, and the minus button clears
 * the selected cue. The button row learns of stored cues through the player's change message, so
 * tests either deliver that message by hand or poll for its effect.
 */
#include "ui/sampler/CueControl.h"

#include "sampler/SamplePlayer.h"
#include "ui/sampler/SamplerViewRig.h"
#include "ui/sampler/SamplerViewStage.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

namespace
{
struct CueControlTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            // The clip is filled before the view exists, so the waveform starts with 44100 samples
            // to map its pixels to.
            testing_support::SamplerViewRig::fillClip (player(), 44100);
            stage.show ([this]
            {
                auto cuePanel = std::make_unique<CueControl> (&player());
                cuePanel->setSize (width, 150);
                return cuePanel;
            });
        }));
    }

    // Read in SetUp(), which runs after the constructors, so a derived fixture has to set it in
    // its constructor to have an effect.
    int width = 350;

    SamplePlayer& player() { return *stage.kettle.proc->players[0]; }
    CueControl& panel() { return *stage.view; }
    CueWaveform& waveform() { return *panel().waveform; }

    // Takes a snapshot of the cue points, including the -1 of unset ones, so that a test can show
    // that none of them changed.
    std::vector<float> cues()
    {
        std::vector<float> all;

        for (int i = 0; i < SamplePlayer::numCues; ++i)
            all.push_back (player().getCuePoint (i));

        return all;
    }

    testing_support::SamplerViewStage<CueControl> stage;
};

// A 1000-pixel waveform, so that a pixel is 44.1 samples of a 44100-sample clip.
struct WideCueControlTest : CueControlTest
{
    WideCueControlTest() { width = 1000; }
};
} // namespace

TEST_F (CueControlTest, LaysOutTheWaveformOverEightSlotsAndHighlightsTheSetCues)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        EXPECT_EQ (panel().getName(), "Sampler Cues");
        EXPECT_EQ (panel().getTooltip(), "Sampler Cues \nHot cues for this sampler, for beat juggling");
        EXPECT_EQ (waveform().getBounds(), juce::Rectangle<int> (0, 0, 350, 100));
        EXPECT_EQ (waveform().getName(), "Cues");
        ASSERT_EQ (panel().cueButtons.size(), 8);

        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (panel().cueButtons[i]->getBounds(), juce::Rectangle<int> ((int) (43.0f * (float) i), 104, 19, 46)) << i;
            // A slot is 43 pixels wide and its clear button starts 19.5 pixels in. The cast drops
            // the fraction, so the one in slot 1 starts at 62, not 62.5.
            EXPECT_EQ (panel().clearButtons[i]->getBounds(), juce::Rectangle<int> ((int) (43.0f * (float) i + 19.5f), 104, 19, 46)) << i;
            EXPECT_EQ (panel().cueButtons[i]->getMidiParam(), &player().getPlayerParameter (SamplePlayer::firstCueIndex + i));
            EXPECT_EQ (panel().clearButtons[i]->getMidiParam(), &player().getPlayerParameter (SamplePlayer::firstClearCueIndex + i));

            // A new player has cues 1 to 4.
            EXPECT_EQ (panel().cueButtons[i]->isSet, i < 4) << i;
            EXPECT_EQ (panel().clearButtons[i]->isSet, i < 4) << i;
        }

        EXPECT_EQ (waveform().addCueButton.getBounds(), juce::Rectangle<int> (306, 4, 20, 20));
        EXPECT_EQ (waveform().removeCueButton.getBounds(), juce::Rectangle<int> (326, 4, 20, 20));
        // Plus needs a pending position and minus a selected cue, and a new panel has neither.
        EXPECT_FALSE (waveform().addCueButton.isEnabled());
        EXPECT_FALSE (waveform().removeCueButton.isEnabled());
        EXPECT_FALSE (waveform().loadButton.isVisible());
    }));
}

TEST_F (WideCueControlTest, APressPlacesAPendingCueThatPlusStoresInTheFirstFreeSlot)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        ASSERT_EQ (waveform().getWidth(), 1000);
        stage.shown->mouseDown ({ 400, 60 }, &waveform());
        stage.shown->mouseUp ({ 400, 60 }, &waveform());
        // Positions on the waveform are in samples: pixel 400 at 44.1 samples each is sample
        // 17640.
        EXPECT_FLOAT_EQ (waveform().pendingCuePosition, 44.1f * 400.0f);
        EXPECT_EQ (waveform().selectedCue, -1);
        EXPECT_TRUE (waveform().addCueButton.isEnabled());

        // Calling the handler directly runs the whole step before the next line, with no wait for
        // a click to be delivered.
        waveform().buttonClicked (&waveform().addCueButton);
        // The player keeps cues as fractions of the clip, 17640 / 44100 = 0.4. Slots 0 to 3 are
        // taken in a new player, so 4 is the first free one.
        EXPECT_FLOAT_EQ (player().getCuePoint (4), 0.4f);
        // Storing turns the pending position into the selected cue, which is why plus goes off and
        // minus comes on.
        EXPECT_EQ (waveform().selectedCue, 4);
        EXPECT_EQ (waveform().pendingCuePosition, -1.0f);
        EXPECT_FALSE (waveform().addCueButton.isEnabled());
        EXPECT_TRUE (waveform().removeCueButton.isEnabled());

        // The row shows it only with the player's next change message.
        EXPECT_FALSE (panel().cueButtons[4]->isSet);
        // Stands in for the delivery of the player's change message, which cannot arrive while
        // this job occupies the message thread.
        panel().changeListenerCallback (&player());
        EXPECT_TRUE (panel().cueButtons[4]->isSet);

        // With every cue set, "+" changes nothing.
        for (int i = 5; i < 8; ++i)
            player().setCuePoint (i, 0.9f);

        const auto before = cues();
        stage.shown->mouseDown ({ 100, 60 }, &waveform());
        stage.shown->mouseUp ({ 100, 60 }, &waveform());
        waveform().buttonClicked (&waveform().addCueButton);
        EXPECT_EQ (cues(), before);
        // The refused position stays pending instead of being dropped: pixel 100 is sample 4410.
        EXPECT_FLOAT_EQ (waveform().pendingCuePosition, 44.1f * 100.0f);
    }));
}

TEST_F (CueControlTest, PlusAfterTheClipWasClearedChangesNothing)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        // Makes sure that a slot is free, so that a full cue list cannot be the reason why plus
        // does nothing.
        player().setCuePoint (6, -1.0f);
        stage.shown->mouseDown ({ 140, 60 }, &waveform());
        stage.shown->mouseUp ({ 140, 60 }, &waveform());
        ASSERT_GT (waveform().pendingCuePosition, 0.0f);

        // The pending sample position outlives the clip. Dividing it by the new length of 0 would
        // give an infinite cue, so nothing may be stored.
        testing_support::SamplerViewRig::fillClip (player(), 0);
        const auto before = cues();
        waveform().buttonClicked (&waveform().addCueButton);
        EXPECT_EQ (cues(), before);

        for (auto c : cues())
            EXPECT_TRUE (std::isfinite (c));
    }));
}

TEST_F (CueControlTest, MinusClearsTheCueOfThePressedMarker)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        waveform().buttonClicked (&waveform().removeCueButton); // nothing selected
        EXPECT_EQ (player().getCuePoint (2), 0.5f);

        auto* marker = waveform().cueMarkers[2];
        ASSERT_TRUE (marker->isVisible());
        // The point is relative to the marker, not to the waveform. A press here selects the cue
        // and leaves no pending position.
        stage.shown->mouseDown ({ marker->getWidth() / 2, 10 }, marker);
        stage.shown->mouseUp ({ marker->getWidth() / 2, 10 }, marker);
        EXPECT_EQ (waveform().selectedCue, 2);
        EXPECT_EQ (waveform().pendingCuePosition, -1.0f);
        EXPECT_TRUE (waveform().removeCueButton.isEnabled());

        waveform().buttonClicked (&waveform().removeCueButton);
        EXPECT_EQ (player().getCuePoint (2), -1.0f);
        EXPECT_EQ (waveform().selectedCue, -1);
        // Checked within the same job, so the marker has to be hidden by the click handler itself
        // and not by a later message.
        EXPECT_FALSE (marker->isVisible());
    }));
}

TEST_F (CueControlTest, AClearButtonRemovesItsCueAndItsHighlightAtOnce)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto* clear = panel().clearButtons[1];
        stage.shown->click ({ 5, 20 }, clear);
    }));

    // Polled from the test thread in short jobs, which leaves the message thread free between two
    // looks to handle what the click set off.
    EXPECT_TRUE (testing_support::waitFor ([this]
    {
        bool cleared = false;
        runOnMessageThread ([&] { cleared = ! panel().cueButtons[1]->isSet && ! panel().clearButtons[1]->isSet; });
        return cleared;
    }));
    EXPECT_EQ (player().getCuePoint (1), -1.0f);
}

TEST_F (CueControlTest, TheWaveformDrawsItsPendingCueLineAndNothingWhenNarrow)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        waveform().setSize (350, 100);
        // Sample 17640 at 126 samples per pixel (44100 / 350) falls on pixel 140, where the line's
        // colour is read.
        waveform().pendingCuePosition = 44100.0f * 0.4f;
        const auto withLine = waveform().createComponentSnapshot (waveform().getLocalBounds());
        EXPECT_EQ (withLine.getPixelAt (140, 50), waveform().findColour (StyleSheet::accentColorId).withAlpha (1.0f));

        // On the visible range's first sample: no line.
        waveform().pendingCuePosition = 0.0f;
        const auto atStart = waveform().createComponentSnapshot (waveform().getLocalBounds());
        EXPECT_NE (atStart.getPixelAt (0, 50), waveform().findColour (StyleSheet::accentColorId).withAlpha (1.0f));

        // Narrower than 70 pixels: the view paints nothing of its own.
        waveform().setSize (60, 100);
        juce::Image image (juce::Image::ARGB, 60, 100, true);
        juce::Graphics g (image);
        // Painted directly and not through a snapshot, because a snapshot would also contain the
        // child buttons and so would not be blank.
        waveform().paint (g);
        EXPECT_TRUE (testing_support::imageIsBlank (image));
    }));
}
