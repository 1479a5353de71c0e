/*
 * Checks the editor of the 31-band graphic equaliser: where its bars lie, how mouse gestures
 * become band values and how a bar is painted. Two tests open the editor in a window; the third
 * builds it alone and paints one bar into an image. Gestures enter in window coordinates, reach
 * the bar or editor under the press, and are read back from the effect's parameters. The effect is
 * declared before the window that refers to it, so the window is destroyed first.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/EffectEditorWindow.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/GraphicEQUI.h"
#include "ui/Snapshot.h"
#include "ui/editor/FFTGraphView.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

constexpr int geqUICode = GraphicEQProcessor::graphicEQTypeCode;

// Takes a band counted from 0; other parameters come before the bands, hence the added index. The
// result is normalised, from 0 at the bottom of the scale to 1 at the top.
float bandValue (InternalPlugin& eq, int band)
{
    return eq.getParameterById (GraphicEQProcessor::firstBandIndex + band)->getNormalisedValue();
}

TEST (GraphicEQUI, BarsOverTheSpectrum)
{
    FactoryEffect eq (geqUICode);
    EffectEditorWindow<GraphicEQUI> window (*eq);

    runOnMessageThread ([&]
                        {
                            // A failing ASSERT leaves only this lambda, not the test body, which
                            // is enough to keep the lines below from using a null view.
                            ASSERT_NE (window.view, nullptr);
                            auto& ui = *window.view;
                            EXPECT_TRUE (ui.isShowing());
                            EXPECT_EQ (ui.getWidth(), 450);
                            EXPECT_EQ (ui.getHeight(), 150);
                            // A border of 4 pixels on every side: 450 - 8 = 442 and 150 - 8 = 142.
                            EXPECT_EQ (ui.spectrumView->getBounds(), juce::Rectangle<int> (4, 4, 442, 142));
                            EXPECT_EQ (ui.spectrumView->getTrailFade(), 0.0f);
                            // Two controls without a bar, then 31 bands, so band c has index c + 2
                            // both as slider and as parameter.
                            ASSERT_EQ (ui.sliders.size(), 33);

                            // "Mix" and "Q" are bound but take no room.
                            for (int i : { 0, 1 })
                                EXPECT_TRUE (ui.sliders[i]->getBounds().isEmpty() || ! ui.sliders[i]->isVisible()) << i;
                            EXPECT_EQ (ui.sliders[0]->getMidiParam()->getName (100), "Mix");
                            EXPECT_EQ (ui.sliders[1]->getMidiParam()->getName (100), "Q");

                            for (int c = 0; c < 31; ++c)
                            {
                                auto* bar = ui.sliders[c + 2];
                                // Columns are 442 / 31 = 14.26 pixels apart; the left edge is cut
                                // to a whole pixel and the width stays 14. Band 1 starts at 18
                                // (from 18.26) and band 30 at 431 (from 431.74), ending at 445,
                                // just inside the spectrum's right edge at 446.
                                EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> ((int) ((float) c * 442.0f / 31.0f + 4.0f), 4, 14, 142)) << "band " << c;
                                EXPECT_EQ (bar->getMidiParam(), eq->getParameterById (c + 2));
                            }

                            // Above the bars.
                            EXPECT_GT (ui.getIndexOfChildComponent (ui.spectrumView.get()), ui.getIndexOfChildComponent (ui.sliders[32]));
                            EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (writeSnapshot (ui, "GraphicEQUI"))));
                        });
}

// Presses and drags set bands by column and height; y comes in the
// coordinates of the bar under the press, 4 pixels below the editor's top.
TEST (GraphicEQUI, PressesAndDragsDrawTheCurve)
{
    FactoryEffect eq (geqUICode);
    EffectEditorWindow<GraphicEQUI> window (*eq);

    runOnMessageThread ([&]
                        {
                            auto& shown = *window.shown;
                            auto* ui = window.view;

                            // Left of the first bar: on the editor itself.
                            shown.click ({ 2, 30 }, ui);
                            // The first bar starts at x = 4, so y counts from the editor's own
                            // top, with no 4 pixels taken off: 1 - 30 / 150 = 0.8.
                            EXPECT_NEAR (bandValue (*eq, 0), 1.0f - 30.0f / 150.0f, 1.0e-4f);

                            // Pressed on the last bar, dragged beyond the right edge.
                            shown.mouseDown ({ 440, 75 }, ui);
                            shown.mouseDrag ({ 470, 50 }, ui);
                            shown.mouseUp ({ 470, 50 }, ui);
                            // The bar under the press keeps the drag, so y is 50 - 4 = 46 and the
                            // value 0.693. The divisor is the editor's height, 150, not the bar's
                            // 142. x = 470 lies outside the editor and is held to the last band.
                            EXPECT_NEAR (bandValue (*eq, 30), 1.0f - 46.0f / 150.0f, 1.0e-4f);

                            // Above the top: +20 dB; below the bottom: -100 dB.
                            const int column = (int) ((200.0f - 4.0f) / 442.0f * 31.0f);
                            // x = 200 gives 196 / 442 * 31 = 13.7, so column 13, whose bar starts
                            // at 189.
                            shown.mouseDown ({ 200, 75 }, ui);
                            shown.mouseDrag ({ 200, -30 }, ui);
                            // In the bar y is -34, and 1 + 34 / 150 = 1.23 is held at exactly 1,
                            // which allows the exact comparison.
                            EXPECT_EQ (bandValue (*eq, column), 1.0f);
                            EXPECT_FLOAT_EQ (eq->getParameterById (2 + column)->getPlainValue(), 20.0f);
                            shown.mouseDrag ({ 200, 220 }, ui);
                            // Now y is 216, and 1 - 216 / 150 = -0.44 is held at 0.
                            EXPECT_EQ (bandValue (*eq, column), 0.0f);
                            EXPECT_FLOAT_EQ (eq->getParameterById (2 + column)->getPlainValue(), -100.0f);
                            shown.mouseUp ({ 200, 220 }, ui);
                        });

    // A drag across, in a few large steps: every band it crosses takes the
    // height of the straight path there.
    runOnMessageThread ([&]
                        {
                            auto* ui = window.view;
                            const juce::Point<float> from (10.0f, 40.0f), to (440.0f, 110.0f);
                            // Eight steps over 430 pixels are about 54 pixels each, nearly four
                            // columns, so the editor must fill in the bands between two mouse
                            // events.
                            window.shown->drag (from.toInt(), to.toInt(), ui, 8);

                            for (int c = 0; c < 31; ++c)
                            {
                                const float x = juce::jlimit (from.x, to.x, 4.0f + ((float) c + 0.5f) * 442.0f / 31.0f);
                                // For band 15, x is 4 + 15.5 * 442 / 31 = 225, halfway along the
                                // path, so y is 40 + 35 - 4 = 71 and the value about 0.527.
                                const float y = from.y + (x - from.x) / (to.x - from.x) * (to.y - from.y) - 4.0f;
                                // 0.02 is 3 pixels of 150. The path falls about 1.2 pixels over
                                // half a column, so a height taken at a column's edge instead of
                                // its centre still passes.
                                EXPECT_NEAR (bandValue (*eq, c), 1.0f - y / 150.0f, 0.02f) << "band " << c;
                            }
                        });
}

// A bar at normalised 0 is one pixel high at the bottom; a louder bar is taller.
TEST (GraphicEQUI, BarHeightFollowsItsBand)
{
    FactoryEffect eq (geqUICode);

    runOnMessageThread ([&]
                        {
                            // The pointer owns the editor and ends with this lambda, so the editor
                            // is destroyed on the message thread while the effect still exists.
                            std::unique_ptr<juce::Component> ui (eq->createUI());
                            auto& view = dynamic_cast<GraphicEQUI&> (*ui);
                            auto& bar = *view.sliders[2 + 5];

                            // Paints the bar alone into a clear image and returns the rows, top to
                            // bottom, with any paint in the middle column. Calling the bar's own
                            // paint leaves out the spectrum in front of it.
                            const auto paintedRows = [&]
                            {
                                juce::Image image (juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true);
                                juce::Graphics g (image);
                                bar.paint (g);
                                std::vector<int> rows;

                                for (int y = 0; y < image.getHeight(); ++y)
                                    if (image.getPixelAt (bar.getWidth() / 2, y).getAlpha() > 0)
                                        rows.push_back (y);

                                return rows;
                            };

                            eq->getParameterById (2 + 5)->setNormalisedValue (0.0f, true, 0.0);
                            // For a bar 142 pixels high this is row 140; the last row, 141, stays
                            // empty.
                            EXPECT_EQ (paintedRows(), std::vector<int> { bar.getHeight() - 2 });

                            eq->getParameterById (2 + 5)->setNormalisedValue (0.5f, true, 0.0);
                            const auto half = paintedRows();
                            ASSERT_FALSE (half.empty());
                            EXPECT_NEAR (half.front(), bar.getHeight() / 2, 1);
                            EXPECT_EQ (half.back(), bar.getHeight() - 2);
                        });
}
} // namespace
