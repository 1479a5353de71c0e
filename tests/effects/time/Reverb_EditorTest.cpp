/*
 * Opens the reverb's editor on a real effect and pins its layout to the pixel: a two by two grid
 * of knobs, the embedded filter editor beside it and the mix strip at the right. Two tables pair
 * parameter indices with expected bounds, and the loops over them also check that each slider
 * drives the parameter of its own processor. Component work runs on the message thread, inside the
 * single lambda that builds the editor and tears it down.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/dynamics/AutoFilterUI.h"
#include "effects/dynamics/BrickWallChart.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "effects/time/ReverbProcessor.h"
#include "effects/time/Reverb_Editor.h"
#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "ui/look/TH_Slider.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

TEST (Reverb_Editor, LayoutWithTheFilterStacked)
{
    FactoryEffect e (ReverbProcessor::reverbTypeCode, 48000.0);
    auto& reverb = *dynamic_cast<ReverbProcessor*> (e.get());

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        std::unique_ptr<juce::Component> made (reverb.createUI());
        auto* ui = dynamic_cast<Reverb_Editor*> (made.get());
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
        // Declared after made, so the window goes before the editor it shows.
        ShownView shown (*ui, { 60, 60, 400, 200 });

        using R = juce::Rectangle<int>;
        const struct
        {
            int index;
            R bounds;
            const char* name;
        } knobs[] = {
            { ReverbProcessor::sizeIndex, R (0, 0, 100, 100), "Size" },
            { ReverbProcessor::widthIndex, R (0, 100, 100, 100), "Width" },
            { ReverbProcessor::dampingIndex, R (100, 0, 100, 100), "Damping" },
            { ReverbProcessor::preDelayIndex, R (100, 100, 100, 100), "PreDelay" },
            { ReverbProcessor::mixIndex, R (376, 0, 20, 200), "Mix" },
        };

        for (const auto& k : knobs)
        {
            auto* slider = ui->getSlider (k.index);
            EXPECT_EQ (slider->getBounds(), k.bounds) << k.name;
            EXPECT_EQ (slider->getMidiParam(), reverb.getParameterById (k.index)) << k.name;
            EXPECT_EQ (slider->getName(), k.name);
            EXPECT_NE (slider->getNameLabel(), nullptr) << k.name;
            EXPECT_TRUE (slider->isVisible()) << k.name;
        }

        EXPECT_FALSE (ui->getFreezeButton().isVisible());

        auto& filter = ui->getFilterEditor();
        EXPECT_TRUE (filter.stackedLayout);
        EXPECT_TRUE (filter.isVisible());
        // The filter takes x 204 to 372, which leaves 4 px before the mix strip at 376; its
        // children are measured from its own top left corner.
        EXPECT_EQ (filter.getBounds(), R (204, 0, 168, 200));
        EXPECT_EQ (filter.getChart().getBounds(), R (15, 0, 153, 85));
        EXPECT_EQ (filter.getWaveGraph().getBounds(), R (15, 104, 153, 51));

        // Each strip is 15 px thick. Warp and phase share the 153 px under the wave graph, 153 / 2
        // = 76 each, so one pixel is left over.
        const struct
        {
            int index;
            R bounds;
        } strips[] = {
            { AutoFilterProcessor::resIndex, R (0, 0, 15, 85) },          { AutoFilterProcessor::freqIndex, R (15, 85, 153, 15) },
            { AutoFilterProcessor::lfoAmpIndex, R (0, 104, 15, 51) },     { AutoFilterProcessor::lfoFreqIndex, R (15, 155, 153, 15) },
            { AutoFilterProcessor::lfoWarpIndex, R (15, 170, 76, 15) },   { AutoFilterProcessor::lfoPhaseIndex, R (91, 170, 76, 15) },
            { AutoFilterProcessor::mixIndex, R (0, 185, 168, 15) },
        };

        for (const auto& s : strips)
        {
            EXPECT_EQ (filter.getSlider (s.index)->getBounds(), s.bounds) << s.index;
            // The embedded filter numbers its own parameters, so the index is looked up in
            // reverb.filter and not in reverb.
            EXPECT_EQ (filter.getSlider (s.index)->getMidiParam(), reverb.filter.getParameterById (s.index)) << s.index;
        }
    }));
}
} // namespace
