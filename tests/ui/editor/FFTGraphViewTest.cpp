/*
 * Feeds known audio to an analyser and checks the curve, colour and fading of its graph view. The
 * fixture stops the view's own timer, so a test sets the kind of audio in playing and calls
 * tick(), which feeds one period, runs the timer callback and paints. The audio is fed from the
 * test's thread, while the view is used on the message thread. Fades can therefore be counted in
 * ticks instead of real time.
 */
#include "ui/editor/FFTGraphView.h"

#include "ui/editor/FedAnalyser.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>


using namespace testing_support;

namespace
{
class FFTGraphViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        runOnMessageThread ([this]
        {
            view.reset (dynamic_cast<FFTGraphView*> (feed.analyser->createUI()));
            ASSERT_NE (view, nullptr);
            // With the timer running, extra callbacks would advance the fades between ticks and
            // upset the counts.
            view->stopTimer();
            shown = std::make_unique<ShownView> (*view, juce::Rectangle<int> (50, 50, 300, 300));
        });
    }

    void TearDown() override
    {
        // shown was built around a reference to the view, so it goes first.
        runOnMessageThread ([this] { shown.reset(); view.reset(); });
        drainMessageQueue();
    }

    // A timer period of audio (of kind, or none when stopped), then one tick
    // and one paint; returns the view's picture. The analyser's clock is
    // stepped with the audio, so a busy machine never makes it look stopped.
    juce::Image tick()
    {
        if (playing >= 0)
            feed.feed (playing, blocksPerTick);
        else
            feed.advanceClock (FFTGraphView::timerMs);

        juce::Image image;
        runOnMessageThread ([this, &image]
        {
            // The callback must come before the paint, so that the picture holds the curve of the
            // audio just fed.
            view->timerCallback();
            image = juce::Image (juce::Image::ARGB, view->getWidth(), view->getHeight(), true, juce::SoftwareImageType());
            juce::Graphics g (image);
            // The second argument makes JUCE ignore the component's own alpha, so the pixels show
            // just what the view paints.
            view->paintEntireComponent (g, true);
        });
        return image;
    }

    // Counts the straight segments of the current curve; an empty path gives 0, which is how the
    // tests recognise that nothing is drawn.
    int lineCount()
    {
        int lines = 0;
        runOnMessageThread ([this, &lines]
        {
            for (juce::Path::Iterator i (view->getCurve()); i.next();)
                lines += i.elementType == juce::Path::Iterator::lineTo ? 1 : 0;
        });
        return lines;
    }

    // Counts pixels with an alpha above 8 of 255, so barely visible remains of a fade do not count
    // as drawing.
    static int opaquePixels (const juce::Image& image)
    {
        int n = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y).getAlpha() > 8 ? 1 : 0;

        return n;
    }

    // The kind of audio fed at each tick (see FedAnalyser); -1 when stopped.
    int playing = -1;
    // Blocks in a timer period, rounded up.
    static constexpr int blocksPerTick = (int) ((FFTGraphView::timerMs + FedAnalyser::blockMs - 1) / FedAnalyser::blockMs);

    // Declared before the view, and so destroyed after it, because the view is made by this feed's
    // analyser.
    FedAnalyser feed;
    std::unique_ptr<FFTGraphView> view;
    std::unique_ptr<ShownView> shown;
};
} // namespace

TEST_F (FFTGraphViewTest, ConstructionFacts)
{
    runOnMessageThread ([this]
    {
        EXPECT_EQ (view->getWidth(), 300);
        EXPECT_EQ (view->getHeight(), 300);
        bool self = true, children = true;
        view->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
        EXPECT_FALSE (view->getWantsKeyboardFocus());

        // The fixture's view has its timer stopped, so the interval is read from a new one.
        FFTGraphView fresh (*feed.analyser);
        EXPECT_EQ (fresh.getTimerInterval(), 50);
    });

    // The analyser's editor is the base's frame around this view.
    EXPECT_TRUE (feed.analyser->hasEditor());
}

TEST_F (FFTGraphViewTest, ASineDrawsItsPeakAtItsMelPosition)
{
    playing = 1;
    // Without a trail the highest strong pixel belongs to the newest curve, and not to an older
    // one that has drifted up.
    runOnMessageThread ([this] { view->setTrailFade (0.0f); });

    juce::Image image;

    // Twelve ticks are more than the fade-in takes, so the peak is opaque enough for the search
    // below.
    for (int i = 0; i < 12; ++i)
        image = tick();

    ASSERT_TRUE (view->isActive());
    int top = -1, topX = -1;

    // Scans from the top, so the first strong pixel is the tip of the peak. The break leaves just
    // the inner loop; the test of top ends the outer one.
    for (int y = 0; y < image.getHeight() && top < 0; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 100)
            {
                top = y;
                topX = x;
                break;
            }

    ASSERT_GE (top, 0);
    // 1 kHz on the mel scale from 20 Hz to 20 kHz.
    const double mel1k = (std::log10 (1.0 + 1000.0 / 700.0) - std::log10 (1.0 + 20.0 / 700.0))
                         / (std::log10 (1.0 + 20000.0 / 700.0) - std::log10 (1.0 + 20.0 / 700.0));
    // (0.385 - 0.012) / (1.471 - 0.012) is about 0.256, or column 77 of 300; the tolerance allows
    // 6 pixels to each side.
    EXPECT_NEAR ((double) topX / 300.0, mel1k, 0.02);
    EXPECT_NEAR (mel1k, 0.256, 0.001);
}

TEST_F (FFTGraphViewTest, ThePointsFollowTheWidth)
{
    playing = 1;

    // The widths sit on both sides of each step: 300 still gets 128 points and 301 gets 256, 640
    // keeps 256 and 641 gets 512.
    for (const auto& [width, points] : { std::pair<int, int> { 300, 128 }, { 301, 256 }, { 640, 256 }, { 641, 512 } })
    {
        runOnMessageThread ([this, width = width] { view->setSize (width, 300); });
        // The curve is rebuilt for the new width by the tick, not by setSize alone.
        tick();
        EXPECT_EQ (lineCount(), points + 1) << width;
        EXPECT_EQ (FFTGraphView::pointsForWidth (width), points);
    }
}

TEST_F (FFTGraphViewTest, SilenceDrawsNothingAndStoppedAudioTurnsGreyAndFades)
{
    playing = 0;

    for (int i = 0; i < 5; ++i)
        tick();

    EXPECT_EQ (lineCount(), 0);

    // Fades in within 10 ticks.
    playing = 1;
    int ticks = 0;

    // The limit of 30 ends the loop if the level never reaches 100; the check after it then fails
    // instead of the test hanging.
    while (view->getLevel() < 100.0f && ticks < 30)
    {
        tick();
        ++ticks;
    }

    EXPECT_LE (ticks, 11);
    EXPECT_GT (opaquePixels (tick()), 100);

    // Stopped: grey at the next paint, gone within 20 ticks.
    playing = -1;
    // Moves the clock past the analyser's timeout without feeding audio, so the very next tick
    // finds it inactive.
    feed.advanceClock (FFTProcessor::liveTimeoutMs);
    const auto grey = tick();
    EXPECT_FALSE (view->isActive());

    // Looks at every third pixel in both directions. Grey means that the three channels differ by
    // at most 1, which leaves room for rounding; transparent pixels have no colour to check.
    for (int y = 0; y < grey.getHeight(); y += 3)
        for (int x = 0; x < grey.getWidth(); x += 3)
            if (const auto p = grey.getPixelAt (x, y); p.getAlpha() > 0)
                ASSERT_TRUE (std::abs (p.getRed() - p.getGreen()) <= 1 && std::abs (p.getGreen() - p.getBlue()) <= 1) << x << "," << y;

    // The grey tick above already took part in the fade, so counting starts at 1.
    ticks = 1;

    while (view->getLevel() > 0.0f && ticks < 40)
    {
        tick();
        ++ticks;
    }

    EXPECT_LE (ticks, 20);
}

TEST_F (FFTGraphViewTest, NoTrailWithFadeZeroAndNothingWhenSmall)
{
    // The trail drifts up: older curves stand above the newest one.
    const auto topRow = [] (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 8)
                    return y;

        // An empty picture gives the height, so the later check against 300 also proves that a
        // curve was drawn.
        return image.getHeight();
    };

    playing = 1;
    int trailed = 0, single = 0;

    for (int i = 0; i < 12; ++i)
        trailed = topRow (tick());

    // Set after the trailed picture is taken, so both heights come from the same view and the same
    // signal.
    runOnMessageThread ([this] { view->setTrailFade (0.0f); });

    for (int i = 0; i < 3; ++i)
        single = topRow (tick());

    EXPECT_LT (single, 300);
    // Rows count downwards, so a smaller number is higher up: the trail has to rise more than 6
    // rows above the single curve.
    EXPECT_LT (trailed, single - 6);

    runOnMessageThread ([this] { view->setSize (49, 49); });
    EXPECT_EQ (opaquePixels (tick()), 0);
}
