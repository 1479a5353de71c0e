/*
 * Opens the Wobblecrank editor on the message thread and checks where its parts sit, which
 * parameters they are tied to and how the envelope graph answers the mouse. Each test builds the
 * processor first, then the editor, then a ShownView around it, and they are destroyed in the
 * reverse order.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/BrickWallChart.h"
#include "effects/modulation/EnvGraph.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "effects/modulation/WobblecrankProcessor.h"
#include "effects/modulation/WobblecrankUI.h"
#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "ui/look/TH_Button.h"
#include "ui/look/TH_Slider.h"
#include "ui/sampler/ADSR_ControlUI.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
using R = juce::Rectangle<int>;
using W = WobblecrankProcessor;

TEST (WobblecrankUI, LayoutAtItsEditorSize)
{
    FactoryEffect e (W::wobblecrankTypeCode);
    auto& w = *dynamic_cast<W*> (e.get());

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        // Takes ownership of the editor createUI returns. A wrong type gives null, and the
        // assertion below then leaves only the lambda.
        std::unique_ptr<WobblecrankUI> ui (dynamic_cast<WobblecrankUI*> (w.createUI()));
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->getBounds(), R (0, 0, 400, 250));
        ShownView shown (*ui, { 60, 60, 400, 250 });

        EXPECT_EQ (ui->getEnvGraph().getBounds(), R (15, 0, 133, 166));
        EXPECT_EQ (ui->getEnvGraph().getThresholdParam(), w.getParameterById (W::thresholdIndex));
        EXPECT_EQ (ui->getSlider (W::thresholdIndex)->getBounds(), R (0, 0, 15, 166));

        // Five knobs of 50 pixels fill the 250-pixel height, so the last, k = 4, starts at 200.
        for (int k = 0; k < 5; ++k)
        {
            EXPECT_EQ (ui->getSlider (W::mixModIndex + k)->getBounds(), R (152, 50 * k, 66, 50)) << k;
            EXPECT_TRUE (ui->getSlider (W::mixModIndex + k)->forceKnob) << k;
        }

        EXPECT_EQ (ui->getModeButton().getBounds(), R (0, 170, 163, 15));
        EXPECT_EQ (ui->getFilterChart().getBounds(), R (237, 0, 144, 151));
        EXPECT_EQ (ui->getFilterChart().freqParam, w.getParameterById (W::baseIndex));
        EXPECT_EQ (ui->getFilterChart().resParam, w.getParameterById (W::resIndex));
        EXPECT_EQ (ui->getLfoGraph().getBounds(), R (237, 170, 144, 50));
        EXPECT_EQ (ui->getLfoGraph().getGenerator(), &w.filter.lfo.generator);
        EXPECT_EQ (ui->getSlider (W::mixIndex)->getBounds(), R (385, 0, 15, 250));

        // These three have a slider object that stays hidden; the mode has its button instead.
        for (int i : { (int) W::modeIndex, (int) W::attackSlopeIndex, (int) W::releaseSlopeIndex })
            EXPECT_FALSE (ui->getSlider (i)->isVisible()) << i; // a slider keeps 10 x 10 at least

        // Slider i must be tied to parameter i, hidden ones included, since both sides use the
        // same index.
        for (int i = 0; i < W::numParameters; ++i)
            EXPECT_EQ (ui->getSlider (i)->getMidiParam(), w.getParameterById (i)) << i;
    }));
}

TEST (WobblecrankUI, OpensOnTheStoredModeAndTheGraphMovesTheThreshold)
{
    FactoryEffect e (W::wobblecrankTypeCode);
    auto& w = *dynamic_cast<W*> (e.get());
    auto* mode = w.getParameterById (W::modeIndex);
    auto* threshold = w.getParameterById (W::thresholdIndex);

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        // Stored without the processor hearing of it, as a load may leave it.
        mode->getValueObject()->setValue (1.0f);
        // Building the editor must bring the parameter's name and the generator's decay flag into
        // line with the stored value; no notices are delivered in between.
        std::unique_ptr<WobblecrankUI> ui (dynamic_cast<WobblecrankUI*> (w.createUI()));
        EXPECT_EQ (mode->getName (100), "Trigger Mode");
        EXPECT_TRUE (w.follower.generator.getUseDecay());
        EXPECT_EQ (ui->getModeButton().getMidiParam(), mode); // it draws the parameter's name

        ShownView shown (*ui, { 60, 60, 400, 250 });
        shown.mouseDown ({ 60, 140 }, &ui->getEnvGraph());
        shown.mouseDrag ({ 60, 0 }, &ui->getEnvGraph());
        EXPECT_FLOAT_EQ (threshold->getNormalisedValue(), 1.0f);
        shown.mouseDrag ({ 60, 83 }, &ui->getEnvGraph());
        // The graph is 166 pixels high with the maximum at the top, so y = 0 gives 1 and y = 83
        // gives 1 - 83 / 166 = 0.5.
        EXPECT_NEAR (threshold->getNormalisedValue(), 1.0f - 83.0f / 166.0f, 1e-5f);
        shown.mouseUp ({ 60, 83 }, &ui->getEnvGraph());
    }));
}
} // namespace
