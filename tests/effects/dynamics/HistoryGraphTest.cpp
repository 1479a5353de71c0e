/*
 * Checks the compressor's history graph: how it moves points from the level, gain and reduced
 * level histories into a ring as wide as the graph, and how drags set the threshold and the
 * history rate. The fixture builds the effect, then the graph on it, then the view that shows the
 * graph. A test feeds points, paints by hand and reads the scroll, write index and image. The
 * graph's timer is stopped so that it cannot disturb these steps.
 */
#include "effects/dynamics/HistoryGraph.h"

#include "effects/EffectHarness.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "plugin/MySharedData.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
using Comp = CompressorProcessor;

struct HistoryGraphFixture
{
    explicit HistoryGraphFixture (int width = 480, int height = 331) : effect (Comp::compressorTypeCode)
    {
        runOnMessageThread ([&]
                            {
                                MySharedData::ensureStyleSheet();
                                graph = std::make_unique<HistoryGraph> (&comp());
                                graph->setSize (width, height);
                                graph->stopTimer(); // the tests paint when they choose
                                shown = std::make_unique<ShownView> (*graph, juce::Rectangle<int> (100, 100, width, height));
                            });
    }

    // Takes down in reverse order of building: the view shows the graph, and the graph was given a
    // pointer to the compressor. The effect, a member, is destroyed only after this body has run.
    ~HistoryGraphFixture()
    {
        runOnMessageThread ([&]
                            {
                                shown.reset();
                                graph.reset();
                            });
    }

    // The cast holds because the effect is built from the compressor's type code.
    Comp& comp() { return *dynamic_cast<Comp*> (effect.get()); }

    // Draws the graph and its children at once, without waiting for a repaint message. Painting
    // also takes waiting points out of the histories, so the image is thrown away and the tests
    // look at the graph's state.
    void paint()
    {
        juce::Image image (juce::Image::ARGB, graph->getWidth(), graph->getHeight(), true);
        juce::Graphics g (image);
        graph->paintEntireComponent (g, true);
    }

    // Points into the first detector channel's three histories.
    void feed (int count, float levelDb = -20.0f)
    {
        // Each turn adds one point to all three histories, which keeps them equally long. The
        // default level gives -20, -3 and -23 dB.
        for (int i = 0; i < count; ++i)
        {
            const float gain = -3.0f, reduced = levelDb - 3.0f;
            comp().levelHistory[0].write (&levelDb, 1);
            comp().gainHistory[0].write (&gain, 1);
            comp().reducedLevelHistory[0].write (&reduced, 1);
        }
    }

    FactoryEffect effect;
    std::unique_ptr<HistoryGraph> graph;
    std::unique_ptr<ShownView> shown;
};

TEST (HistoryGraph, WaitsForTenPointsAndDropsWhatTheRingCannotHold)
{
    HistoryGraphFixture f;

    runOnMessageThread ([&]
    {
        EXPECT_EQ (f.graph->getRingSize(), 480);

        // The 500 points the compressor starts with: more than a ring.
        f.paint();
        EXPECT_EQ (f.graph->getLastScroll(), 480);
        // All 500 are taken: 480 scroll in and the other 20 are dropped, not kept for the next
        // paint.
        EXPECT_EQ (f.comp().levelHistory[0].getNumReady(), 0);

        f.feed (9);
        // A plain copy of a juce::Image shares its pixels, so it would match whatever the paint
        // did; createCopy makes separate ones.
        const auto before = f.graph->getHistoryImage().createCopy();
        const int index = f.graph->getWriteIndex();
        f.paint();
        EXPECT_EQ (f.graph->getWriteIndex(), index) << "fewer than 10 wait";
        EXPECT_EQ (f.comp().levelHistory[0].getNumReady(), 9);

        for (int y = 0; y < 331; y += 17)
            for (int x = 0; x < 480; x += 13)
                ASSERT_EQ (f.graph->getHistoryImage().getPixelAt (x, y), before.getPixelAt (x, y));

        f.feed (591); // 600 waiting
        f.paint();
        EXPECT_EQ (f.graph->getLastScroll(), 480);
        // The 600 points are cut to 480, one full turn of the ring, so the index ends where it
        // began. Advancing by all 600 would leave it 120 further on.
        EXPECT_EQ (f.graph->getWriteIndex(), (index + 480) % 480);
    });
}

TEST (HistoryGraph, ADragSetsTheThresholdWithoutAGesture)
{
    HistoryGraphFixture f;

    runOnMessageThread ([&]
    {
        auto& threshold = f.comp().param (Comp::thresholdIndex);
        f.shown->mouseDown ({ 100, 100 });
        f.shown->mouseDrag ({ 100, 0 });
        EXPECT_FLOAT_EQ (threshold.getNormalisedValue(), 1.0f);
        // Whole-number division gives y = 82, so the threshold becomes 1 - 82 / 331 = 0.752.
        f.shown->mouseDrag ({ 100, 331 / 4 });
        EXPECT_NEAR (threshold.getNormalisedValue(), 1.0f - (float) (331 / 4) / 331.0f, 1.0e-4f);
        // Read while the button is still down, since a gesture that ended with the release would
        // go unnoticed after mouseUp.
        EXPECT_FALSE (threshold.isGesturing());
        f.shown->mouseUp ({ 100, 331 / 4 });
    });
}

TEST (HistoryGraph, ZoomButtonDragsTheRateBetweenItsLimits)
{
    HistoryGraphFixture f;

    runOnMessageThread ([&]
    {
        auto& zoom = f.graph->zoomButton;
        // The button is 3 pixels from the top and right edges, and its centre is at (466, 14).
        EXPECT_EQ (zoom.getBounds(), juce::Rectangle<int> (480 - 25, 3, 22, 22));
        auto& rate = f.comp().historyRate;
        const auto centre = zoom.getBounds().getCentre();

        f.shown->mouseDown (centre);
        f.shown->mouseDrag (centre + juce::Point<int> (10, 0));
        // 300 lies between the limits of 100 and 2000. The drags after it go far enough to reach
        // them: up to the upper one, left or down to the lower one.
        EXPECT_FLOAT_EQ (rate.load(), 300.0f);
        f.shown->mouseDrag (centre + juce::Point<int> (10, -1000));
        EXPECT_FLOAT_EQ (rate.load(), 2000.0f);
        f.shown->mouseDrag (centre + juce::Point<int> (-1000, 0));
        EXPECT_FLOAT_EQ (rate.load(), 100.0f);
        f.shown->mouseDrag (centre + juce::Point<int> (0, 1000));
        EXPECT_FLOAT_EQ (rate.load(), 100.0f);
        f.shown->mouseUp (centre);
    });
}

TEST (HistoryGraph, BelowThirtyPixelsTheImageAndRingStay)
{
    HistoryGraphFixture f;

    runOnMessageThread ([&]
    {
        f.graph->setSize (25, 331);
        EXPECT_EQ (f.graph->getRingSize(), 480);
        EXPECT_EQ (f.graph->getHistoryImage().getWidth(), 480);

        f.paint(); // 480 columns in
        f.graph->setSize (200, 100);
        EXPECT_EQ (f.graph->getRingSize(), 200);
        // The index was counted in a ring of 480. One left at 300, say, would point at a column
        // that the ring of 200 does not have.
        EXPECT_LT (f.graph->getWriteIndex(), 200) << "the index lies inside the shrunk ring";
    });
}
} // namespace
