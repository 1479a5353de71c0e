/*
 * Renders the view painters into off-screen images and checks pixels, since the light they draw
 * depends on where a panel sits on the screen. Tests about position put a coloured panel at a
 * known place in the primary display's user area, render it, and reduce the image to four edge
 * brightnesses or one highlight point. Others compare two renders of the same panel, with and
 * without a kept image or a curve. The last test empties the desktop's display list for a moment
 * and puts it back.
 */
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using juce::Colour;
using testing_support::runOnMessageThread;
using testing_support::ShownView;

namespace
{
// Needs at least one display: the primary display pointer is null while the list is empty, so the
// no-display test must not call this.
juce::Rectangle<int> viewPaintersUserArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}

// The image starts transparent, so alpha 0 later means that the painter left the pixel alone.
// Width and height must be positive, and they set the image's size independently of the
// component's, which lets a test see drawing that spills outside.
juce::Image viewPaintersRender (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

// A panel with the palette colours the painters read, set on itself.
struct PaintedPanel : juce::Component
{
    PaintedPanel()
    {
        setColour (StyleSheet::panelColorId, Colour (0xff406080));
        setColour (StyleSheet::textColorId, Colour (0xff8090a0));
        setSize (200, 100);
    }
};

// The middle pixel of each lit edge strip: top, right, bottom, left.
std::array<float, 4> edgeBrightness (const juce::Image& image)
{
    // For a 200 by 100 image the samples are (100, 0), (199, 50), (100, 99) and (0, 50). Callers
    // index the result by this order.
    const auto w = image.getWidth(), h = image.getHeight();
    return { image.getPixelAt (w / 2, 0).getBrightness(), image.getPixelAt (w - 1, h / 2).getBrightness(),
             image.getPixelAt (w / 2, h - 1).getBrightness(), image.getPixelAt (0, h / 2).getBrightness() };
}

// The centre of the most opaque pixels: the light's place, however faint it is.
juce::Point<int> brightestPixel (const juce::Image& image)
{
    // The first pass finds the highest alpha and the second averages the positions that have it,
    // so a flat-topped highlight gives its middle rather than its first pixel. On a wholly
    // transparent image every pixel ties at 0 and the result is the middle of the image, so a
    // caller that must know whether there is light has to check alpha as well.
    int most = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            most = juce::jmax (most, (int) image.getPixelAt (x, y).getAlpha());

    juce::Point<double> sum;
    int n = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() == most)
            {
                sum += juce::Point<double> ((double) x, (double) y);
                ++n;
            }

    // Only an image without pixels leaves n at 0; the guard avoids dividing by it.
    return n > 0 ? (sum / (double) n).roundToInt() : juce::Point<int>();
}

TEST (ViewPainters, APanelAtTheScreenCentreIsLitAtItsCentreWithFourEqualEdges)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        PaintedPanel panel;
        const auto area = viewPaintersUserArea();
        ShownView shown (panel, juce::Rectangle<int> (200, 100).withCentre (area.getCentre()));
        // The expected highlight and equal edges hold only if the panel really landed on the
        // centre, so a shifted window stops the test here instead of giving misleading pixel
        // failures.
        ASSERT_EQ (panel.getScreenBounds().getCentre(), area.getCentre());

        const auto light = viewPaintersRender (200, 100, [&] (juce::Graphics& g) { drawLightedPanel (g, panel); });
        EXPECT_LE (brightestPixel (light).getDistanceFrom ({ 100, 50 }), 1) << brightestPixel (light).toString();
        EXPECT_EQ (light.getPixelAt (3, 50).getAlpha(), 0) << "outside the rounded panel";

        const auto edges = viewPaintersRender (200, 100, [&] (juce::Graphics& g) { drawLitEdges (g, panel); });
        const auto b = edgeBrightness (edges);

        for (int k = 1; k < 4; ++k)
            EXPECT_NEAR (b[(size_t) k], b[0], 0.01f) << "edge " << k;

        // Brightness is the largest channel over 255, so 0xff406080 gives 128 / 255, about 0.50.
        // With equal edges, checking one against the panel colour covers all four.
        EXPECT_NEAR (b[0], Colour (0xff406080).getBrightness(), 0.01f);
        EXPECT_EQ (edges.getPixelAt (100, 50).getAlpha(), 0) << "the strips are edges only";
    }));
}

// Away from the centre the side turned away from it is the brightest, the side
// facing it the darkest, and the highlight moves towards the screen centre.
TEST (ViewPainters, MovingAPanelAcrossTheScreenMovesItsLightAndItsLitEdge)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        PaintedPanel panel;
        const auto area = viewPaintersUserArea();

        struct Place
        {
            // Used only to label failures through the trace.
            const char* name;
            juce::Point<int> centre;
            // Indices into the array from edgeBrightness, so both must keep the same order.
            int brightest, darkest; // 0 top, 1 right, 2 bottom, 3 left
        };

        // The offsets 100 and 50 are half the panel's size, so each panel touches one side of the
        // user area while staying centred along the other axis.
        const Place places[] = {
            { "left edge", { area.getX() + 100, area.getCentreY() }, 3, 1 },
            { "right edge", { area.getRight() - 100, area.getCentreY() }, 1, 3 },
            { "top edge", { area.getCentreX(), area.getY() + 50 }, 0, 2 },
            { "bottom edge", { area.getCentreX(), area.getBottom() - 50 }, 2, 0 },
        };

        for (const auto& place : places)
        {
            SCOPED_TRACE (place.name);
            // Built anew for each place and destroyed at the end of the pass, while the panel
            // itself lives through all of them.
            ShownView shown (panel, juce::Rectangle<int> (200, 100).withCentre (place.centre));

            const auto b = edgeBrightness (viewPaintersRender (200, 100, [&] (juce::Graphics& g) { drawLitEdges (g, panel); }));

            for (int k = 0; k < 4; ++k)
            {
                // The margin of 0.02 makes the extreme edge a clear winner, so rounding alone
                // can't decide it. The two edges in between are not compared with each other.
                if (k != place.brightest)
                    EXPECT_GT (b[(size_t) place.brightest], b[(size_t) k] + 0.02f) << "edge " << k;

                if (k != place.darkest)
                    EXPECT_LT (b[(size_t) place.darkest], b[(size_t) k] - 0.02f) << "edge " << k;
            }

            // The light leans from the panel's centre towards the screen centre.
            const auto light = brightestPixel (viewPaintersRender (200, 100, [&] (juce::Graphics& g) { drawLightedPanel (g, panel); }));
            // One axis of this difference is 0, as each place is off centre in one direction only.
            // Limiting it to -1, 0 or 1 keeps just the sign, so the sum below is the shift towards
            // the centre in pixels. At the right edge, for instance, a shift of (-30, 0) times
            // (-1, 0) gives 30, which passes the limit of 10.
            const auto towards = area.getCentre() - place.centre;
            const auto moved = light - juce::Point<int> (100, 50);
            EXPECT_GT (moved.x * juce::jlimit (-1, 1, towards.x) + moved.y * juce::jlimit (-1, 1, towards.y), 10)
                << light.toString();
        }
    }));
}

// The kept image gives the pixels of the fill itself over a view's opaque
// background (the anti-aliased rim, blended twice, may round one step apart), and
// follows the panel when it moves, grows or changes colour.
TEST (ViewPainters, AKeptLightedPanelMatchesTheFill)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        PaintedPanel panel;
        // Shared by all the steps and the scaled draws below, so each draw meets whatever the one
        // before left in it. Creating it inside the loop would no longer test that it follows
        // changes.
        LightedPanelImage kept;
        const auto area = viewPaintersUserArea();

        // An opaque, uneven ground: the gradient and the diagonal line make a blending difference
        // show up at many different colours. Both renders get the same ground before the panel is
        // drawn.
        auto under = [] (juce::Graphics& g, int w, int h)
        {
            g.setGradientFill (juce::ColourGradient (Colour (0xff102030), 0.0f, 0.0f, Colour (0xfff0e0d0), (float) w, (float) h, false));
            g.fillAll();
            g.setColour (Colour (0xffc04020));
            g.drawLine (0.0f, (float) h, (float) w, 0.0f, 3.0f);
        };

        struct Step
        {
            const char* name;
            juce::Rectangle<int> bounds;
            Colour text;
        };

        // The order matters, as each row is a change from the one before. The second repeats the
        // first exactly, the third only moves, the fourth changes size and the fifth only the text
        // colour. The moved and grown panels share the same left side, 20 pixels in (120 - 100 and
        // 150 - 130).
        const Step steps[] = {
            { "centred", juce::Rectangle<int> (200, 100).withCentre (area.getCentre()), Colour (0xff8090a0) },
            { "again", juce::Rectangle<int> (200, 100).withCentre (area.getCentre()), Colour (0xff8090a0) },
            { "moved to the left", juce::Rectangle<int> (200, 100).withCentre ({ area.getX() + 120, area.getCentreY() }), Colour (0xff8090a0) },
            { "grown", juce::Rectangle<int> (260, 120).withCentre ({ area.getX() + 150, area.getCentreY() }), Colour (0xff8090a0) },
            { "recoloured", juce::Rectangle<int> (260, 120).withCentre ({ area.getX() + 150, area.getCentreY() }), Colour (0xff20c040) },
            { "too small to light", juce::Rectangle<int> (12, 40).withCentre (area.getCentre()), Colour (0xff20c040) },
        };

        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.name);
            panel.setColour (StyleSheet::textColorId, step.text);
            panel.setSize (step.bounds.getWidth(), step.bounds.getHeight());
            ShownView shown (panel, step.bounds);
            // The light depends on the panel's place and size, so both must be exactly as asked
            // before the two renders are worth comparing.
            ASSERT_EQ (panel.getScreenBounds(), step.bounds);
            const int w = panel.getWidth(), h = panel.getHeight();

            const auto direct = viewPaintersRender (w, h, [&] (juce::Graphics& g) { under (g, w, h); drawLightedPanel (g, panel); });
            const auto viaImage = viewPaintersRender (w, h, [&] (juce::Graphics& g) { under (g, w, h); drawLightedPanel (g, panel, kept); });

            int differing = 0, furthest = 0;

            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const auto a = direct.getPixelAt (x, y), b = viaImage.getPixelAt (x, y);
                    // The distance between two pixels is their largest channel difference: red
                    // apart by 1 and green by 0 counts as 1, not as a sum.
                    const int apart = juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                                  std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
                    furthest = juce::jmax (furthest, apart);
                    differing += apart > 0 ? 1 : 0;
                }

            EXPECT_LE (furthest, 1);
            // The bound is the panel's perimeter in pixels. For 200 by 100 it allows fewer than
            // 600 differing pixels out of 20000, so a slight difference across the whole fill
            // fails even though each pixel is within one step.
            EXPECT_LT (differing, 2 * (w + h)) << "only the rim";
        }

        // A scaled context gets the fill itself rather than a stretched copy.
        panel.setColour (StyleSheet::textColorId, Colour (0xff8090a0));
        // Back to the size, colour and place of the first step, now with the kept image already
        // used at other sizes.
        panel.setSize (200, 100);
        ShownView shown (panel, juce::Rectangle<int> (200, 100).withCentre (area.getCentre()));
        // Draws the 200 by 100 panel at double scale into a 400 by 200 image, with or without the
        // kept image; the panel's own size stays the same.
        auto scaled = [&] (bool keep)
        {
            return viewPaintersRender (400, 200, [&] (juce::Graphics& g)
                                       {
                                           g.addTransform (juce::AffineTransform::scale (2.0f));
                                           keep ? drawLightedPanel (g, panel, kept) : drawLightedPanel (g, panel);
                                       });
        };
        const auto a = scaled (false), b = scaled (true);

        // Each third pixel both ways is enough to catch a stretched copy. Equality is exact here,
        // without the one step allowed above.
        for (int y = 0; y < 200; y += 3)
            for (int x = 0; x < 400; x += 3)
                ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y)) << x << ", " << y;
    }));
}

TEST (ViewPainters, FramedPanelAndEdgeShade)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        const Colour fill (0xff3366aa);
        const auto framed = viewPaintersRender (100, 40, [&] (juce::Graphics& g)
                                                { drawFramedPanel (g, { 0.0f, 0.0f, 100.0f, 40.0f }, fill); });

        // Both the centre and a point 5 pixels in from the left must be the plain fill, so the
        // outlines have to end before that column.
        EXPECT_EQ (framed.getPixelAt (50, 20), fill);
        EXPECT_EQ (framed.getPixelAt (5, 20), fill);
        // The two outlines: neither the fill nor empty, lighter near the top left.
        EXPECT_NE (framed.getPixelAt (1, 20), fill);
        EXPECT_GT (framed.getPixelAt (1, 20).getAlpha(), 0);
        // The sum of both outlines is judged by one point near the top left and one near the
        // bottom right, so the light's direction is tested, not its strength.
        EXPECT_GT (framed.getPixelAt (20, 1).getBrightness(), framed.getPixelAt (90, 38).getBrightness());

        PaintedPanel panel;
        panel.setSize (100, 50);
        const auto shade = viewPaintersRender (100, 50, [&] (juce::Graphics& g) { drawEdgeShade (g, panel); });
        const auto edge = Colour (0xff406080);

        // The outermost pixel in the middle of each side: right, left, top and bottom.
        for (auto p : { juce::Point<int> (99, 25), juce::Point<int> (0, 25), juce::Point<int> (50, 0), juce::Point<int> (50, 49) })
        {
            EXPECT_GT (shade.getPixelAt (p.x, p.y).getAlpha(), 200) << p.toString();
            EXPECT_NEAR (shade.getPixelAt (p.x, p.y).getBrightness(), edge.getBrightness(), 0.05f) << p.toString();
        }

        // These bound the bands' depth: column 93 being clear leaves the right band at most the
        // six columns 94 to 99, and row 7 being clear leaves the top band at most rows 0 to 6.
        for (auto p : { juce::Point<int> (50, 25), juce::Point<int> (93, 25), juce::Point<int> (50, 7) })
            EXPECT_EQ (shade.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();

        // A component thinner than a band: the bands stay inside it.
        panel.setSize (4, 4);
        // The image is larger than the 4 by 4 component on purpose, so a band reaching past it
        // would land on (6, 6) instead of being cut off by the image.
        const auto thin = viewPaintersRender (8, 8, [&] (juce::Graphics& g) { drawEdgeShade (g, panel); });
        EXPECT_EQ (thin.getPixelAt (6, 6).getAlpha(), 0);
    }));
}
} // namespace

// The graph panel: nothing on a view narrower than 20 pixels; otherwise the
// background everywhere the curve and the light leave alone, and the curve's
// bounds fitted into the view inset 8 pixels, whatever its own coordinates.
TEST (ViewPainters, FittedPathFillsTheBackgroundAndFitsThePathInsideEightPixels)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        const Colour background (0xff203040);
        juce::Component graph;
        graph.setColour (StyleSheet::deepBackgroundColorId, background);
        graph.setColour (StyleSheet::textColorId, Colour (0xff8090a0));

        juce::Path curve;
        // The bounds are 10 wide and 1 high and start left of zero. To fill the inset area of 144
        // by 74 they must be moved and scaled by 14.4 across and 74 down, so the two scales are
        // independent.
        curve.startNewSubPath (-3.0f, 1.5f); // its extremes at its ends, where the cuts are square
        curve.lineTo (2.0f, 1.1f);
        curve.lineTo (7.0f, 0.5f);

        // One pixel below the limit of 20, with ample height, so the width alone decides.
        graph.setSize (19, 60);
        const auto narrow = viewPaintersRender (19, 60, [&] (juce::Graphics& g) { drawFittedPath (g, graph, curve); });

        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 19; ++x)
                ASSERT_EQ (narrow.getPixelAt (x, y).getARGB(), 0u) << x << ", " << y;

        constexpr int w = 160, h = 90;
        graph.setSize (w, h);
        const auto withCurve = viewPaintersRender (w, h, [&] (juce::Graphics& g) { drawFittedPath (g, graph, curve); });
        // An empty path leaves only the background and the light, which makes this the reference
        // for finding the curve's pixels.
        const auto without = viewPaintersRender (w, h, [&] (juce::Graphics& g) { drawFittedPath (g, graph, {}); });

        // The corners lie outside the light's rounded panel.
        for (auto corner : { juce::Point<int> (1, 1), juce::Point<int> (w - 2, 1), juce::Point<int> (1, h - 2), juce::Point<int> (w - 2, h - 2) })
            EXPECT_EQ (without.getPixelAt (corner.x, corner.y), background) << corner.toString();

        // Grows to the bounding box of the pixels that the curve changed; comparing with the other
        // render keeps the light out of it.
        juce::Rectangle<int> stroked;

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (withCurve.getPixelAt (x, y) != without.getPixelAt (x, y))
                    stroked = stroked.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : stroked.getUnion ({ x, y, 1, 1 });

        // A 1.3 pixel stroke spreads its edge pixels by one either way.
        EXPECT_NEAR (stroked.getX(), 8, 1);
        EXPECT_NEAR (stroked.getY(), 8, 1);
        // The right and bottom of a rectangle lie one past its last pixel, so 152 here means that
        // column 151 is the last one touched.
        EXPECT_NEAR (stroked.getRight(), w - 8, 1);
        EXPECT_NEAR (stroked.getBottom(), h - 8, 1);
    }));
}

// While the system reports no display, a panel still paints, lit from
// straight on (the framework's monitor-area call would crash on it).
TEST (ViewPainters, APanelPaintsWhileNoDisplayIsKnown)
{
    runOnMessageThread ([]
                        {
                            // The desktop hands out its displays as const, so the cast is what
                            // allows the list to be emptied.
                            auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
                            // A copy, not a reference, because the list itself is cleared on the
                            // next line.
                            const auto known = displays.displays;
                            displays.displays.clear();

                            PaintedPanel panel;
                            const auto image = viewPaintersRender (200, 100, [&] (juce::Graphics& g) { drawLightedPanel (g, panel); });

                            // Restored before the expectations, as the desktop is shared by the
                            // whole process. Nothing between the clearing and this line may return
                            // early, or later tests would run without a display.
                            displays.displays = known;
                            // This check is needed beside the next one, because brightestPixel
                            // also answers with the middle for an image that was never painted.
                            EXPECT_NE (image.getPixelAt (100, 50).getAlpha(), 0);
                            EXPECT_EQ (brightestPixel (image), juce::Point<int> (100, 50));
                        });
}
