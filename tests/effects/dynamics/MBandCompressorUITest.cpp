/*
 * Checks the multiband compressor's editor: its layout, the lit threshold rows, the level bars and
 * setting thresholds by dragging. A fixture makes the processor through the effect harness and
 * shows its editor in a window. Tests then go both ways: they set a parameter and look at the
 * display's pixels, or drag on the display and read the compressors' thresholds. The level bar
 * tests need no editor, since they call static functions with plain numbers.
 */
#include "effects/dynamics/MBandCompressorUI.h"

#include "effects/EffectHarness.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "plugin/MySharedData.h"
#include "ui/look/TH_Slider.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
using Comp = CompressorProcessor;
using MBand = MBandCompressorProcessor;

// The editor from createUI on a multi-band compressor of the factory, in a real window.
struct MBandUIFixture
{
    // The effect exists before the body runs. Inside it the style sheet comes first, then the
    // editor, and last the window, which takes its size from the editor.
    MBandUIFixture()
        : effect (MBand::mbandTypeCode)
    {
        runOnMessageThread ([&]
                            {
                                MySharedData::ensureStyleSheet();
                                editor.reset (dynamic_cast<MBandCompressorUI*> (effect->createUI()));
                                shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (50, 50, editor->getWidth(), editor->getHeight()));
                            });
    }

    // The window is taken down before the editor it shows, and both before the processor.
    ~MBandUIFixture()
    {
        runOnMessageThread ([&]
                            {
                                shown.reset();
                                editor.reset();
                            });
    }

    MBand& mband() { return *dynamic_cast<MBand*> (effect.get()); }

    // Drawn at a scale of 1.0, so pixel positions equal display coordinates.
    juce::Image displayImage()
    {
        juce::Image image;
        runOnMessageThread ([&] { image = editor->bandDisplay->createComponentSnapshot (editor->bandDisplay->getLocalBounds(), true, 1.0f); });
        return image;
    }

    // Must stay above the other two members: destruction runs in reverse, and the editor needs its
    // processor until the end.
    FactoryEffect effect;
    std::unique_ptr<MBandCompressorUI> editor;
    std::unique_ptr<ShownView> shown;
};

TEST (MBandCompressorUI, LayoutAt400By200)
{
    MBandUIFixture f;

    runOnMessageThread ([&]
                        {
                            auto& e = *f.editor;
                            EXPECT_EQ (e.getWidth(), 400);
                            EXPECT_EQ (e.getHeight(), 200);
                            EXPECT_EQ (e.midMixSlider->getBounds(), juce::Rectangle<int> (10, 20, 35, 35));
                            EXPECT_EQ (e.hiMixSlider->getBounds(), juce::Rectangle<int> (10, 60, 35, 35));
                            EXPECT_EQ (e.loRatioSlider->getBounds(), juce::Rectangle<int> (10, 100, 35, 35));
                            EXPECT_EQ (e.bandDisplay->getBounds(), juce::Rectangle<int> (50, 20, 260, 120));
                            // Ids 1 and 2 are mixes, and 4 is the low band's ratio by the rule 8k
                            // + 4 with k = 0.
                            EXPECT_EQ (e.midMixSlider->getMidiParam(), f.mband().getParameterById (1));
                            EXPECT_EQ (e.hiMixSlider->getMidiParam(), f.mband().getParameterById (2));
                            EXPECT_EQ (e.loRatioSlider->getMidiParam(), f.mband().getParameterById (4));
                        });
}

// The low band's row (y 85 to 115) is lit from its threshold to the right edge;
// y 40 lies between rows and shows the plain background.
TEST (MBandCompressorUI, AThresholdLightsItsRowFromItsPositionToTheRightEdge)
{
    MBandUIFixture f;
    auto& lo = f.mband().loCompressor.param (Comp::thresholdIndex);

    // At 0 the threshold sits at the left edge, so the whole row is lit; at 1 it sits at the right
    // edge and nothing is. The same four columns are then checked in both images.
    runOnMessageThread ([&] { lo.setNormalisedValue (0.0f, true, 0.0); });
    const auto bottom = f.displayImage();
    runOnMessageThread ([&] { lo.setNormalisedValue (1.0f, true, 0.0); });
    const auto top = f.displayImage();

    for (int x : { 5, 65, 130, 250 })
    {
        EXPECT_NE (bottom.getPixelAt (x, 90), bottom.getPixelAt (x, 40)) << "lit at " << x;
        EXPECT_EQ (top.getPixelAt (x, 90), top.getPixelAt (x, 40)) << "unlit at " << x;
    }
}

TEST (MBandCompressorUI, LevelBarsHideSilenceAndTakeALoudLowBandsRedAfterIt)
{
    const int w = 260;
    EXPECT_LT (BandedAudioLevelIndicators::barEnd (0.0f, w), 0.0f);
    // The bar maps -40 dB to x 10 and 0 dB to x 250, which is 6 pixels for each dB. Silence counts
    // as -100 dB, 60 dB below the left end, so the bar ends at 10 - 360 = -350, outside the
    // display.
    EXPECT_FLOAT_EQ (BandedAudioLevelIndicators::barEnd (0.0f, w), 10.0f - 60.0f * (w - 20) / 40.0f);
    EXPECT_NEAR (BandedAudioLevelIndicators::barEnd (0.01f, w), 10.0f, 1.0e-3f);
    EXPECT_NEAR (BandedAudioLevelIndicators::barEnd (1.0f, w), (float) w - 10.0f, 1.0e-3f);

    // The low level of 0.75 turns all three bars halfway from green to red, including the high
    // band at only 0.1.
    const std::array<float, 3> onlyLow { 0.75f, 0.5f, 0.1f };
    const auto reddened = juce::Colour (0xff008000).interpolatedWith (juce::Colour (0xffff0000), 0.5f);

    for (int band = 0; band < 3; ++band)
        EXPECT_EQ (BandedAudioLevelIndicators::barColour (band, onlyLow), reddened) << band;

    // With the low band at 0.2 all bars stay plain green, even though the middle band is as loud
    // as before.
    const std::array<float, 3> quiet { 0.2f, 0.5f, 0.0f };

    for (int band = 0; band < 3; ++band)
        EXPECT_EQ (BandedAudioLevelIndicators::barColour (band, quiet), juce::Colour (0xff008000)) << band;
}

TEST (MBandCompressorUI, DragsSetTheThresholdOfTheirRowsBandAndNothingOutsideTheRows)
{
    MBandUIFixture f;
    auto& m = f.mband();
    auto threshold = [] (Comp& c) { return c.param (Comp::thresholdIndex).getNormalisedValue(); };
    // Read before the first drag, so that the bands it must not touch can be compared exactly.
    const float loBefore = threshold (m.loCompressor), midBefore = threshold (m.midCompressor);

    runOnMessageThread ([&]
                        {
                            auto* display = f.editor->bandDisplay.get();
                            f.shown->drag ({ 20, 10 }, { 65, 10 }, display);
                        });

    // The threshold is the end of the drag over the display's width: 65 / 260 = 0.25. Where the
    // drag began does not matter.
    EXPECT_NEAR (threshold (m.hiCompressor), 65.0f / 260.0f, 1.0e-4f);
    EXPECT_EQ (threshold (m.midCompressor), midBefore);
    EXPECT_EQ (threshold (m.loCompressor), loBefore);

    // y 100 falls in the low band's row, and 195 / 260 gives 0.75.
    runOnMessageThread ([&] { f.shown->drag ({ 20, 100 }, { 195, 100 }, f.editor->bandDisplay.get()); });
    EXPECT_NEAR (threshold (m.loCompressor), 195.0f / 260.0f, 1.0e-4f);

    // From inside the display to below it: the last position has no row.
    const float loNow = threshold (m.loCompressor);
    runOnMessageThread ([&]
                        {
                            auto* display = f.editor->bandDisplay.get();
                            // The press lies in the low row at x 100, which would be a threshold
                            // of about 0.38. Both moves go to y 150 and 170, below the display's
                            // height of 120, so the threshold must still be 0.75 at the end:
                            // neither the press alone nor the moves outside set it.
                            f.shown->mouseDown ({ 100, 100 }, display);
                            f.shown->mouseDrag ({ 100, 150 }, display);
                            f.shown->mouseDrag ({ 30, 170 }, display);
                            f.shown->mouseUp ({ 30, 170 }, display);
                        });

    EXPECT_NEAR (threshold (m.loCompressor), loNow, 1.0e-6f) << "the drag below the display set nothing";
    EXPECT_NEAR (threshold (m.hiCompressor), 65.0f / 260.0f, 1.0e-4f);
}
} // namespace
