/*
 * Plays short patterns through the processor and checks how the graph turns analysed frames into a
 * spectrogram, dims around a selected frame, draws statistics and colours pad hits. The stage owns
 * both the rig that plays and the view that is rendered. A test plays, may stop, sets the choosers
 * or a selection and then renders; the render brings the view up to date. The view's timer is
 * stopped and its clock replaced, so two renders differ only through what the test changed. Many
 * checks compare whole pictures with the choosers left out.
 */
#include "ui/editor/FFT_BinsGraph.h"

#include "ui/editor/AnalysisStage.h"
#include "ui/look/StyleSheet.h"

#include "support/ImageCompare.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
class FFT_BinsGraphTest : public ::testing::Test
{
protected:
    static constexpr int width = 640, height = 247;

    void SetUp() override
    {
        stage.show ([this] { return new FFT_BinsGraph (&stage.proc()); }, { 0, 0, width, height });
        stage.onMessageThread ([this]
        {
            // A timer tick between two renders could change the picture that a test is about to
            // compare.
            graph().stopTimer();
            graph().setClock ([this] { return clockMs.load(); });
        });
    }

    FFT_BinsGraph& graph() { return *stage.view; }

    // Sets both choosers without notifying, so the choice shows in the next render. Item ids start
    // at 1, so a statistic of 0 matches no item and leaves the chooser unselected, which is a
    // different state from choosing "None".
    void choose (int view, int statistic = 0)
    {
        stage.onMessageThread ([&]
        {
            graph().getViewChooser().setSelectedId (view, juce::dontSendNotification);

            if (statistic == 0)
                graph().getStatisticChooser().setSelectedId (0, juce::dontSendNotification);
            else
                graph().getStatisticChooser().setSelectedId (statistic, juce::dontSendNotification);
        });
    }

    juce::Image spectrogram()
    {
        juce::Image copy;
        // A juce::Image shares its pixels when copied, so without createCopy a picture kept by a
        // test would change with the next render.
        stage.onMessageThread ([&] { copy = graph().getSpectrogram().createCopy(); });
        return copy;
    }

    AnalysisStage<FFT_BinsGraph> stage;
    std::atomic<juce::int64> clockMs { 0 }; // read by paints the window asks for
};

// Images are compared outside the two choosers, whose texts follow their selection.
const juce::Rectangle<int> binsGraphChoosers { 0, 0, 110, 50 };
} // namespace

TEST_F (FFT_BinsGraphTest, ConstructionFacts)
{
    stage.onMessageThread ([this]
    {
        auto& g = graph();
        EXPECT_TRUE (g.isOpaque());
        EXPECT_EQ (g.getTimerInterval(), 0); // stopped by the fixture; 50 ms below
        EXPECT_EQ (g.getViewChooser().getBounds(), juce::Rectangle<int> (4, 4, 100, 20));
        EXPECT_EQ (g.getStatisticChooser().getBounds(), juce::Rectangle<int> (4, 28, 100, 20));
        EXPECT_EQ (g.getViewChooser().getSelectedId(), 2);
        EXPECT_EQ (g.getStatisticChooser().getSelectedId(), 0);
        EXPECT_EQ (g.getStatisticChooser().getText(), "");
        EXPECT_EQ (g.getStatisticChooser().getTextWhenNothingSelected(), "Graph");

        const juce::StringArray views { "Audio", "FFT Mag", "FFT Phase", "FFT Change", "Mel FFT", "Mel Change", "MFCC", "MFCC Change" };
        // The ids are not positions: 3 is left out, so an item's id cannot be worked out from its
        // index.
        const int viewIds[] = { 2, 4, 5, 6, 7, 8, 9, 10 };

        ASSERT_EQ (g.getViewChooser().getNumItems(), views.size());

        for (int i = 0; i < views.size(); ++i)
        {
            EXPECT_EQ (g.getViewChooser().getItemId (i), viewIds[i]);
            EXPECT_EQ (g.getViewChooser().getItemText (i), views[i]);
        }

        const juce::StringArray stats { "None", "Mag", "Max", "Var", "StdDev", "Centroid", "Spread",
                                        "Mean Standard Score", "Power Centroid", "Power Spread" };
        ASSERT_EQ (g.getStatisticChooser().getNumItems(), stats.size());

        for (int i = 0; i < stats.size(); ++i)
        {
            EXPECT_EQ (g.getStatisticChooser().getItemId (i), i + 1);
            EXPECT_EQ (g.getStatisticChooser().getItemText (i), stats[i]);
        }

        // The fixture stopped the timer of its own view, so the normal interval is read from a new
        // one.
        FFT_BinsGraph fresh (&stage.proc());
        EXPECT_EQ (fresh.getTimerInterval(), 50);
    });
}

TEST_F (FFT_BinsGraphTest, PlayingAddsTheNewColumnsAndStoppedAddsNone)
{
    stage.rig.setUpPattern();
    choose (FFT_BinsGraph::melView);
    stage.rig.play (stage.rig.pattern(), stage.rig.barLength() / 4);

    const int position = stage.proc().nextFrame.load();
    // Frame 8 is sampled below, so the position must already have passed it.
    ASSERT_GT (position, 8);
    stage.render();
    // The render moves displayFrame up to nextFrame; the distance between the two is what a paint
    // still has to add.
    EXPECT_EQ (stage.proc().displayFrame.load(), position);

    auto image = spectrogram();
    // The image has one column for each of the bar's 128 frames and one row for every two samples
    // of the frame size.
    ASSERT_EQ (image.getWidth(), 128);
    ASSERT_EQ (image.getHeight(), stage.proc().analysisThread.frameSize.load() / 2);

    // Columns up to the position are painted; the kick at the bar's start is
    // brightest in the lowest rows (the lowest mel bands).
    const auto bottom = image.getHeight() - 1;
    // Gives the brightest pixel of column t in about the lowest tenth of the image. Taking the
    // maximum means the kick may fall on any of these rows.
    const auto lowRows = [&] (int t)
    {
        float b = 0.0f;

        for (int y = bottom - image.getHeight() / 10; y <= bottom; ++y)
            b = juce::jmax (b, image.getPixelAt (t, y).getBrightness());

        return b;
    };

    // Frame 0 opens on the kick; frame 8 holds only the noise floor.
    EXPECT_GT (lowRows (0), 0.5f);
    // Compared with frame 0 instead of a fixed level, so the check does not depend on how bright
    // the noise floor is drawn.
    EXPECT_LT (lowRows (8), 0.5f * lowRows (0));
    EXPECT_EQ (image.getPixelAt (position + 5, bottom), juce::Colours::black); // not reached yet

    // Each paint adds what was analysed since the last one.
    stage.rig.play (stage.rig.pattern(), stage.rig.barLength() / 8);
    // Read again after playing, because the next render must catch up to this new position and not
    // to the earlier one.
    const int later = stage.proc().nextFrame.load();
    stage.render();
    EXPECT_EQ (stage.proc().displayFrame.load(), later);
    // Column later - 1 is the last one analysed, since nextFrame names the frame still to come.
    EXPECT_NE (spectrogram().getPixelAt (later - 1, bottom), juce::Colours::black);

    // Stopped: switching views adds nothing.
    stage.rig.stop();
    // Taken again after the stop, so it holds every column the two view changes below must leave
    // alone.
    image = spectrogram();
    choose (FFT_BinsGraph::fftMagView);
    stage.render();
    choose (FFT_BinsGraph::mfccView);
    stage.render();
    // Columns keep the look they had when they were added: a change of view affects new frames and
    // does not repaint old ones.
    EXPECT_TRUE (testing_support::samePixels (image, spectrogram(), binsGraphChoosers));
    EXPECT_EQ (stage.proc().displayFrame.load(), stage.proc().nextFrame.load());

    // Eight frames a bar still give ten columns.
    stage.onMessageThread ([this] { stage.proc().setBeatSize (1.0f / 8.0f); });
    // The new beat size takes effect once the frames have been rebuilt; playing before that would
    // fill the old ones.
    stage.rig.waitForRebuild();
    stage.rig.play (stage.rig.pattern(), stage.rig.barLength() / 2);
    stage.render();
    EXPECT_EQ (spectrogram().getWidth(), 10);
}

TEST_F (FFT_BinsGraphTest, TheSelectedFrameDimsTheRestUntilTheRingReplacesIt)
{
    stage.rig.play ({ { 2.0, &stage.rig.sounds.kick } }, stage.rig.barLength());
    stage.rig.stop();
    choose (FFT_BinsGraph::melView);

    const auto plain = stage.render();
    // Beat 2 is the middle of the bar, so of 128 frames number 64 is the one at the kick.
    const auto id = RingFrames::idAt (stage.proc(), 64);
    ASSERT_TRUE (id.isValid());
    stage.onMessageThread ([&] { graph().setSelectedFrame (id.address, id.index); });
    const auto dimmed = stage.render();

    float start = 0.0f, length = 0.0f;
    RingFrames::read (stage.proc(), id, [&] (const AnalysisFrame& f) { start = f.onset_pos; length = f.onset_length; });
    // Turns the frame's place in the bar into pixels: a start of 0.5 gives m = 320, and a length
    // of 1/128 gives o = 5.
    const int m = (int) (width * start), o = (int) (width * length);
    // The frame must be wide enough to have a pixel between its edges for the check of the
    // untouched inside.
    ASSERT_GT (o, 2);

    // Outside: black at 0x73 over the picture (under the panel's light, drawn
    // after it); inside: untouched; the edge in colour 10005.
    const auto expectDimmed = [&] (int x, int y)
    {
        const auto before = plain.getPixelAt (x, y), after = dimmed.getPixelAt (x, y);
        // Black at 0x73 of 0xff leaves about 55 % of the colour. The light drawn afterwards adds
        // some again, so the limit is 75 %.
        EXPECT_LT (after.getRed(), before.getRed() * 0.75f) << x;
        EXPECT_LT (after.getGreen(), before.getGreen() * 0.75f) << x;
    };

    // Samples halfway between the left side and the frame, then halfway between the frame and the
    // right side, clear of the edge lines.
    expectDimmed (m / 2, height / 2);
    expectDimmed ((m + o + width) / 2, height / 2);
    // Exact equality is possible here because the dimming leaves out the frame's own area.
    EXPECT_EQ (dimmed.getPixelAt (m + o / 2, height / 2), plain.getPixelAt (m + o / 2, height / 2));
    EXPECT_NE (dimmed.getPixelAt (m, height / 2), plain.getPixelAt (m, height / 2));

    // A new FFT size replaces the frames: the kept selection names none.
    stage.onMessageThread ([this] { stage.proc().setFFTSize (stage.rig.barLength() / 32); });
    stage.rig.waitForRebuild();
    const auto afterRebuild = stage.render();
    // Clears the selection for comparison: the stale one must already have drawn the same picture
    // as none at all.
    stage.onMessageThread ([&] { graph().setSelectedFrame (nullptr, -1); });
    EXPECT_TRUE (testing_support::samePixels (afterRebuild, stage.render(), binsGraphChoosers));
}

TEST_F (FFT_BinsGraphTest, AStatisticDrawsALineOverADimmedSpectrogramOnly)
{
    stage.rig.play ({ { 0.0, &stage.rig.sounds.kick }, { 2.0, &stage.rig.sounds.snare } }, stage.rig.barLength());
    stage.rig.stop();

    const auto render = [&] (int view, int statistic)
    {
        choose (view, statistic);
        return stage.render();
    };

    const auto none = render (FFT_BinsGraph::melView, 0);
    // No selection and the item "None" are separate chooser states that must give the same
    // picture.
    EXPECT_TRUE (testing_support::samePixels (none, render (FFT_BinsGraph::melView, FFT_BinsGraph::noStatistic), binsGraphChoosers));

    const auto centroid = render (FFT_BinsGraph::melView, FFT_BinsGraph::centroidStatistic);
    int darker = 0, coloured = 0;

    // Samples 89 columns by 26 rows, 2314 points. Starting at row 60 keeps clear of the choosers,
    // which end at row 48.
    for (int x = 10; x < width - 10; x += 7)
    {
        for (int y = 60; y < height - 60; y += 5)
        {
            const auto a = none.getPixelAt (x, y), b = centroid.getPixelAt (x, y);
            // A point that was black cannot become darker, so just part of the grid can count;
            // that is why 200 points are enough.
            darker += b.getBrightness() < a.getBrightness() * 0.7f ? 1 : 0;
            // The line is found as points that are coloured and brighter than before, which
            // dimming alone cannot produce.
            coloured += b.getSaturation() > 0.3f && b.getBrightness() > a.getBrightness() ? 1 : 0;
        }
    }

    EXPECT_GT (darker, 200);
    EXPECT_GT (coloured, 0);

    // "Audio" draws no statistic at all.
    clockMs = 0;
    // The clock is held at 0 for both renders, because this view's waiting dots change with time.
    EXPECT_TRUE (testing_support::samePixels (render (FFT_BinsGraph::audioView, 0), render (FFT_BinsGraph::audioView, FFT_BinsGraph::centroidStatistic), binsGraphChoosers));
}

TEST_F (FFT_BinsGraphTest, AudioListensUntilAFrameWithSignalArrives)
{
    const juce::Rectangle<int> band (0, height / 2 - 20, width, 40);

    const auto renderAt = [&] (juce::int64 ms)
    {
        clockMs = ms;
        return stage.render();
    };

    // No dots at 0 ms, three at 750 ms, the same again after a second.
    const auto none = renderAt (0), three = renderAt (750);
    EXPECT_FALSE (testing_support::samePixels (none, three, binsGraphChoosers));
    // The dots repeat every 1000 ms, so 1750 ms matches 750 ms.
    EXPECT_TRUE (testing_support::samePixels (three, renderAt (1750), binsGraphChoosers));
    // 1200 ms is 200 ms into the second round, before the first dot appears, and so equals the
    // empty start.
    EXPECT_TRUE (testing_support::samePixels (none, renderAt (1200), binsGraphChoosers));

    stage.rig.play ({ { 0.0, &stage.rig.sounds.kick } }, stage.rig.barLength() / 2);
    stage.rig.stop();
    // The same two times gave different pictures before the kick; equal ones now show that the
    // dots have gone.
    EXPECT_TRUE (testing_support::samePixels (renderAt (0), renderAt (750), binsGraphChoosers));
    juce::ignoreUnused (band);
}


TEST_F (FFT_BinsGraphTest, ASelectedPadColoursOnlyItsOwnHits)
{
    stage.rig.setUpPattern();
    stage.rig.play (stage.rig.pattern(), 2 * stage.rig.barLength());
    stage.rig.stop();

    // Just right of the kick at the bar's middle and of the snare at its first quarter,
    // above the bottom fade, inside the envelope's fill.
    const auto hueAt = [] (const juce::Image& image, float barPosition)
    {
        float best = -1.0f, saturation = 0.0f;

        // Tries the columns 2 to 6 pixels right of the hit and keeps the hue of the most saturated
        // one. For 0.25 of the bar these are columns 162 to 166.
        for (int dx = 2; dx <= 6; ++dx)
        {
            const auto c = image.getPixelAt ((int) (barPosition * width) + dx, height - 60);

            if (c.getSaturation() > saturation)
            {
                saturation = c.getSaturation();
                best = c.getHue();
            }
        }

        return best;
    };

    // Hue is a circle from 0 to 1, so the shorter way round counts: 0.95 and 0.05 are 0.1 apart,
    // not 0.9.
    const auto hueDistance = [] (float a, float b)
    {
        const auto d = std::abs (a - b);
        return juce::jmin (d, 1.0f - d);
    };

    const auto kickHue = analysisPadColour (0).getHue(), snareHue = analysisPadColour (2).getHue();
    // If the two pads had similar colours, the checks below could not tell one pad's hit from the
    // other's.
    ASSERT_GT (hueDistance (kickHue, snareHue), 0.1f);

    const auto all = stage.render();
    EXPECT_LT (hueDistance (hueAt (all, 0.5f), kickHue), 0.05f);
    EXPECT_LT (hueDistance (hueAt (all, 0.25f), snareHue), 0.05f);

    // Pad 2 is the snare's, so the kick at the bar's middle must lose its colour while the snare
    // keeps it.
    stage.onMessageThread ([this] { stage.proc().selectPad (2); });
    const auto snareOnly = stage.render();
    EXPECT_GT (hueDistance (hueAt (snareOnly, 0.5f), kickHue), 0.05f);
    EXPECT_LT (hueDistance (hueAt (snareOnly, 0.25f), snareHue), 0.05f);
}
