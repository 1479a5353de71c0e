/*
 * Checks the text lines, marks, cepstrum pictures and hover ring of the view that shows one
 * analysed frame. The view draws from a frame of its own, which the fixture fills by playing a
 * pattern and copying a suitable frame out of the ring. Later playing or rebuilding therefore does
 * not alter what is shown, and a test may edit the copy to reach a special case. Each test then
 * renders the view and looks for colours at positions worked out from the frame's values.
 */
#include "ui/editor/FFT_Frame_Row.h"

#include "ui/editor/AnalysisStage.h"
#include "ui/editor/RingFrames.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
class FFT_Frame_RowTest : public ::testing::Test
{
protected:
    static constexpr int width = 640, height = 183;

    void SetUp() override
    {
        stage.show ([this] { return new FFT_Frame_Row (&stage.proc().correlator); }, { 0, 0, width, height });
    }

    FFT_Frame_Row& rows() { return *stage.view; }

    // Plays the pattern, then copies into the view an onset frame at whose
    // position the kick's pad hit.
    int showKickFrame()
    {
        stage.rig.setUpPattern();
        stage.rig.play (stage.rig.pattern(), 2 * stage.rig.barLength());
        // Stopped before the search, so the frames are no longer being replaced while the loop
        // goes through them.
        stage.rig.stop();

        for (int i = 0; i < RingFrames::count (stage.proc()); ++i)
        {
            bool onset = false;
            float position = 0.0f;
            // Takes just two values out of the frame; the pads are looked up after the read has
            // ended.
            RingFrames::readAt (stage.proc(), i, [&] (const AnalysisFrame& f) { onset = f.isOnset.load(); position = f.onset_pos; });

            if (onset && stage.proc().correlator.getPadsHitAt (position).contains (0))
            {
                // Copies on the message thread, where the view paints from the same frame. The
                // index returned tells the caller that a frame was found; -1 means that no onset
                // matched the kick's pad.
                stage.onMessageThread ([&] { RingFrames::copy (stage.proc(), RingFrames::idAt (stage.proc(), i), rows().getFrame()); });
                return i;
            }
        }

        return -1;
    }

    void choose (int id)
    {
        // Sends no notification, so the new row shows in the next render.
        stage.onMessageThread ([&] { rows().getChooser().setSelectedId (id, juce::dontSendNotification); });
    }

    AnalysisStage<FFT_Frame_Row> stage;
};

bool frameRowIsWhite (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200;
}
} // namespace

TEST_F (FFT_Frame_RowTest, ANewViewShowsZerosAndNoCurve)
{
    stage.onMessageThread ([this]
    {
        EXPECT_FALSE (rows().isTimerRunning());
        EXPECT_EQ (rows().getChooser().getBounds(), juce::Rectangle<int> (4, 4, 100, 20));
        EXPECT_EQ (rows().getChooser().getName(), "graph");
        EXPECT_EQ (rows().getChooser().getSelectedId(), 7);
        EXPECT_EQ (rows().getChooser().getText(), "Mel FFT");
    });

    EXPECT_EQ (FFT_Frame_Row::statisticsLine (&rows().getFrame().melStats),
               "FRAME STATS: energy 0.00,  power 0.00,  variance 0.00,  stdDev 0,  avg 0,  flat -100");
    // A missing statistics object must read the same as one that is all zeros.
    EXPECT_EQ (FFT_Frame_Row::statisticsLine (nullptr), FFT_Frame_Row::statisticsLine (&rows().getFrame().melStats));
    EXPECT_EQ (FFT_Frame_Row::hitLine ({}), "m: ");
    // Each pad adds a space and its number after "m: ", hence the two spaces before the first.
    EXPECT_EQ (FFT_Frame_Row::hitLine ({ 0 }), "m:  0");
    EXPECT_EQ (FFT_Frame_Row::hitLine ({ 2, 5 }), "m:  2 5");

    // Nothing but the background above the text line.
    const auto image = stage.render();
    // The area starts right of the chooser and ends above the text, at row 157. A single colour in
    // it means that no curve or mark was drawn.
    EXPECT_EQ (countAnalysisColours (image, { 110, 4, width - 120, height - 30 }), 1);
}

TEST_F (FFT_Frame_RowTest, MarksTheKickFramesCentroidAndMaximum)
{
    const int index = showKickFrame();
    ASSERT_GE (index, 0);

    const auto& frame = rows().getFrame();
    const auto s = frame.melStats;
    const auto c = (float) frame.mel.size();
    // Without any energy in the frame there would be no meaningful centroid to look for.
    ASSERT_NE (s.sum, 0.0f);

    const auto image = stage.render();
    const int y0 = height - 70;
    // Scales a band number to the width: with 40 bands, for example, a centroid of 10 would lie at
    // column 160.
    const int centroidX = (int) (width * s.centroid / c);
    const int maxX = (int) (width * s.maximumIndex / c);

    bool white = false, pink = false;

    // Looks one pixel to each side as well, because the mark may be rounded differently from the
    // cast above.
    for (int dx = -1; dx <= 1; ++dx)
    {
        white = white || frameRowIsWhite (image.getPixelAt (centroidX + dx, y0 + 5));
        const auto p = image.getPixelAt (maxX + dx, y0 + 26 + 7);
        // Red must exceed blue, which keeps a pure white pixel from passing as pink.
        pink = pink || (p.getRed() > 200 && p.getGreen() > 150 && p.getBlue() > 150 && p.getRed() > p.getBlue());
    }

    EXPECT_TRUE (white);
    EXPECT_TRUE (pink);

    // The kick frame's hits name pad 0.
    EXPECT_TRUE (stage.proc().correlator.getPadsHitAt (frame.onset_pos).contains (0));
}

TEST_F (FFT_Frame_RowTest, MfccShowsTheStripAndGridBlackWithoutSpread)
{
    ASSERT_GE (showKickFrame(), 0);
    choose (FFT_Frame_Row::mfccRow);

    // At a width of 640 the strip covers columns 388 to 539, and the grid below covers 584 to 631;
    // both stay inside the drawn areas, away from their borders.
    const juce::Rectangle<int> strip ((int) (0.6 * width) + 4, 6, (int) (0.25 * width) - 8, 8);
    const juce::Rectangle<int> grid (width - 48 - 8, 8, 48, 48);

    auto image = stage.render();
    EXPECT_GT (countAnalysisColours (image, strip), 4);
    EXPECT_GT (countAnalysisColours (image, grid), 4);

    // Changes the view's copy and not the ring. With no spread in the first coefficient, both
    // pictures must turn plain black.
    rows().getFrame().cepstrum[0].stats.stdDev = 0.0f;
    image = stage.render();
    EXPECT_EQ (countAnalysisColours (image, strip), 1);
    EXPECT_EQ (image.getPixelAt (strip.getCentreX(), strip.getCentreY()), juce::Colours::black);
    EXPECT_EQ (countAnalysisColours (image, grid), 1);
    EXPECT_EQ (image.getPixelAt (grid.getCentreX(), grid.getCentreY()), juce::Colours::black);

    // Elsewhere no strip.
    choose (FFT_Frame_Row::melRow);
    image = stage.render();
    // The strip was black a moment ago, so another colour here shows that the mel row does not
    // draw it.
    EXPECT_NE (image.getPixelAt (strip.getCentreX(), strip.getCentreY()), juce::Colours::black);
}

TEST_F (FFT_Frame_RowTest, TheHoverRingFollowsThePointerAndGoesWhenItLeaves)
{
    ASSERT_GE (showKickFrame(), 0);

    // Moves the real pointer as well as sending the event, so position and event agree. The render
    // happens in the same message-thread call, before another message can change the hover.
    const auto hoverAt = [&] (int x)
    {
        juce::Image image;
        stage.onMessageThread ([&]
        {
            const auto global = rows().localPointToGlobal (juce::Point<int> (x, height / 2));
            juce::Desktop::setMousePosition (global);
            stage.shown->mouseMove ({ x, height / 2 }, &rows());
            image = renderAnalysisView (rows());
        });
        return image;
    };

    const auto orangeRed = [] (const juce::Image& image)
    {
        // The set is sorted, so its first entry is the ring's leftmost column, which is what the
        // comparison below uses.
        std::set<int> columns;

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (const auto p = image.getPixelAt (x, y); p.getRed() > 200 && p.getGreen() > 40 && p.getGreen() < 110 && p.getBlue() < 60)
                    columns.insert (x);

        return columns;
    };

    const auto near = orangeRed (hoverAt (100));
    const auto far = orangeRed (hoverAt (400));
    ASSERT_FALSE (near.empty());
    ASSERT_FALSE (far.empty());
    EXPECT_LT (*near.begin(), *far.begin());

    // Off the view: no ring.
    juce::Image away;
    stage.onMessageThread ([&]
    {
        juce::Desktop::setMousePosition (stage.holder->localPointToGlobal (juce::Point<int> (width + 30, 5)));
        // The event goes to the holder, 30 pixels beyond the view's right edge, so that the view
        // is no longer the one under the pointer.
        stage.shown->mouseMove ({ width + 30, 5 }, stage.holder.get());
        away = renderAnalysisView (rows());
    });
    EXPECT_TRUE (orangeRed (away).empty());

    // Off every test's window again, so no other view finds it hovered.
    juce::Desktop::setMousePosition ({ 1270, 1010 });
}
