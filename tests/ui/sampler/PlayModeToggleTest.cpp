/*
 * Checks the button that shows a player's mode and steps it on a click. The next mode depends on
 * the current one and on how much of a bar the clip fills, so the tests prepare clip and mode
 * first, click, and then read the mode back from the player. Rebinding to another player and the
 * loss of the bound player are covered too. Change messages from the player arrive asynchronously,
 * so the message queue is drained before they are counted.
 */
#include "ui/sampler/PlayModeToggle.h"

#include "SamplerViewRig.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::SamplerViewRig;
using testing_support::ShownSamplerView;

namespace
{
struct PlayModeChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

class PlayModeToggleTest : public testing_support::FirstPadViewTest {};

// 120 BPM 4/4 at 44.1 kHz: 88200 samples per bar.
TEST_F (PlayModeToggleTest, ClicksStepTheModeByTheClipsLength)
{
    struct Case
    {
        int length;
        bool loading;
        int from;
        int to;
    };

    // Looping is offered from 0.8 of a bar: 0.8 * 88200 = 70560 samples still go from sample to
    // loop mode, while one sample less skips ahead to drum mode.
    const Case cases[] = {
        { 88200, false, SamplePlayer::sampleMode, SamplePlayer::loopMode },
        { 88200, false, SamplePlayer::loopMode, SamplePlayer::drumMode },
        { 88200, false, SamplePlayer::drumMode, SamplePlayer::sampleMode },
        { 70560, false, SamplePlayer::sampleMode, SamplePlayer::loopMode }, // exactly 0.8 bar
        { 70559, false, SamplePlayer::sampleMode, SamplePlayer::drumMode },
        { 88200, true, SamplePlayer::sampleMode, SamplePlayer::drumMode }, // still loading: no samples
    };

    // The lengths in the table mean what they say only at this tempo and sample rate, so a
    // different rig has to stop the test here.
    ASSERT_EQ (rig.rig.samplesPerBar(), 88200);
    ShownSamplerView<PlayModeToggle> v ({ 100, 100, 75, 36 }, &player);

    for (const auto& c : cases)
    {
        SamplerViewRig::fillClip (player, c.length);
        // Set after the clip is filled: the samples are there, but the click has to treat a
        // loading clip as having none.
        player.clip->loading = c.loading;

        runOnMessageThread ([&]
        {
            // The loop flag is brought in line with the starting mode, so the check of isLooping()
            // afterwards shows what the click did and not what the previous case left.
            player.setLooping (c.from == SamplePlayer::loopMode);
            player.playMode = c.from;
            v.shown->click ({ 30, 20 });
            EXPECT_EQ (player.playMode.load(), c.to) << c.length << " from " << c.from;
            EXPECT_EQ (player.isLooping(), c.to == SamplePlayer::loopMode) << c.length << " from " << c.from;
        });

        // Cleared so that the loading state does not outlast its case.
        player.clip->loading = false;
        SamplerViewRig::settle();
    }
}

TEST_F (PlayModeToggleTest, TrackModeStaysButIsAnnounced)
{
    SamplerViewRig::fillClip (player, 61 * 44100);
    ShownSamplerView<PlayModeToggle> v ({ 100, 100, 75, 36 }, &player);
    PlayModeChangeCounter counter;

    runOnMessageThread ([&]
    {
        player.playMode = SamplePlayer::trackMode;
        player.addChangeListener (&counter);
        v.shown->click ({ 30, 20 });
    });
    // The announcement is posted to the message queue, so without this the counter could still be
    // 0.
    testing_support::drainMessageQueue();

    runOnMessageThread ([&]
    {
        EXPECT_EQ (player.playMode.load(), SamplePlayer::trackMode);
        // At least one, because pending change messages can be merged and their exact number is
        // not part of the rule.
        EXPECT_GE (counter.count, 1);
        // The counter is a local, so it has to be removed before it goes out of scope, or the
        // player would keep a dangling listener.
        player.removeChangeListener (&counter);
        EXPECT_EQ (v.view->getTooltip(), "Play mode\nIndicates the current play mode: Track, Sample, Loop or Drum");
    });
}

TEST_F (PlayModeToggleTest, ARebindMovesTheClicksToTheOtherPlayer)
{
    SamplerViewRig::fillClip (rig.pad (1), 88200);
    ShownSamplerView<PlayModeToggle> v ({ 100, 100, 75, 36 }, &player);

    runOnMessageThread ([&]
    {
        auto& other = rig.pad (1);
        // Both players start in drum mode, so the step to sample mode shows which of them received
        // the click.
        player.playMode = SamplePlayer::drumMode;
        other.playMode = SamplePlayer::drumMode;
        v.view->setPlayer (&other);
        EXPECT_EQ (v.view->getPlayer(), &other);
        v.shown->click ({ 30, 20 });
        EXPECT_EQ (other.playMode.load(), SamplePlayer::sampleMode);
        EXPECT_EQ (player.playMode.load(), SamplePlayer::drumMode);
    });
}

TEST_F (PlayModeToggleTest, AfterThePlayerIsGoneClicksDoNothingAndOnlyFrameAndCaptionAreDrawn)
{
    std::unique_ptr<SamplePlayer> own;
    // Built in a message-thread job, and destroyed in one further down, while the view is still
    // showing it.
    runOnMessageThread ([&] { own = std::make_unique<SamplePlayer>(); });
    ShownSamplerView<PlayModeToggle> v ({ 100, 100, 75, 36 }, own.get());

    runOnMessageThread ([&]
    {
        own->playMode = SamplePlayer::sampleMode;
        const auto withSymbol = v.renderOwnPaint();
        // The view does not own the player and has to notice its end by itself: getPlayer() turns
        // null without a call to setPlayer().
        own.reset();
        EXPECT_EQ (v.view->getPlayer(), nullptr);
        v.shown->click ({ 30, 20 });

        const auto without = v.renderOwnPaint();
        // The bar of the Sample symbol at y = 24 is gone; the frame's corner stays.
        EXPECT_GT (withSymbol.getPixelAt (37, 24).getAlpha(), 0);
        // The same pixel is compared before and after, so the missing symbol is due to the missing
        // player and not to where the pixel lies.
        EXPECT_EQ (without.getPixelAt (37, 24).getAlpha(), 0);
        EXPECT_GT (without.getPixelAt (1, 18).getAlpha(), 0);
    });
}
} // namespace
