/*
 * Checks the stutter view through its two static mappings, level and position in the bar, and then
 * by the pixels it paints. The painting tests build a LevelOverview from a generated two-bar
 * history, point a Frame at it and draw into an off-screen image, whose pixels are compared with
 * three assigned colours. They run inside runOnMessageThread, so a failed ASSERT leaves only the
 * lambda. Colours and size are set before painting, and the overview must outlive the paints that
 * use its frame.
 */
#include "effects/time/LevelOverview.h"
#include "effects/time/StutterViewer.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace testing_support;

constexpr int stutterBar = 96000;
constexpr int stutterHistory = 2 * stutterBar;

// Colours far apart in hue, so a pixel tells which one drew it.
const juce::Colour stutterBackground (0xff101040), stutterSpan (0xffff2020), stutterRead (0xff20ff20);

void giveStutterColours (StutterViewer& view)
{
    view.setColour (StyleSheet::deepBackgroundColorId, stutterBackground);
    view.setColour (StyleSheet::controlColorId, stutterSpan);
    view.setColour (StyleSheet::accentColorId, stutterRead);
}

juce::Image stutterPainted (StutterViewer& view, const StutterViewer::Frame& frame)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    // Grey is none of the three colours, so a pixel the view leaves unpainted cannot pass for its
    // background.
    image.clear (image.getBounds(), juce::Colour (0xff808080));
    juce::Graphics g (image);
    view.paintFrame (g, frame);
    return image;
}

bool stutterNear (juce::Colour a, juce::Colour b, int tolerance)
{
    // The channels widen to int before the subtraction, so a negative difference does not wrap.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// An overview of a history whose samples are given by value (index).
template <typename Fn>
void fillOverview (LevelOverview& overview, Fn value)
{
    // The samples live only for this call, so what is painted later must come from what the
    // overview worked out in update.
    std::vector<float> history ((size_t) stutterHistory);

    for (int i = 0; i < stutterHistory; ++i)
        history[(size_t) i] = value (i);

    overview.setHistoryLength (stutterHistory);
    overview.update (history.data(), 0, stutterHistory);
}

TEST (StutterViewer, LevelIsLog2AboveMinus54dBOverFifteenOctaves)
{
    // The level is (log2 (rms) + 9) / 15, held to 0..1: 0.5 gives (-1 + 9) / 15 = 8/15, 64 gives
    // 15/15 = 1, and 1/1024 gives -1/15, raised to 0.
    const struct
    {
        float rms, level;
    } cases[] = {
        { 0.0f, 0.0f },           { -1.0f, 0.0f },     { 1.0f / 1024.0f, 0.0f }, { 1.0f / 512.0f, 0.0f },
        { 0.5f, 8.0f / 15.0f },   { 1.0f, 0.6f },      { 64.0f, 1.0f },          { 1.0e6f, 1.0f },
        { std::numeric_limits<float>::infinity(), 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (StutterViewer::levelFor (c.rms), c.level, 1.0e-6f) << c.rms;

    // NaN needs its own check because EXPECT_NEAR cannot accept one. It has to pass through the
    // clamping, not turn into silence or full level.
    EXPECT_TRUE (std::isnan (StutterViewer::levelFor (std::numeric_limits<float>::quiet_NaN())));
}

TEST (StutterViewer, BarXTakesThePositionWithinTheBar)
{
    // The remainder within the bar is scaled to the width: 120000 leaves 24000, a quarter bar, so
    // x is 100. A negative position counts back from the bar's end: -24000 becomes 72000, x 300. A
    // bar length of zero or less, or a NaN position, gives 0.
    const struct
    {
        double position, bar;
        float x;
    } cases[] = {
        { 0.0, 96000.0, 0.0f },       { 24000.0, 96000.0, 100.0f }, { 120000.0, 96000.0, 100.0f },
        { 191999.0, 96000.0, 399.9958f }, { -24000.0, 96000.0, 300.0f }, { 5000.0, 0.0, 0.0f },
        { 5000.0, -1.0, 0.0f },       { std::nan (""), 96000.0, 0.0f },
    };

    // Tighter than the 0.0042 between 399.9958 and 400, so the last sample of a bar may not be
    // rounded up to the right edge.
    for (const auto& c : cases)
        EXPECT_NEAR (StutterViewer::barX (c.position, c.bar, 400), c.x, 1.0e-3f) << c.position << " " << c.bar;
}

TEST (StutterViewer, BelowFiftyByTenOnlyTheBackgroundIsPainted)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        StutterViewer view (nullptr);
        giveStutterColours (view);
        LevelOverview overview;
        fillOverview (overview, [] (int i) { return i % 2 == 0 ? 0.5f : -0.5f; });

        StutterViewer::Frame frame;
        frame.overview = &overview;
        frame.grainStart = 24000;
        frame.grainEnd = 48000;
        frame.playPosition = 30000.0f;
        frame.samplesPerBar = stutterBar;
        frame.showReadLine = true;

        // Too narrow, too low, and both: one dimension under its limit is enough.
        for (const auto size : { juce::Point<int> (49, 62), juce::Point<int> (421, 9), juce::Point<int> (49, 9) })
        {
            view.setSize (size.x, size.y);
            const auto image = stutterPainted (view, frame);

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    ASSERT_EQ (image.getPixelAt (x, y), stutterBackground) << size.toString() << " at " << x << " " << y;
        }

        // Both limits are inclusive, so the same frame must draw something at exactly this size.
        view.setSize (50, 10);
        const auto smallest = stutterPainted (view, frame);
        bool drawn = false;

        for (int y = 0; y < smallest.getHeight(); ++y)
            for (int x = 0; x < smallest.getWidth(); ++x)
                drawn = drawn || smallest.getPixelAt (x, y) != stutterBackground;

        EXPECT_TRUE (drawn) << "50 x 10 draws more than the background";
    }));
}

TEST (StutterViewer, SpanLinesAtTheGrainEndsWithinTheBarDimTheRestAndTheReadLineIsTheAccent)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        StutterViewer view (nullptr);
        giveStutterColours (view);
        view.setSize (400, 62);
        // Half the height. At level 8/15 the waveform reaches about 16 pixels to either side, so
        // the rows 3 and 10 below the middle both cross it.
        const int mid = 31;

        // A loud history everywhere, so the undimmed span stands out.
        LevelOverview overview;
        fillOverview (overview, [] (int i) { return i % 2 == 0 ? 0.5f : -0.5f; });

        StutterViewer::Frame frame;
        frame.overview = &overview;
        frame.samplesPerBar = stutterBar;

        // Positions in the second bar of the history are drawn within the bar: 240 samples a pixel.
        frame.grainStart = stutterBar + 24000; // x 100
        frame.grainEnd = stutterBar + 72000;   // x 300
        frame.playPosition = 150000.0f;        // x 225
        frame.showReadLine = true;

        auto image = stutterPainted (view, frame);
        EXPECT_TRUE (stutterNear (image.getPixelAt (100, mid + 10), stutterSpan, 40)) << image.getPixelAt (100, mid + 10).toString();
        EXPECT_TRUE (stutterNear (image.getPixelAt (300, mid + 10), stutterSpan, 40)) << image.getPixelAt (300, mid + 10).toString();
        EXPECT_TRUE (stutterNear (image.getPixelAt (225, mid + 10), stutterRead, 40)) << image.getPixelAt (225, mid + 10).toString();

        // The same columns, dimmed outside the span: nearer the background than
        // with the span across the bar line.
        const auto offBackground = [] (const juce::Image& im, int x)
        {
            const auto p = im.getPixelAt (x, 31 + 3);
            return std::abs (p.getRed() - stutterBackground.getRed()) + std::abs (p.getGreen() - stutterBackground.getGreen())
                 + std::abs (p.getBlue() - stutterBackground.getBlue());
        };
        // Copies of a juce::Image share their pixels, yet this one keeps the first picture, since
        // stutterPainted draws into a new image on each call.
        const auto inside = image;

        // A span across the bar line dims only between its end and its start.
        std::swap (frame.grainStart, frame.grainEnd);
        frame.showReadLine = false;
        image = stutterPainted (view, frame);
        const auto across = image;

        // The swapped span starts at x 300 and ends at x 100, so these two columns go from outside
        // it to inside, while column 200 goes the other way.
        for (const int x : { 60, 340 })
        {
            EXPECT_GT (offBackground (inside, x), 0) << x;
            EXPECT_LT (offBackground (inside, x) * 2, offBackground (across, x)) << x << " dimmed outside the span";
        }

        EXPECT_LT (offBackground (across, 200) * 2, offBackground (inside, 200)) << "dimmed between end and start";
        EXPECT_FALSE (stutterNear (image.getPixelAt (225, mid + 10), stutterRead, 40)) << "no read line without a tempo";
        EXPECT_TRUE (stutterNear (image.getPixelAt (100, mid + 10), stutterSpan, 40));

        // Without a bar length there is no span and no read line.
        frame.samplesPerBar = 0.0;
        // Turned back on so that only the missing bar length can hide the line. barX returns 0 for
        // such a length, so the scan has to include column 0.
        frame.showReadLine = true;
        image = stutterPainted (view, frame);

        for (int x = 0; x < 400; ++x)
        {
            ASSERT_FALSE (stutterNear (image.getPixelAt (x, mid + 10), stutterSpan, 40)) << x;
            ASSERT_FALSE (stutterNear (image.getPixelAt (x, mid + 10), stutterRead, 40)) << x;
        }
    }));
}

// Each column is drawn from the overview alone: no history is handed to the view.
TEST (StutterViewer, ColumnsFollowTheOverviewMirroredAndStopAtANaN)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        StutterViewer view (nullptr);
        giveStutterColours (view);
        view.setSize (400, 62);
        const int mid = 31;

        StutterViewer::Frame frame;
        LevelOverview overview;
        // The frame holds a pointer, so refilling the overview further down changes the next paint
        // without touching the frame.
        frame.overview = &overview;

        // First half of the history silent, second half at 0.5 (level 8/15: 16 px of the half view).
        fillOverview (overview, [] (int i) { return i < stutterHistory / 2 ? 0.0f : (i % 2 == 0 ? 0.5f : -0.5f); });
        auto image = stutterPainted (view, frame);

        // The image is captured by reference, so after the second paint this lambda reads the new
        // picture.
        const auto isBackground = [&] (int x, int y) { return stutterNear (image.getPixelAt (x, y), stutterBackground, 12); };

        for (const int y : { mid - 10, mid + 10 })
        {
            EXPECT_TRUE (isBackground (100, y)) << y << " silent column";
            EXPECT_FALSE (isBackground (300, y)) << y << " loud column";
        }

        EXPECT_TRUE (isBackground (300, mid - 22)) << "above the loud level";
        EXPECT_TRUE (isBackground (300, mid + 22)) << "below the mirrored level";

        // A NaN ends the columns, which run from the right: left of it nothing is drawn.
        fillOverview (overview, [] (int i)
                      {
                          // One NaN among 192000 samples is enough. At 480 samples a column it
                          // falls near column 100, between the probed columns 50 and 200.
                          if (i == stutterHistory / 4)
                              return std::numeric_limits<float>::quiet_NaN();

                          return i % 2 == 0 ? 0.5f : -0.5f;
                      });
        image = stutterPainted (view, frame);

        for (const int y : { mid - 10, mid + 10 })
        {
            EXPECT_TRUE (isBackground (50, y)) << y << " left of the NaN";
            EXPECT_FALSE (isBackground (200, y)) << y << " right of the NaN";
        }
    }));
}
} // namespace
