/*
 * Drives a SmokeGraph shown in a test window against a live processor and checks its band, hint,
 * threshold drags, bar line and teaching of pads. The fixture stops the graph's own timer and
 * replaces its clock, so the view advances when a test calls tick() and the hint's animation
 * follows clockMs. Work on components goes through stage.onMessageThread, while the test thread
 * plays audio through stage.rig and reads the pads' values. After a change to the selection,
 * display mode or debug flag, a tick is needed before the layout and button visibility can be
 * checked.
 */
#include "ui/editor/SmokeGraph.h"

#include "ui/editor/AnalysisStage.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
class SmokeGraphTest : public ::testing::Test
{
protected:
    static constexpr int width = 634, height = 183;

    void SetUp() override
    {
        // The graph is built inside the callback because its constructor needs the stage's
        // processor. Its size is the width and height that the expected pixel positions below are
        // worked out from.
        stage.show ([this] { return new SmokeGraph (&stage.proc()); }, { 0, 0, width, height });
        stage.onMessageThread ([this]
        {
            // From here on timerCallback runs only through tick() or a direct call, so no layout
            // pass slips in between a test's steps.
            graph().stopTimer();
            graph().setClock ([this] { return clockMs.load(); });
        });
    }

    // The flag sits in a shared instance that outlives the fixture, so a test that sets it, even
    // one that fails half-way, must not leave it on for the next.
    void TearDown() override { MySharedData::getInstance()->debugMode = false; }

    SmokeGraph& graph() { return *stage.view; }
    PadFingerprint& pad (int i) { return *stage.proc().correlator.getPad (i); }

    void tick() { stage.onMessageThread ([this] { graph().timerCallback(); }); }

    // Takes a zero-based pad index, or -1 for no pad. The tick afterwards lets the band take up
    // the new selection before a test reads its bounds.
    void select (int index)
    {
        stage.onMessageThread ([&] { stage.proc().selectPad (index); });
        tick();
    }

    // The onset frame of a kick played alone at the bar's middle.
    RingFrameId kickFrame()
    {
        // Beat 2.0 of a four-beat bar is its middle, so the search below covers a few frame
        // positions around there instead of the whole ring.
        stage.rig.play ({ { 2.0, &stage.rig.sounds.kick } }, stage.rig.barLength(), false);
        // Recording is switched off after the play, so whatever follows starts with it off until a
        // test turns it on again.
        stage.rig.proc->beatClip.recording = false;

        for (int i = 60; i < 72; ++i)
        {
            // Reset for every position, so an onset seen in one frame cannot carry over to the
            // next.
            bool onset = false;
            RingFrames::readAt (stage.proc(), i, [&] (const AnalysisFrame& f) { onset = f.isOnset.load(); });

            if (onset)
                return RingFrames::idAt (stage.proc(), i);
        }

        // An empty id means no onset was found. Callers must check isValid() before using it.
        return {};
    }

    // Counts note-ons only, as a note's on and off are separate MIDI events and would otherwise
    // count it twice.
    int kicksInRow66()
    {
        int count = 0;
        const auto events = stage.proc().beatClip.getRow (66)->toMidiEvents();

        for (int i = 0; i < events.getNumEvents(); ++i)
        {
            count += events.getEventPointer (i)->message.isNoteOn() ? 1 : 0;
        }

        return count;
    }

    AnalysisStage<SmokeGraph> stage;
    std::atomic<juce::int64> clockMs { 0 }; // read by paints the window asks for
};
} // namespace

TEST_F (SmokeGraphTest, ConstructionFacts)
{
    stage.onMessageThread ([this]
    {
        auto& g = graph();
        EXPECT_EQ (g.getDisplayMode(), 1);
        EXPECT_FALSE (g.isSmokeStyle());
        EXPECT_TRUE (g.isOpaque());
        EXPECT_EQ (g.getStyleButton().getBounds(), juce::Rectangle<int> (6, 6, 17, 17));
        EXPECT_EQ (g.getStyleButton().getName(), "Chart");
        EXPECT_EQ (g.getSendButton().getName(), "Chart");

        // The shown graph's own timer may have ticked before the set-up stopped it
        // (a tick lays the band out and shows the button): look at a fresh one.
        SmokeGraph fresh (&stage.proc());
        EXPECT_FALSE (fresh.getSendButton().isVisible());
        EXPECT_EQ (fresh.getTimerInterval(), 33);
    });
}

TEST_F (SmokeGraphTest, TheBandFollowsTheSelectedPadsScanRange)
{
    // No pad, width 0: the middle half.
    tick();
    // With a width of 634, the middle half starts at 634 / 4 = 158 and is 634 / 2 = 317 wide, both
    // rounded down.
    EXPECT_EQ (graph().getBand().getBounds(), juce::Rectangle<int> (158, 162, 317, 12));
    EXPECT_TRUE (graph().getSendButton().isVisible());

    stage.rig.setUpPattern();
    pad (2).setScanRange (0.25f, 0.5f);
    pad (2).sounding = false;
    select (2);
    EXPECT_EQ (graph().getBand().getBounds(), juce::Rectangle<int> (163, 162, 153, 12));
    EXPECT_EQ (graph().getBand().findColour (StyleSheet::controlColorId),
               analysisPadColour (2).withMultipliedBrightness (0.66f));

    // Up by the full height: widest; the centre stays.
    stage.onMessageThread ([&] { stage.shown->drag ({ 76, 6 }, { 76, 6 - height }, &graph().getBand()); });
    // A width of 0.9 around the centre 0.375 runs from -0.075 to 0.825, so the low end may lie
    // below 0. What a drag keeps in range is the centre and the width, not each end.
    EXPECT_NEAR (pad (2).scan_hi.load() - pad (2).scan_lo.load(), 0.9f, 0.001f);
    EXPECT_NEAR ((pad (2).scan_hi.load() + pad (2).scan_lo.load()) / 2.0f, 0.375f, 0.002f);

    // Down: never narrower than 0.05.
    tick();
    stage.onMessageThread ([&] { stage.shown->drag ({ 76, 6 }, { 76, 6 + 2 * height }, &graph().getBand()); });
    EXPECT_NEAR (pad (2).scan_hi.load() - pad (2).scan_lo.load(), 0.05f, 0.001f);

    // A drag that takes the centre past the left edge is ignored.
    tick();
    const float lo = pad (2).scan_lo.load();
    stage.onMessageThread ([&]
    {
        auto& band = graph().getBand();
        // The move arrives as one event of -634 pixels, a whole graph width: a centre near 0.375
        // would land near -0.625. Smaller steps could pass through positions that are still
        // allowed and move the range before the edge is reached.
        stage.shown->mouseDown ({ 5, 6 }, &band);
        stage.shown->mouseDrag ({ 5 - width, 6 }, &band);
        stage.shown->mouseUp ({ 5 - width, 6 }, &band);
    });
    // Compared exactly, since an ignored drag must not write even a rounded value back.
    EXPECT_EQ (pad (2).scan_lo.load(), lo);

    // Without a pad only the band moves.
    select (-1);
    // Pad 2 was the last one selected, so it is the one a stale selection would change.
    const auto scan = std::make_pair (pad (2).scan_lo.load(), pad (2).scan_hi.load());
    stage.onMessageThread ([&] { stage.shown->drag ({ 20, 6 }, { 20 + width / 10, 6 }, &graph().getBand()); });
    EXPECT_EQ (std::make_pair (pad (2).scan_lo.load(), pad (2).scan_hi.load()), scan);
    EXPECT_NE (graph().getBand().getX(), 158);
}

TEST_F (SmokeGraphTest, AnUnlearnedPadShowsTheScanHint)
{
    select (3);
    const auto band = graph().getBand().getBounds();

    clockMs = 0;
    const auto none = stage.render();
    // Taken next to the band's lower right corner, to read the shaded background and not the
    // hint's text.
    const auto inside = none.getPixelAt (band.getRight() - 2, band.getBottom() - 2);
    // An alpha of 168 covers about 66 percent. Over an opaque band with red 100, the grey's red of
    // 85 gives about 34 + 56 = 90.
    const auto dark = graph().getBand().findColour (StyleSheet::controlColorId)
                          .overlaidWith (juce::Colour (0xff555555).withAlpha ((juce::uint8) 168));
    EXPECT_NEAR (inside.getRed(), dark.getRed(), 3);

    // The dots change every 450 ms and come round after three steps.
    clockMs = 450;
    const auto one = stage.render();
    clockMs = 1350;
    const auto again = stage.render();

    // Looks only at the band's rows, over the full width, and stops at the first pixel that
    // differs.
    const auto differs = [&] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = band.getY(); y < band.getBottom(); ++y)
            for (int x = 0; x < width; ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;

        return false;
    };

    EXPECT_TRUE (differs (none, one));
    EXPECT_FALSE (differs (none, again));
}

TEST_F (SmokeGraphTest, ThresholdModeDragsTheParametersOrThePadsThresholds)
{
    auto* mag = stage.proc().parameters[KettlerunProc::magThresholdIndex];
    auto* var = stage.proc().parameters[KettlerunProc::varThresholdIndex];

    // Stands in for a host and keeps the last value reported for the magnitude threshold. The
    // value is atomic because the test thread polls it while the callback may run on another
    // thread.
    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            if (index == KettlerunProc::magThresholdIndex)
                last = value;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        // Starts outside the parameters' 0 to 1 range, so the wait below cannot succeed before a
        // real notification has come.
        std::atomic<float> last { -1.0f };
    } host;

    stage.onMessageThread ([&] { stage.proc().addListener (&host); });

    // Set before entering mode 2, to show that this mode hides the maintainer buttons even with
    // the flag on.
    MySharedData::getInstance()->debugMode = true;
    stage.onMessageThread ([&] { graph().setDisplayMode (2); });
    tick();
    EXPECT_FALSE (graph().getBand().isVisible());
    EXPECT_FALSE (graph().getStyleButton().isVisible());
    EXPECT_FALSE (graph().getRefreshButton().isVisible());
    EXPECT_FALSE (graph().getTestButton().isVisible());

    // No pad: upper half, up by H / 4 = half the normalised range.
    stage.onMessageThread ([&] { mag->setValue (0.2f); var->setValue (0.3f); });
    // 183 / 4 is 45 whole pixels, and half the graph's height covers the full range: 0.2 + 45 * 2
    // / 183 is about 0.69, within the tolerance of 0.7.
    stage.onMessageThread ([&] { stage.shown->drag ({ 300, 60 }, { 300, 60 - height / 4 }, &graph()); });
    EXPECT_NEAR (mag->getValue(), 0.7f, 0.02f);
    EXPECT_TRUE (waitFor ([&] { return std::abs (host.last.load() - mag->getValue()) < 0.001f; }));

    // The lower half drives "Var Threshold", clamped at 1.
    stage.onMessageThread ([&] { stage.shown->drag ({ 300, 150 }, { 300, 150 - height }, &graph()); });
    EXPECT_EQ (var->getValue(), 1.0f);
    EXPECT_NEAR (mag->getValue(), 0.7f, 0.02f);

    // A pad: its own thresholds move, the parameters stay.
    stage.rig.setUpPattern();
    stage.onMessageThread ([&] { stage.proc().selectPad (2); });
    const float before = pad (2).magnitudeThreshold.load();
    const float parameterBefore = mag->getValue();
    stage.onMessageThread ([&] { stage.shown->drag ({ 300, 60 }, { 300, 60 - height / 8 }, &graph()); });
    // The pad holds its threshold in the parameter's real units, so the expected value is
    // converted to 0..1, raised by a quarter and converted back. The tolerance is in real units
    // too, hence the separate check that the value moved at all.
    EXPECT_NEAR (pad (2).magnitudeThreshold.load(), mag->convertFrom0to1 (mag->convertTo0to1 (before) + 0.25f), 0.5f);
    EXPECT_NE (pad (2).magnitudeThreshold.load(), before);
    EXPECT_EQ (mag->getValue(), parameterBefore);

    // The listener is a local of this test and must be removed before it goes out of scope.
    stage.onMessageThread ([&] { stage.proc().removeListener (&host); });

    // Modes 0 and 1: the maintainer buttons only with the debug flag; "Refresh" also needs play and a pad.
    stage.onMessageThread ([&] { graph().setDisplayMode (1); });
    tick();
    EXPECT_TRUE (graph().getTestButton().isVisible());
    // The flag is on and pad 2 is still selected, so the missing play is what keeps this button
    // hidden.
    EXPECT_FALSE (graph().getRefreshButton().isVisible());
    MySharedData::getInstance()->debugMode = false;
    tick();
    EXPECT_FALSE (graph().getTestButton().isVisible());
}

TEST_F (SmokeGraphTest, TheGoldLineStandsAtTheBarPosition)
{
    stage.onMessageThread ([&] { graph().setDisplayMode (2); });
    stage.rig.play ({}, stage.rig.barLength() * 3 / 8);
    tick();

    // The position is read back from the play head instead of taken as 3/8. At exactly 0.375 the
    // line would be at x = 237.
    const auto f = (float) barPositionFraction (stage.proc().sharedData->playHead.getStoredPosition());
    ASSERT_GT (f, 0.3f);
    const auto& image = graph().getSmokeImage();
    const int x = (int) std::floor ((float) width * f);
    int goldX = -1;

    for (int dx = -2; dx <= 2; ++dx)
    {
        const auto c = image.getPixelAt (x + dx, 40);
        // Gold has clearly more red and green than blue, whereas a grey pixel, with all three
        // equal, fails both conditions.
        if (c.getRed() > c.getBlue() + 40 && c.getGreen() > c.getBlue() + 30)
            goldX = x + dx;
    }

    EXPECT_NE (goldX, -1);
}

TEST_F (SmokeGraphTest, SendToPadTeachesFromTheShownFrameAndSurvivesARebuild)
{
    stage.rig.setUpPattern();
    stage.rig.proc->beatClip.recording = false;
    pad (2).clear();
    select (-1);

    const auto shown = kickFrame();
    ASSERT_TRUE (shown.isValid());
    stage.rig.stop();

    std::vector<float> mel;
    // Copies the values out, so they can still be compared after the pad has been taught.
    RingFrames::read (stage.proc(), shown, [&] (const AnalysisFrame& f) { mel = f.mel; });

    stage.onMessageThread ([&]
    {
        // Choosing the frame, laying out the band and sending happen in one call on the message
        // thread, so no other message can come between them.
        graph().setShownFrame (shown.address, shown.index);
        graph().timerCallback();
        // Pads are counted from 1 here and from 0 in pad(): 3 teaches pad (2), and 4 further down
        // addresses pad (3).
        graph().sendToPad (3);
    });

    // Read without another tick, which would lay the band out again from the newly selected pad.
    // For the default band the range is 158 / 634 = 0.249 to 475 / 634 = 0.749.
    const auto band = graph().getBand().getBounds();
    EXPECT_TRUE (pad (2).learned.load());
    EXPECT_NEAR (pad (2).scan_lo.load(), (float) band.getX() / width, 1e-4f);
    EXPECT_NEAR (pad (2).scan_hi.load(), (float) band.getRight() / width, 1e-4f);
    EXPECT_EQ (stage.proc().selectedPad.load(), &pad (2));

    {
        // The learned frame holds a vector, which unlike the atomic fields around it may only be
        // read under the pad's lock.
        const juce::ScopedLock sl (pad (2).padLock);
        EXPECT_EQ (pad (2).learnedFrame.mel, mel);
    }

    // The taught pad records the kicks into its row, and still does once a new
    // FFT size has rebuilt the ring (the taught audio is kept).
    for (int pad0 : { 0, 5 })
        pad (pad0).enabled = false;

    pad (2).matchSensitivity = AnalysisRig::taughtPadSensitivity;
    stage.rig.proc->beatClip.recording = true;
    stage.rig.play ({ { 1.0, &stage.rig.sounds.kick }, { 3.0, &stage.rig.sounds.kick } }, 2 * stage.rig.barLength());
    EXPECT_GE (kicksInRow66(), 2);

    stage.rig.stop();
    // Clears the first recording; otherwise its two notes alone would satisfy the second count.
    stage.proc().beatClip.getRow (66)->removeNotesStartingIn (0.0f, 4.0f);
    stage.onMessageThread ([&] { stage.proc().setFFTSize (stage.rig.barLength() / 32); });
    // The next play must run against the rebuilt ring, so it waits until that is ready.
    stage.rig.waitForRebuild();
    stage.rig.play ({ { 1.0, &stage.rig.sounds.kick }, { 3.0, &stage.rig.sounds.kick } }, 3 * stage.rig.barLength());
    EXPECT_GE (kicksInRow66(), 2);
    EXPECT_TRUE (pad (2).learned.load());

    // The shown frame is gone with the rebuild: sending only copies the band and selects.
    pad (3).clear();
    stage.rig.stop();
    stage.onMessageThread ([&]
    {
        graph().setShownFrame (shown.address, shown.index);
        graph().sendToPad (4);
    });
    EXPECT_FALSE (pad (3).learned.load());
    EXPECT_EQ (stage.proc().selectedPad.load(), &pad (3));
    EXPECT_NEAR (pad (3).scan_lo.load(), (float) graph().getBand().getX() / width, 1e-4f);
}
