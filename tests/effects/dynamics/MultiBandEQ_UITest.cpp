/*
 * Checks the equaliser's editor by its component bounds and by the pixels of its snapshots, where
 * greyestRow locates the response curve in a chosen column. Everything that touches a component
 * runs on the message thread, while audio blocks are run from the test itself between those calls.
 * A changed band therefore shows in three steps: set the parameter, run a block, take a new
 * snapshot.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/EffectEditorWindow.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/dynamics/MultiBandEQ_UI.h"
#include "ui/Snapshot.h"
#include "ui/editor/FFTGraphView.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// The row of the spectrum area whose pixel in column x is nearest the curve's grey.
int greyestRow (const juce::Image& image, int x, int bottom)
{
    // The distance sums the three channels' offsets from 0x80, so it is 0 for the exact grey and
    // at most 384, for black. The start value is far above that, so -1 is returned only when
    // bottom is 0. The strict comparison keeps the topmost of equally near rows.
    int best = -1, bestDistance = 1 << 30;

    for (int y = 0; y < bottom; ++y)
    {
        const auto p = image.getPixelAt (x, y);
        const int d = std::abs (p.getRed() - 0x80) + std::abs (p.getGreen() - 0x80) + std::abs (p.getBlue() - 0x80);

        if (d < bestDistance)
        {
            bestDistance = d;
            best = y;
        }
    }

    return best;
}

TEST (MultiBandEQ_UI, SpectrumAboveFourKnobs)
{
    FactoryEffect eq (MultiBandEQProcessor::eqTypeCode);
    EffectEditorWindow<MultiBandEQ_UI> window (*eq);

    runOnMessageThread ([&]
                        {
                            ASSERT_NE (window.view, nullptr);
                            auto& ui = *window.view;
                            EXPECT_TRUE (ui.isShowing());
                            EXPECT_EQ (ui.getName(), "Three Band EQ");
                            EXPECT_EQ (ui.getWidth(), 450);
                            EXPECT_EQ (ui.getHeight(), 150);
                            EXPECT_EQ (ui.spectrumView->getBounds(), juce::Rectangle<int> (0, 0, 450, 90));

                            struct Knob
                            {
                                TH_Slider* slider;
                                const char* name;
                                int x;
                            };

                            // Four knobs share 450 pixels, 112.5 each, so the exact edges are 0,
                            // 112.5, 225 and 337.5. The tolerance of one pixel leaves the rounding
                            // to the layout.
                            for (const auto& k : { Knob { &ui.lowSlider, "Low", 0 }, Knob { &ui.midSlider, "Mid", 112 },
                                                   Knob { &ui.midHiSlider, "Mid Hi", 225 }, Knob { &ui.hiSlider, "Hi", 338 } })
                            {
                                SCOPED_TRACE (k.name);
                                EXPECT_EQ (k.slider->getMidiParam()->getName (100), k.name);
                                EXPECT_NEAR (k.slider->getX(), k.x, 1);
                                EXPECT_EQ (k.slider->getY(), 90);
                                EXPECT_NEAR (k.slider->getWidth(), 112, 1);
                                EXPECT_EQ (k.slider->getHeight(), 60);
                            }

                            // The spectrum lies above the curve, the knobs above both.
                            EXPECT_EQ (ui.getIndexOfChildComponent (ui.spectrumView.get()), 0);
                            EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (writeSnapshot (ui, "MultiBandEQ_UI"))));
                        });
}

// Flat at 0 dB: the grey curve runs along y = 10, also before the first
// prepare; with "Low" at -80 dB it drops on the left.
TEST (MultiBandEQ_UI, ResponseCurveFollowsTheBands)
{
    runOnMessageThread ([]
                        {
                            // The caller owns what createUI returns. The editor is declared after
                            // the processor and so is destroyed before it.
                            MultiBandEQProcessor unprepared;
                            std::unique_ptr<juce::Component> ui (unprepared.createUI());
                            const auto image = ui->createComponentSnapshot (ui->getLocalBounds());

                            for (int x : { 12, 225, 437 })
                                EXPECT_NEAR (greyestRow (image, x, 90), 10, 1) << "column " << x;
                        });

    FactoryEffect eq (MultiBandEQProcessor::eqTypeCode);
    EffectEditorWindow<MultiBandEQ_UI> window (*eq);

    runOnMessageThread ([&]
                        {
                            auto& ui = *window.view;
                            const auto image = ui.createComponentSnapshot (ui.getLocalBounds());

                            for (int x : { 40, 225, 420 })
                                EXPECT_NEAR (greyestRow (image, x, 90), 10, 1) << "column " << x;
                        });

    // The window stays open through the change, so the same view that showed the flat curve has to
    // show the new one.
    runOnMessageThread ([&] { eq->getParameterById (MultiBandEQProcessor::firstBandIndex)->setPlainValue (-80.0f); });
    runInBlocks (*eq, silence (512), { 512 }); // the curve follows at the next block

    runOnMessageThread ([&]
                        {
                            auto& ui = *window.view;
                            const auto image = ui.createComponentSnapshot (ui.getLocalBounds());
                            // Rows count downwards: 0 dB sits at row 10 of 90, so a row beyond 60
                            // is a deep cut. Column 420 must stay at row 10, as the other bands
                            // are untouched.
                            EXPECT_GT (greyestRow (image, 12, 90), 60);
                            EXPECT_NEAR (greyestRow (image, 420, 90), 10, 1);
                            writeSnapshot (ui, "MultiBandEQ_UI-LowCut");
                        });
}
} // namespace
