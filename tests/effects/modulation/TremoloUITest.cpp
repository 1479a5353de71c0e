/*
 * Builds each effect's editor on the message thread, shows it, and checks its layout, its tooltip
 * and that its controls are tied to the processor it came from. The style sheet is set up before
 * the editor is created, and the child positions are read once the editor is shown. The effect is
 * made outside the lambda and so outlives the editor that refers to it.
 */
#include "effects/EffectHarness.h"
#include "effects/modulation/ChopmillUI.h"
#include "effects/modulation/GaterProcessor.h"
#include "effects/modulation/TremoloProcessor.h"
#include "effects/modulation/TremoloUI.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "effects/time/ChanceSequenceUI.h"
#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "ui/look/TH_Slider.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
using R = juce::Rectangle<int>;

TEST (TremoloUI, LayoutGraphAndTooltip)
{
    FactoryEffect e (34);
    auto& t = *dynamic_cast<TremoloProcessor*> (e.get());

    // A failed ASSERT inside the lambda leaves the lambda, not the test body, so nothing that
    // depends on the editor may follow outside it.
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        std::unique_ptr<TremoloUI> ui (dynamic_cast<TremoloUI*> (t.createUI()));
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->getBounds(), R (0, 0, 250, 150));
        EXPECT_EQ (ui->getTooltip(),
                   "Tremolo\nA Tremolo creates a subtle audio doubling effect.  We use stereo spreading and feedback to heighten the effect.");
        // Declared after ui and therefore destroyed before it, so the view never holds an editor
        // that has gone.
        ShownView shown (*ui, { 60, 60, 250, 150 });

        EXPECT_EQ (ui->getSlider (TremoloProcessor::skewIndex)->getBounds(), R (20, 0, 100, 20));
        EXPECT_EQ (ui->getSlider (TremoloProcessor::mixIndex)->getBounds(), R (150, 0, 100, 20));
        EXPECT_EQ (ui->getSlider (TremoloProcessor::depthIndex)->getBounds(), R (0, 25, 20, 105));
        // The graph fills the space between the controls: it starts at 25, below the top sliders,
        // and ends at 25 + 105 = 130, where the Freq slider begins and runs down to 150.
        EXPECT_EQ (ui->getGraph().getBounds(), R (20, 25, 225, 105));
        EXPECT_EQ (ui->getSlider (TremoloProcessor::freqIndex)->getBounds(), R (20, 130, 225, 20));

        for (int i = 0; i < TremoloProcessor::numParameters; ++i)
            EXPECT_EQ (ui->getSlider (i)->getMidiParam(), t.getParameterById (i)) << i;

        // Compares addresses: the graph must draw the generator that makes the sound, not a copy
        // with equal settings.
        EXPECT_EQ (ui->getGraph().getGenerator(), &t.lfo.generator);
        // Horizontal movement belongs to Freq and vertical to Depth. Value objects are compared,
        // so graph and slider change one and the same value.
        EXPECT_EQ (ui->getGraph().xParam->getValueObject(), t.getParameterById (TremoloProcessor::freqIndex)->getValueObject());
        EXPECT_EQ (ui->getGraph().yParam->getValueObject(), t.getParameterById (TremoloProcessor::depthIndex)->getValueObject());
    }));
}

TEST (ChopmillUI, LayoutAndTooltip)
{
    FactoryEffect e (29);
    auto& g = *dynamic_cast<GaterProcessor*> (e.get());

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        std::unique_ptr<ChopmillUI> ui (dynamic_cast<ChopmillUI*> (g.createUI()));
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->getBounds(), R (0, 0, 250, 200));
        EXPECT_EQ (ui->getTooltip(), "Chopmill\nA simple Gater effect, used to stutter short portions of the audio");
        ShownView shown (*ui, { 60, 60, 250, 200 });

        EXPECT_EQ (ui->getChanceView().getBounds(), R (0, 0, 250, 100));
        EXPECT_EQ (ui->getSlider (GaterProcessor::attackIndex)->getBounds(), R (0, 105, 100, 100));
        EXPECT_EQ (ui->getSlider (GaterProcessor::releaseIndex)->getBounds(), R (100, 105, 100, 100));
        for (int i = 0; i < GaterProcessor::numParameters; ++i)
            EXPECT_EQ (ui->getSlider (i)->getMidiParam(), g.getParameterById (i)) << i;

        // The step view edits the gate's own sequence.
        shown.click ({ 5, 50 }, &ui->getChanceView());
        EXPECT_NEAR (g.chance.getProbability (0), 0.5f, 0.01f);
    }));
}
} // namespace
