#include "effects/dynamics/DynamicsCurveGraph.h"

#include "effects/EffectHarness.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
using Comp = CompressorProcessor;

struct CurveGraphFixture
{
    CurveGraphFixture() : effect (Comp::compressorTypeCode)
    {
        runOnMessageThread ([&]
                            {
                                MySharedData::ensureStyleSheet();
                                graph = std::make_unique<DynamicsCurveGraph> (&comp());
                                graph->setSize (177, 135);
                                shown = std::make_unique<ShownView> (*graph, juce::Rectangle<int> (100, 100, 177, 135));
                            });
    }

    ~CurveGraphFixture()
    {
        runOnMessageThread ([&]
                            {
                                shown.reset();
                                graph.reset();
                            });
    }

    Comp& comp() { return *dynamic_cast<Comp*> (effect.get()); }

    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, graph->getWidth(), graph->getHeight(), true);
        juce::Graphics g (image);
        graph->paintEntireComponent (g, true);
        return image;
    }

    FactoryEffect effect;
    std::unique_ptr<DynamicsCurveGraph> graph;
    std::unique_ptr<ShownView> shown;
};

TEST (DynamicsCurveGraph, APressSetsThresholdAndRatioInsideGesturesAndDragsClamp)
{
    CurveGraphFixture f;

    runOnMessageThread ([&]
    {
        auto& threshold = f.comp().param (Comp::thresholdIndex);
        auto& ratio = f.comp().param (Comp::ratioIndex);
        EXPECT_EQ (f.graph->getTimerInterval(), 40);

        f.shown->mouseDown ({ 0, 0 });
        EXPECT_TRUE (threshold.isGesturing());
        EXPECT_TRUE (ratio.isGesturing());
        EXPECT_FLOAT_EQ (threshold.getNormalisedValue(), 1.0f);
        EXPECT_FLOAT_EQ (ratio.getNormalisedValue(), 0.0f);

        f.shown->mouseDrag ({ 500, 500 });
        EXPECT_FLOAT_EQ (threshold.getNormalisedValue(), 0.0f);
        EXPECT_FLOAT_EQ (ratio.getNormalisedValue(), 1.0f);

        f.shown->mouseDrag ({ -50, -50 });
        EXPECT_FLOAT_EQ (threshold.getNormalisedValue(), 1.0f);
        EXPECT_FLOAT_EQ (ratio.getNormalisedValue(), 0.0f);

        f.shown->mouseUp ({ -50, -50 });
        EXPECT_FALSE (threshold.isGesturing());
        EXPECT_FALSE (ratio.isGesturing());
    });
}

// The tint lies above-left of the curve in the downward modes and below-right
// in the upward ones; a mode change shows within one timer period.
TEST (DynamicsCurveGraph, AModeChangeRedrawsTheCurveAndMovesTheTint)
{
    CurveGraphFixture f;
    juce::Image down, up;
    juce::Path downCurve;

    runOnMessageThread ([&]
    {
        // One tick of the 40 ms timer does the work; the test ticks it itself.
        EXPECT_EQ (f.graph->getTimerInterval(), DynamicsCurveGraph::timerPeriodMs);
        f.graph->stopTimer();
        f.graph->timerCallback();
        EXPECT_FALSE (f.comp().curveDirty.load());

        // The trail starts as an opaque fill that fades with every paint: let it go.
        for (int i = 0; i < 60; ++i)
            f.render();

        down = f.render();
        downCurve = f.comp().transferCurve;

        f.comp().setCompressorMode (1);
        EXPECT_TRUE (f.comp().curveDirty.load());
        f.graph->timerCallback();
        EXPECT_FALSE (f.comp().curveDirty.load());
        EXPECT_NE (f.comp().transferCurve.toString(), downCurve.toString());
        up = f.render();
    });

    // The tint is the control colour. Downward it lies above-left of the curve,
    // past the middle of its band; upward below-right of the curve, before the
    // middle. Count where each picture is nearer the tint than the other.
    juce::Colour tint;
    runOnMessageThread ([&] { tint = f.graph->findColour (StyleSheet::controlColorId); });

    const auto distance = [&tint] (juce::Colour c)
    {
        return std::abs (c.getRed() - tint.getRed()) + std::abs (c.getGreen() - tint.getGreen())
               + std::abs (c.getBlue() - tint.getBlue());
    };

    const auto count = [&] (juce::Rectangle<int> area)
    {
        int downNearer = 0, upNearer = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const int d = distance (down.getPixelAt (x, y)), u = distance (up.getPixelAt (x, y));
                downNearer += d < u ? 1 : 0;
                upNearer += u < d ? 1 : 0;
            }

        return std::pair<int, int> { downNearer, upNearer };
    };

    // The band lies along the graph's diagonal: with the curve bent down at the
    // top (downward) or up at the bottom (upward), the tint shows in the wedge
    // between the band's edge and the curve.
    const auto topRight = count ({ 152, 18, 10, 4 });
    const auto bottomLeft = count ({ 45, 82, 15, 6 });
    EXPECT_GT (topRight.first, 4 * topRight.second) << "downward: tinted above-left of the curve";
    EXPECT_GT (bottomLeft.second, 4 * bottomLeft.first) << "upward: tinted below-right of the curve";
}

TEST (DynamicsCurveGraph, TrailDotsFadeOnEveryPaint)
{
    CurveGraphFixture f;

    runOnMessageThread ([&]
    {
        f.graph->stopTimer();
        const auto& trail = f.graph->getTrailImage();
        const auto before = trail.getPixelAt (5, 5).getAlpha();
        f.render();
        const auto after = trail.getPixelAt (5, 5).getAlpha();
        EXPECT_NEAR ((float) after, (float) before * 0.85f, 1.5f);
    });
}

TEST (DynamicsCurveGraph, BelowThirtyPixelsTheTrailKeepsItsSize)
{
    CurveGraphFixture f;

    runOnMessageThread ([&]
    {
        EXPECT_EQ (f.graph->getTrailImage().getWidth(), 177);
        f.graph->setSize (20, 100);
        EXPECT_EQ (f.graph->getTrailImage().getWidth(), 177);
        EXPECT_EQ (f.graph->getTrailImage().getHeight(), 135);
    });
}
} // namespace
