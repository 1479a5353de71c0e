/*
 * Drives the parametric equaliser's editor with simulated clicks and drags and checks the outcome
 * in three places: the band parameters, the graph's curve path and the painted pixels. The fixture
 * builds effect, editor and shown view in that order and takes them down in reverse. Component
 * work runs on the message thread, and the queue is drained after mouse input so that the
 * selector, graph and sliders have caught up before anything is checked. Tests that need a current
 * curve call rebuildCurve themselves.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/ParaEQControls.h"
#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;

// Paints into a software image so that the pixels can be read back the same way on each platform.
// The image starts out transparent, and a size of at least 1 by 1 keeps it valid for an empty
// component.
juce::Image paraImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// On the rows around the middle (0 dB) line: pixels tinted goldenrod (red well
// above blue), and pixels that differ from the same column 20 rows higher up.
struct ParaMiddleLine
{
    int golden = 0, drawn = 0;
};

ParaMiddleLine paraMiddleLine (const juce::Image& image)
{
    ParaMiddleLine line;
    // For the 200 by 185 graph mid is 92, so rows 91 to 93 are scanned over 160 columns, 480
    // pixels in all, against which the tests' threshold of 100 is to be read. The image must be at
    // least 42 rows high for the look 20 rows up to stay inside it.
    const int mid = image.getHeight() / 2;

    for (int y = mid - 1; y <= mid + 1; ++y)
        for (int x = 20; x < image.getWidth() - 20; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Full goldenrod has red 186 and green 133 above blue; the lower limits of 60 and 30
            // also admit pixels blended with the background. Comparing within one column for drawn
            // cancels whatever runs down the whole column, such as a vertical grid line.
            line.golden += p.getRed() - p.getBlue() > 60 && p.getGreen() - p.getBlue() > 30 ? 1 : 0;
            line.drawn += p != image.getPixelAt (x, y - 20) ? 1 : 0;
        }

    return line;
}

class ParaEQControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        runOnMessageThread ([] { MySharedData::ensureStyleSheet(); });
        effect = std::make_unique<FactoryEffect> (ParametricEQProcessor::parametricEQFactoryCode);
        eq = dynamic_cast<ParametricEQProcessor*> (effect->get());
        ASSERT_NE (eq, nullptr);

        runOnMessageThread ([this]
                            {
                                editor.reset (dynamic_cast<ParaEQControls*> (eq->createUI()));
                                // A failed ASSERT inside the lambda leaves only the lambda, not
                                // SetUp.
                                ASSERT_NE (editor, nullptr);
                                // With the timer stopped, the graph does not change by itself
                                // between a test's steps.
                                editor->graph.stopTimer();
                                shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (60, 60, 300, 200));
                            });
        drainMessageQueue();
    }

    // shown refers to the editor, and the editor's sliders refer to the effect's parameters, so
    // each goes before what it uses. Draining the queue before effect.reset() lets messages still
    // pending run while the processor exists.
    void TearDown() override
    {
        runOnMessageThread ([this]
                            {
                                shown.reset();
                                editor.reset();
                            });
        drainMessageQueue();
        effect.reset();
    }

    // The marker of band b in graph coordinates.
    juce::Point<int> markerOf (int b)
    {
        // Own parameter 0 sets the column and own parameter 1 the height, with 1 at the top. On
        // the 200 by 185 graph, 0.6 and 0.6 give 200 * 0.6 = 120 and 185 * 0.4 = 74. A value of 0
        // for parameter 1 gives y = 185, one row below the last visible one.
        auto& band = eq->getBand (b);
        const auto& graph = editor->graph;
        return { (int) (band.getOwnParameter (0)->getNormalisedValue() * (float) graph.getWidth()),
                 (int) ((float) graph.getHeight() * (1.0f - band.getOwnParameter (1)->getNormalisedValue())) };
    }

    void click (juce::Component& target, juce::Point<int> at)
    {
        runOnMessageThread ([&] { shown->click (at, &target); });
        drainMessageQueue();
    }

    std::unique_ptr<FactoryEffect> effect;
    // Points into effect, which owns the processor, and is valid only until effect is reset.
    ParametricEQProcessor* eq = nullptr;
    std::unique_ptr<ParaEQControls> editor;
    std::unique_ptr<ShownView> shown;
};

TEST_F (ParaEQControlsTest, LaysOutSelectorSlidersAndGraph)
{
    runOnMessageThread ([this]
                        {
                            EXPECT_EQ (editor->getName(), "tt filter control");
                            EXPECT_EQ (editor->getWidth(), 300);
                            EXPECT_EQ (editor->getHeight(), 200);
                            EXPECT_EQ (editor->bandSelector.getBounds(), juce::Rectangle<int> (0, 10, 25, 180));
                            const int ys[] = { 20, 78, 136 };

                            for (int i = 0; i < 3; ++i)
                            {
                                EXPECT_EQ (editor->sliders[i]->getBounds(), juce::Rectangle<int> (35, ys[i], 35, 51)) << i;
                                // A new editor starts with its sliders on the second band, index
                                // 1.
                                EXPECT_EQ (editor->sliders[i]->getMidiParam(), eq->getBand (1).getOwnParameter (i));
                            }

                            EXPECT_EQ (editor->graph.getBounds(), juce::Rectangle<int> (100, 10, 200, 185));
                            EXPECT_EQ (editor->bandSelector.items, juce::StringArray ({ "1", "2", "3", "4" }));
                        });
}

// Tab "3" picks the third band, drawn orange-red; a press below the tabs picks none.
TEST_F (ParaEQControlsTest, SelectorTabsPickTheGraphsBand)
{
    // Eight pixels into the third row, whatever the row height, as long as it exceeds 8.
    click (editor->bandSelector, { 10, 2 * BasicSelector::rowHeight + 8 });

    runOnMessageThread ([this]
                        {
                            EXPECT_EQ (editor->bandSelector.selectedIndex, 2);
                            EXPECT_EQ (editor->graph.selectedBand, &eq->getBand (2));
                            const auto image = paraImage (editor->graph);
                            const auto m = markerOf (2);
                            // The sample is taken left of and above the marker's centre. A marker
                            // on the bottom edge has its centre outside the image, and two rows up
                            // is inside again.
                            EXPECT_EQ (image.getPixelAt (m.x - 4, m.y - 2).getARGB(), ParaFreqGraph::selectedColour);
                            EXPECT_EQ (image.getPixelAt (markerOf (1).x - 4, markerOf (1).y - 2).getARGB(), ParaFreqGraph::markerColour);
                        });

    click (editor->bandSelector, { 10, 4 * BasicSelector::rowHeight + 8 });
    runOnMessageThread ([this]
                        {
                            // The index runs one past the last tab, 3, and the graph answers it
                            // with a null band.
                            EXPECT_EQ (editor->bandSelector.selectedIndex, 4);
                            EXPECT_EQ (editor->graph.selectedBand, nullptr);
                        });
}

TEST_F (ParaEQControlsTest, NewEqualiserShowsItsMarkersOnTheBottomAndAFlatCurve)
{
    runOnMessageThread ([this]
                        {
                            auto& graph = editor->graph;
                            graph.rebuildCurve();
                            const float w = (float) graph.getWidth(), h = (float) graph.getHeight();
                            const float positions[] = { 0.1f, 0.3f, 0.5f, 0.8f };

                            for (int b = 0; b < 4; ++b)
                            {
                                // The columns are 20, 60, 100 and 160. Each marker has the
                                // unselected colour, including that of band 1, whose parameters
                                // the sliders show from the start.
                                EXPECT_EQ (markerOf (b), juce::Point<int> ((int) (positions[b] * w), (int) h)) << b;
                                EXPECT_EQ (paraImage (graph).getPixelAt (markerOf (b).x - 4, markerOf (b).y - 2).getARGB(),
                                           ParaFreqGraph::markerColour);
                            }

                            int points = 0;

                            // Only line segments are counted; the path's opening move is not. For
                            // a width of 200 that leaves 191 points, each at h / 2 = 92.5 for 0
                            // dB.
                            for (juce::Path::Iterator it (graph.curve); it.next();)
                                if (it.elementType == juce::Path::Iterator::lineTo)
                                {
                                    EXPECT_NEAR (it.y1, h / 2.0f, 0.5f) << it.x1;
                                    ++points;
                                }

                            EXPECT_EQ (points, (int) w - 9);

                            // The grid's labelled lines.
                            EXPECT_NEAR (ParaFreqGraph::xForHz (1000.0, 200), 200.0 * std::log (100.0) / std::log (2204.0), 1.0e-3);
                        });
}

TEST_F (ParaEQControlsTest, MarkersDragTheirBandAndAPressElsewhereSelectsNone)
{
    auto& graph = editor->graph;
    // The press lands two rows above the marker's centre, since that centre lies on the graph's
    // lower edge, just outside its area.
    const auto from = markerOf (1) - juce::Point<int> (0, 2);

    runOnMessageThread ([&] { shown->drag (from, { 120, 74 }, &graph); });
    drainMessageQueue();

    // The drop point { 120, 74 } is 120 / 200 = 0.6 across and 1 - 74 / 185 = 0.6 up. The
    // tolerance covers whole-pixel positions and the offset of the press.
    EXPECT_NEAR (eq->getBand (1).getOwnParameter (0)->getNormalisedValue(), 0.6f, 0.01f);
    EXPECT_NEAR (eq->getBand (1).getOwnParameter (1)->getNormalisedValue(), 0.6f, 0.01f);
    runOnMessageThread ([this] { EXPECT_EQ (editor->bandSelector.selectedIndex, 1); });

    // Away from every marker: nothing selected, the drag moves nothing, the tab stays.
    runOnMessageThread ([&] { shown->drag ({ 190, 10 }, { 150, 50 }, &graph); });
    drainMessageQueue();
    EXPECT_EQ (graph.selectedBand, nullptr);
    EXPECT_NEAR (eq->getBand (1).getOwnParameter (0)->getNormalisedValue(), 0.6f, 0.01f);
    runOnMessageThread ([this] { EXPECT_EQ (editor->bandSelector.selectedIndex, 1); });
}

// The second band at 1 kHz and +12 dB peaks on the "1k" line; switched off
// it leaves the curve.
TEST_F (ParaEQControlsTest, CurvePeaksOnTheGridAndFollowsTheBandsSwitches)
{
    auto& band = eq->getBand (1);
    runOnMessageThread ([&]
                        {
                            band.getOwnParameter (1)->setNormalisedValue ((float) Dsp::ParamInfo (Dsp::idFrequency).toControlValue (1000.0), false, 0.0);
                            band.getOwnParameter (2)->setPlainValue (12.0f);
                        });
    // No audio block runs in this test, so both values are applied to the band by hand before the
    // curve is rebuilt.
    band.applyParameter (1);
    band.applyParameter (2);

    runOnMessageThread ([&]
                        {
                            auto& graph = editor->graph;
                            graph.rebuildCurve();
                            // y grows downwards, so the highest gain is the point with the
                            // smallest y.
                            float peakX = 0.0f, peakY = 1.0e9f;

                            for (juce::Path::Iterator it (graph.curve); it.next();)
                                if (it.elementType == juce::Path::Iterator::lineTo && it.y1 < peakY)
                                {
                                    peakY = it.y1;
                                    peakX = it.x1;
                                }

                            EXPECT_NEAR (peakX, ParaFreqGraph::xForHz (1000.0, graph.getWidth()), 1.0f);
                            // The graph spans 40 dB from +20 at the top, so +12 dB lies at 8 / 40
                            // of the height, row 37 of 185. 1 kHz falls at about x = 119.6 of 200.
                            EXPECT_NEAR (peakY, (20.0f - 12.0f) / 40.0f * (float) graph.getHeight(), 1.0f);

                            band.enabledParam.setPlainValue (0.0f);
                            graph.rebuildCurve();

                            for (juce::Path::Iterator it (graph.curve); it.next();)
                                if (it.elementType == juce::Path::Iterator::lineTo)
                                    ASSERT_NEAR (it.y1, (float) graph.getHeight() / 2.0f, 0.5f);
                        });
}

TEST_F (ParaEQControlsTest, DisabledEqualiserDarkensTheCurveAndMarkers)
{
    runOnMessageThread ([this]
                        {
                            auto& graph = editor->graph;
                            graph.rebuildCurve();
                            EXPECT_GT (paraMiddleLine (paraImage (graph)).golden, 100);

                            // The curve is not rebuilt after this, so the new colours must come
                            // from painting alone.
                            eq->enabledParam.setPlainValue (0.0f);
                            const auto image = paraImage (graph);
                            EXPECT_EQ (paraMiddleLine (image).golden, 0);
                            EXPECT_GT (paraMiddleLine (image).drawn, 100) << "the curve is still drawn, darkened";
                            EXPECT_EQ (image.getPixelAt (markerOf (0).x - 4, markerOf (0).y - 2), graph.findColour (StyleSheet::controlColorId));
                        });
}
} // namespace
