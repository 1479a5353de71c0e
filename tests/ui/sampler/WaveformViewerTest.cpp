/*
 * Checks how WaveformViewer lays itself out, paints, follows its player and turns mouse and key
 * input into cue, speed and note changes. A test usually fills the pad's clip, lets queued
 * messages settle, shows a 300 x 100 view and calls updateFromPlayer before reading the view's
 * members. View work runs inside runOnMessageThread, while audio blocks are run by hand from the
 * test thread in between. Changes made by a press or release reach the play position only once a
 * block has run, so the order of settling, running and checking matters. An ASSERT inside one of
 * the lambdas leaves just that lambda, not the test.
 */
#include "ui/sampler/WaveformViewer.h"

#include "SamplerViewRig.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::SamplerViewRig;
using testing_support::ShownSamplerView;

namespace
{
// Clip lengths are written as seconds times this rate, so 10 s is 441000 samples.
constexpr int waveformViewerTestRate = 44100;

class WaveformViewerTest : public testing_support::FirstPadViewTest {};

TEST_F (WaveformViewerTest, SmallViewsDrawNothingAndTheCompactFormOnlyTheBarAndDot)
{
    // The clip has audio, so a blank picture below comes from the view's size and not from an
    // empty pad.
    SamplerViewRig::fillClip (player, 10 * waveformViewerTestRate);
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);

    runOnMessageThread ([&]
    {
        // Each size is too small in one direction only, so the width and the height limits are
        // tested apart.
        for (auto size : { juce::Point<int> (69, 100), juce::Point<int> (300, 9) })
        {
            v.view->setSize (size.x, size.y);
            EXPECT_TRUE (testing_support::imageIsBlank (v.renderOwnPaint())) << size.toString();
        }

        v.view->setSize (300, 30);
        const auto image = v.render();
        // The grey bar across, the white dot at progress 0 on the left.
        EXPECT_EQ (image.getPixelAt (150, 15), juce::Colour (0xff808080));
        EXPECT_EQ (image.getPixelAt (11, 15), juce::Colours::white);
        // Above the bar nothing is painted: the compact form has no waveform behind it.
        EXPECT_EQ (image.getPixelAt (150, 3).getAlpha(), 0);
        EXPECT_FALSE (v.view->loadButton.isVisible());
    });
}

TEST_F (WaveformViewerTest, LoadButtonSitsInTheCornerWithAudioAndInTheMiddleWithout)
{
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);

    runOnMessageThread ([&]
    {
        // Across, (300 - 25) / 2 = 137.5 lands on 138. Down, 25 px centres the button in the 75 px
        // above the overview strip, not in the full height of 100.
        EXPECT_EQ (v.view->loadButton.getBounds(), juce::Rectangle<int> (138, 25, 25, 25));
        EXPECT_EQ (v.view->loadButton.getTooltip(), "Load\nLoad a sample, or manage the library");
        EXPECT_FALSE (v.view->loadButton.getToggleState());
        EXPECT_EQ (v.view->getName(), "WaveformViewer");
        EXPECT_EQ (v.view->getTimerInterval(), 50);
        EXPECT_FALSE (v.view->refreshButton.isVisible());
    });

    SamplerViewRig::fillClip (player, 10 * waveformViewerTestRate);

    runOnMessageThread ([&]
    {
        // The clip was filled after the view was made, so the view is told to read its player
        // again before its layout is checked.
        v.view->updateFromPlayer();
        EXPECT_EQ (v.view->loadButton.getBounds(), juce::Rectangle<int> (280, 2, 18, 18));
        EXPECT_TRUE (v.view->loadButton.getToggleState());
    });
}

TEST_F (WaveformViewerTest, ATrackShowsTheOverviewAndTakesItsRangeAShortClipTheWholeClip)
{
    struct Case
    {
        int seconds;
        bool overview;
    };

    // The length from which a clip counts as a track lies between these two, 10 s and 61 s.
    for (const auto c : { Case { 61, true }, Case { 10, false } })
    {
        SamplerViewRig::fillClip (player, c.seconds * waveformViewerTestRate,
                                  [] (int, int i) { return 0.5f * std::sin ((float) i * 0.01f); });
        ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);

        runOnMessageThread ([&]
        {
            auto& viewer = *v.view;
            viewer.updateFromPlayer();
            ASSERT_NE (viewer.overview, nullptr);
            EXPECT_EQ (viewer.overview->isVisible(), c.overview) << c.seconds;
            // The strip takes the bottom quarter, with 1 px free on either side (300 - 2 = 298).
            // Its bounds are the same whether it is visible or not.
            EXPECT_EQ (viewer.overview->getBounds(), juce::Rectangle<int> (1, 75, 298, 25));

            viewer.overview->start = 0.25;
            viewer.overview->width = 0.5;
            // Stands in for the overview's change message. With 61 s the view takes over 0.25 and
            // 0.5; with 10 s the overview is hidden, its range is ignored and the view stays at
            // the whole clip, 0 and 1.
            viewer.changeListenerCallback (viewer.overview.get());
            EXPECT_FLOAT_EQ (viewer.visibleStart, c.overview ? 0.25f : 0.0f) << c.seconds;
            EXPECT_FLOAT_EQ (viewer.visibleWidth, c.overview ? 0.5f : 1.0f) << c.seconds;

            // An envelope was built from the overview of levels.
            EXPECT_GT (viewer.waveformPath.getBounds().getHeight(), 10.0f);
        });
    }
}

TEST_F (WaveformViewerTest, FewerThanAHundredVisibleSamplesGiveNoEnvelope)
{
    // One sample below the hundred an envelope needs, with the whole clip in view.
    SamplerViewRig::fillClip (player, 99);
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);

    runOnMessageThread ([&]
    {
        v.view->buildWaveformPath();
        EXPECT_TRUE (v.view->waveformPath.getBounds().isEmpty());
    });
}

TEST_F (WaveformViewerTest, CueMarkersSitOverTheirCuesAndStayShownAfterAChangeMessage)
{
    SamplerViewRig::fillClip (player, 10 * waveformViewerTestRate);
    runOnMessageThread ([&]
    {
        // Gives 0.1, 0.35, 0.6 and 0.85. Cue 0 is then moved to 0.25, so the order of the cues
        // stays the same and its marker has a round position to check.
        for (int i = 0; i < 4; ++i)
            player.setCuePoint (i, 0.25f * (float) i + 0.1f);

        player.setCuePoint (0, 0.25f);
    });
    SamplerViewRig::settle();

    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);

    runOnMessageThread ([&]
    {
        auto& viewer = *v.view;
        viewer.updateFromPlayer();

        // Round 0 checks the state after updateFromPlayer, round 1 the state after the change
        // callback that ends round 0.
        for (int round = 0; round < 2; ++round)
        {
            for (int i = 0; i < 4; ++i)
            {
                auto* marker = viewer.cueMarkers[i];
                const auto c = player.getCuePoint (i);
                // The cue's fraction spans 292 px starting 4 px in, and half the marker's width of
                // 20 is taken off to centre it. Cue 0 at 0.25 gives 73 + 4 - 10 = 67.
                EXPECT_EQ (marker->getX(), (int) (292.0f * c + 4.0f - 10.0f)) << i;
                EXPECT_EQ (marker->getBounds().withX (0), juce::Rectangle<int> (0, 5, 20, 90));
                EXPECT_TRUE (marker->isVisible()) << "marker " << i << " round " << round;
            }

            EXPECT_EQ (viewer.cueMarkers[0]->getX(), 67);
            // The player's change message: markers that did not move stay shown.
            viewer.changeListenerCallback (&player);
        }
    });
}

TEST_F (WaveformViewerTest, DraggingAMarkerMovesItsCueAndDeleteClearsItWithoutShift)
{
    SamplerViewRig::fillClip (player, 10 * waveformViewerTestRate);
    runOnMessageThread ([&] { player.setCuePoint (1, 0.3f); });
    SamplerViewRig::settle();
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);

    runOnMessageThread ([&]
    {
        v.view->updateFromPlayer();
        auto* marker = v.view->cueMarkers[1];
        ASSERT_TRUE (marker->isVisible());
        const auto from = marker->getBounds().getCentre();
        // The marker scale run backwards: (180 - 4) / 292 = 0.603, which is within the 0.004
        // allowed around 0.6. One pixel is worth about 0.0034, so the tolerance is little more
        // than a pixel.
        v.shown->drag (from, { 180, from.y });
        EXPECT_NEAR (player.getCuePoint (1), 0.6f, 0.004f);

        // With shift held the key must leave the cue where the drag put it.
        marker->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0), marker);
        EXPECT_NEAR (player.getCuePoint (1), 0.6f, 0.004f);

        for (auto key : { juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey })
        {
            // The key before has cleared the cue, so it is set again for each pass.
            player.setCuePoint (1, 0.5f);
            // The return value is false although the cue is cleared, so JUCE goes on offering the
            // key press to other components. A cue of -1 means that it is not set.
            EXPECT_FALSE (marker->keyPressed (juce::KeyPress (key), marker));
            EXPECT_EQ (player.getCuePoint (1), -1.0f) << key;
        }
    });
}

// A 20 s clip playing from 5 s, its cues cleared so no marker takes the press; the press lands on the play position.
TEST_F (WaveformViewerTest, ScrubbingAheadSetsTheSpeedOrJumpsAndReleaseRestoresIt)
{
    const int length = 20 * waveformViewerTestRate;
    SamplerViewRig::fillClip (player, length, [] (int, int i) { return 0.3f * std::sin ((float) i * 0.05f); });
    runOnMessageThread ([&]
    {
        for (int i = 0; i < SamplePlayer::numCues; ++i)
            player.setCuePoint (i, -1.0f);
    });
    SamplerViewRig::settle();
    // The note starts 220500 samples in, a quarter of the clip, and the blocks below are needed
    // before the pad plays from there.
    player.startNote (5 * waveformViewerTestRate, 1.0f);

    for (int i = 0; i < 4; ++i)
        SamplerViewRig::runBlock (player);

    ASSERT_TRUE (player.isPlaying());
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);

    struct Case
    {
        double secondsAhead;
        float freq;
        bool jumps;
    };

    // Both cases drag ahead of the play position. 2 s ahead is reached by playing faster, at 8; 10
    // s ahead is reached by a jump, with the speed at 4.
    for (const auto c : { Case { 2.0, 8.0f, false }, Case { 10.0, 4.0f, true } })
    {
        runOnMessageThread ([&]
        {
            auto& viewer = *v.view;
            viewer.updateFromPlayer();
            const auto pos = player.getPlayPosition();
            // Maps a sample to a pixel of the 300 px view: 5 s of 20 s is x = 75, and 2 s ahead is
            // 30 px further right. One pixel covers 2940 samples, so positions are rounded.
            const auto xAt = [&] (double sample) { return juce::roundToInt (sample / length * 300.0); };
            // The view's own 50 ms timer is stopped so that the timerCallback called below is the
            // step that turns the drag into a speed or a jump.
            viewer.stopTimer();
            v.shown->mouseDown ({ xAt (pos), 50 });
            EXPECT_TRUE (player.scrubbing.load());
            // The press alone holds playback still; a speed comes only with the drag and the timer
            // step after it.
            EXPECT_EQ (player.getPlayerParameter (SamplePlayer::freqIndex).getPlainValue(), 0.0f);
            v.shown->mouseDrag ({ xAt (pos + c.secondsAhead * waveformViewerTestRate), 50 });
            viewer.timerCallback();
            EXPECT_NEAR (player.getPlayerParameter (SamplePlayer::freqIndex).getPlainValue(), c.freq, 0.2f)
                << c.secondsAhead;
        });

        // The restarts were queued: the next block plays from where the press, or the jump, landed
        // (plus one block at up to 8 times speed).
        SamplerViewRig::runBlock (player);
        // Read before the release, which sets it back to -1.
        const auto target = v.view->scrubTarget;

        // After a jump the pad is within one block of the target. Without one it has covered at
        // most 4096 of about 88200 samples, so it is still more than a second short.
        if (c.jumps)
            EXPECT_NEAR (player.getPlayPosition(), target, 512.0 * 8.0);
        else
            EXPECT_LT (player.getPlayPosition(), target - waveformViewerTestRate);

        runOnMessageThread ([&]
        {
            v.shown->mouseUp ({ 150, 50 });
            EXPECT_EQ (player.getPlayerParameter (SamplePlayer::freqIndex).getPlainValue(), 1.0f);
            EXPECT_FALSE (player.scrubbing.load());
            EXPECT_EQ (v.view->scrubTarget, -1.0);
        });
    }
}

// The release starts a note at the released sample and ends it at once: a Drum pad
// plays on from there, a Sample pad is cut off.
TEST_F (WaveformViewerTest, AReleaseOnAStoppedPadStartsAndEndsANoteAtTheReleasedSample)
{
    const int length = 20 * waveformViewerTestRate;
    SamplerViewRig::fillClip (player, length);

    // No cue marker over the middle to take the press.
    runOnMessageThread ([&]
    {
        for (int i = 0; i < SamplePlayer::numCues; ++i)
            player.setCuePoint (i, -1.0f);
    });
    SamplerViewRig::settle();
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);

    for (const auto mode : { SamplePlayer::drumMode, SamplePlayer::sampleMode })
    {
        // The drum pass comes first and has to stop its pad at the end, because each pass must
        // begin with a pad that is not playing.
        player.playMode = mode;
        ASSERT_FALSE (player.isPlaying());

        runOnMessageThread ([&]
        {
            v.view->updateFromPlayer();
            v.shown->mouseDown ({ 150, 50 });
            v.shown->mouseUp ({ 150, 50 });
        });
        SamplerViewRig::settle();

        for (int i = 0; i < 3; ++i)
            SamplerViewRig::runBlock (player);

        if (mode == SamplePlayer::drumMode)
        {
            EXPECT_TRUE (player.isPlaying());
            // x = 150 of 300 is the middle of the clip, sample 441000. Three blocks of 512 samples
            // have run since, and the tolerance allows for four.
            EXPECT_NEAR (player.getPlayPosition(), length / 2, 4.0 * 512.0);
            runOnMessageThread ([&] { player.getPlayerParameter (SamplePlayer::stopIndex).setPlainValue (1.0f); });
            SamplerViewRig::settle();

            // Setting the stop parameter does not end the sound at once; blocks must run until the
            // pad reports it. The loop is bounded so that a pad that never stops cannot hang the
            // test.
            for (int i = 0; i < 200 && player.isPlaying(); ++i)
                SamplerViewRig::runBlock (player);

            // The parameter goes back to 0 so that it does not carry over into the Sample pass.
            runOnMessageThread ([&] { player.getPlayerParameter (SamplePlayer::stopIndex).setPlainValue (0.0f); });
            SamplerViewRig::settle();
        }
        else
        {
            EXPECT_FALSE (player.isPlaying());
        }
    }
}

TEST_F (WaveformViewerTest, DroppedSampleAndDrumItemsAreAcceptedAndChangeNothing)
{
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);

    runOnMessageThread ([&]
    {
        // These are accepted as drags but name no file, so the empty pad must neither start
        // loading nor take a path.
        for (auto text : { "Sample", "drum", "File Tree" })
        {
            juce::DragAndDropTarget::SourceDetails details (juce::var (text), nullptr, {});
            EXPECT_TRUE (v.view->isInterestedInDragSource (details)) << text;
            v.view->itemDragEnter (details);
            EXPECT_TRUE (v.view->dragHover);
            v.view->itemDropped (details);
            EXPECT_FALSE (v.view->dragHover);
            EXPECT_FALSE (player.clip->loading.load()) << text;
            EXPECT_TRUE (player.getClipPath().isEmpty()) << text;
        }

        juce::DragAndDropTarget::SourceDetails other (juce::var ("some text"), nullptr, {});
        EXPECT_FALSE (v.view->isInterestedInDragSource (other));
    });
}

TEST_F (WaveformViewerTest, WithoutAPlayerTheHandlersDoNothing)
{
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, nullptr);

    runOnMessageThread ([&]
    {
        // With a null player each of these has to return without touching it; the view still
        // paints something.
        v.shown->mouseDown ({ 150, 50 });
        v.shown->mouseUp ({ 150, 50 });
        v.view->timerCallback();
        v.view->filesDropped ({ "/nowhere/a.wav" }, 1, 1);
        EXPECT_FALSE (testing_support::imageIsBlank (v.render()));
        EXPECT_EQ (v.view->overview, nullptr);
        EXPECT_TRUE (v.view->cueMarkers.isEmpty());

        v.view->setSamplePlayer (&player);
        EXPECT_EQ (v.view->cueMarkers.size(), SamplePlayer::numCues);
        ASSERT_NE (v.view->overview, nullptr);
        // Swapping one player for another must leave the overview and the markers bound to the new
        // pad, not to the old one.
        v.view->setSamplePlayer (&rig.pad (1));
        EXPECT_EQ (v.view->overview->player, &rig.pad (1));
        EXPECT_EQ (v.view->cueMarkers[0]->player, &rig.pad (1));
    });
}
} // namespace

namespace
{
// The pixels of the view's lower half (where its hints go) that differ between two renders.
int changedPixelsInLowerHalf (const juce::Image& a, const juce::Image& b)
{
    // Counts pixels that differ at all, by however little. For a height of 100 these are rows 50
    // to 99. The loops take their limits from the first image, so both should have the same size.
    int changed = 0;

    for (int y = a.getHeight() / 2; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            changed += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return changed;
}
} // namespace

// A pad whose state names a file it could not load says so with the file's name,
// instead of inviting a drop; a pad that loads something else says it no more.
TEST_F (WaveformViewerTest, APadWhoseStoredFileCouldNotLoadShowsItAsMissing)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("viewer-files");
    folder.createDirectory();
    const auto junk = folder.getChildFile ("scrambled.wav");
    // This file exists but cannot be decoded, while unplugged.wav is never created. The two
    // failures have different texts.
    junk.replaceWithText ("not audio at all");

    struct Case
    {
        juce::File file;
        const char* text;
    };

    for (const auto& c : { Case { folder.getChildFile ("unplugged.wav"), "missing: unplugged.wav" },
                           Case { junk, "not loaded: scrambled.wav" } })
    {
        SCOPED_TRACE (c.text);
        ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);
        // A picture of the empty pad before the failed load, to compare with the one after it.
        juce::Image empty;

        runOnMessageThread ([&]
        {
            v.view->updateFromPlayer();
            empty = v.render();
        });

        juce::ValueTree state ("SamplePlayer");
        state.getOrCreateChildWithName ("samplePlayer", nullptr).setProperty ("fileToLoad", c.file.getFullPathName(), nullptr);
        // The state is restored while the view is already showing, so the view has to pick up the
        // failure from its player.
        player.loadExtraState (state);
        // The load fails in its own time. Once a reason is set, settling lets the view hear of it
        // before its text is read.
        ASSERT_TRUE (testing_support::waitFor ([&] { return player.clip->getUnloadedReason() != AudioClip::Unloaded::none; }, 10000));
        SamplerViewRig::settle();

        runOnMessageThread ([&]
        {
            EXPECT_EQ (v.view->unloadedText, c.text);
            EXPECT_GT (changedPixelsInLowerHalf (empty, v.render()), 50) << "the text is drawn";
        });

        // A clip is put in and cleared again: the pad is empty as before, but the old failure must
        // not come back. This also leaves the pad empty for the next case.
        SamplerViewRig::fillClip (player, 4410);
        runOnMessageThread ([&]
        {
            player.clip->clear();
            v.view->updateFromPlayer();
            EXPECT_TRUE (v.view->unloadedText.isEmpty());
        });
    }
}
