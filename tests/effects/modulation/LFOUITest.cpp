/*
 * Checks that the LFO editor lays out a wave graph above a row of sliders and binds both to the
 * parameters of the processor that made it. A second test takes a graph from an LFO held inside a
 * filter and shows that it works on the filter's own rate parameter.
 */
#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/modulation/LFOUI.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "ui/look/TH_Slider.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

TEST (LFOUI, GraphAboveOneSliderPerParameter)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        WaveGenProcessor lfo;
        lfo.generator.setWaveType (WaveGenerator::triangle);

        // Each pass destroys its editor before the next one is made, so the processor has one at a
        // time.
        for (int made = 0; made < 2; ++made)
        {
            // Both hooks give the same editor.
            std::unique_ptr<juce::Component> editor (made == 0 ? (juce::Component*) lfo.createUI() : lfo.createEditor());
            auto* ui = dynamic_cast<LFOUI*> (editor.get());
            ASSERT_NE (ui, nullptr);
            EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 300, 200));

            ShownView shown (*ui, { 70, 70, 300, 200 });
            auto& graph = ui->getGraph();
            // The graph reaches down to y 105 and so overlaps the slider row, which starts at 100,
            // by five pixels.
            EXPECT_EQ (graph.getBounds(), juce::Rectangle<int> (0, 5, 300, 100));
            EXPECT_EQ (graph.getGenerator(), &lfo.generator);
            EXPECT_EQ (graph.xParam, lfo.getParameterById (WaveGenProcessor::freqIndex));
            EXPECT_EQ (graph.yParam, lfo.getParameterById (WaveGenProcessor::ampIndex));
            EXPECT_EQ (graph.waveCombo.selectedIndex, (int) WaveGenerator::triangle);
            EXPECT_TRUE (graph.waveCombo.isVisible());

            ASSERT_EQ (ui->getNumSliders(), 7);
            // 300 / 7 = 42.86, and slider i starts at i x 42.86 rounded down: slider 2 at 85.7
            // gives 85.
            const int xs[] = { 0, 42, 85, 128, 171, 214, 257 };

            for (int i = 0; i < 7; ++i)
            {
                EXPECT_EQ (ui->getSlider (i)->getBounds(), juce::Rectangle<int> (xs[i], 100, 42, 100)) << i;
                EXPECT_EQ (ui->getSlider (i)->getMidiParam(), lfo.getParameterById (i)) << i;
            }
        }
    }));
}

// An owner's editor shows its LFO through createWaveGraph.
TEST (LFOUI, WaveGraphOfAnEmbeddedLfoIsBoundToItsRateAndDepth)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        AutoFilterProcessor filter;
        // The caller owns the graph, and declaring it after the filter destroys it before the
        // generator it points to.
        std::unique_ptr<WaveGeneratorGraph> graph (filter.lfo.createWaveGraph());

        EXPECT_EQ (graph->getGenerator(), &filter.lfo.generator);
        EXPECT_EQ (graph->xParam, filter.lfo.getParameterById (WaveGenProcessor::freqIndex));
        EXPECT_EQ (graph->yParam, filter.lfo.getParameterById (WaveGenProcessor::ampIndex));
        // Sharing one value object means that a change to either parameter is a change to both.
        EXPECT_EQ (graph->xParam->getValueObject(), filter.getParameterById (AutoFilterProcessor::lfoFreqIndex)->getValueObject());
    }));
}
} // namespace
