/*
 * Builds the bit crusher's editor on a processor from the factory and checks its fixed geometry
 * and its link to the parameters. Interface work runs inside runOnMessageThread, with the style
 * sheet set up before an editor is built. One test reads positions, parameter bindings and names
 * from a shown editor. The other follows the noise mode from parameter to button and, through a
 * click, back again.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/BrickWallChart.h"
#include "effects/modulation/Goniometer.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/BitCrusherUI.h"
#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "ui/look/TH_Slider.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

TEST (BitCrusherUI, Layout)
{
    FactoryEffect e (BitCrusherProcessor::bitCrusherTypeCode, 48000.0);
    auto& crusher = *dynamic_cast<BitCrusherProcessor*> (e.get());

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        // made owns the editor and ui is a borrowed pointer to the same object. shown is declared
        // later, so it is destroyed before the editor it refers to.
        std::unique_ptr<juce::Component> made (crusher.createUI());
        auto* ui = dynamic_cast<BitCrusherUI*> (made.get());
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 450, 250));
        ShownView shown (*ui, { 60, 60, 450, 250 });

        using R = juce::Rectangle<int>;
        using P = BitCrusherProcessor;
        // The blocks touch without overlap: the spread slider ends at 78 + 15 = 93, where the
        // goniometer starts, and the noise slider starts at its bottom edge, 235.
        EXPECT_EQ (ui->getGoniometer().getBounds(), R (93, 0, 235, 235));
        EXPECT_EQ (ui->getNoiseButton().getBounds(), R (380, 0, 40, 25));
        EXPECT_EQ (ui->getChart().getBounds(), R (353, 27, 67, 135));
        EXPECT_EQ (ui->getWaveGraph().getBounds(), R (353, 181, 67, 54));
        EXPECT_TRUE (ui->getChart().typeSelector.isVisible());
        EXPECT_TRUE (ui->getWaveGraph().waveCombo.isVisible());

        const struct
        {
            int index;
            R bounds;
        } places[] = {
            { P::bitsIndex, R (0, 20, 83, 83) },          { P::rateReduxIndex, R (0, 145, 83, 83) },
            { P::spreadIndex, R (78, 0, 15, 235) },       { P::noiseIndex, R (93, 235, 235, 15) },
            { P::filterResIndex, R (338, 27, 15, 135) },  { P::filterFreqIndex, R (353, 162, 67, 15) },
            { P::filterLfoAmpIndex, R (338, 181, 15, 54) }, { P::filterLfoFreqIndex, R (353, 235, 22, 15) },
            { P::filterWarpIndex, R (375, 235, 22, 15) }, { P::filterPhaseIndex, R (397, 235, 22, 15) },
            { P::mixIndex, R (430, 0, 20, 235) },
        };

        for (const auto& p : places)
        {
            EXPECT_EQ (ui->getSlider (p.index)->getBounds(), p.bounds) << p.index;
            // Pointers are compared, so the slider must hold the processor's own parameter object,
            // not one with an equal value.
            EXPECT_EQ (ui->getSlider (p.index)->getMidiParam(), crusher.getParameterById (p.index)) << p.index;
        }

        // getSlider still returns a slider for these indices, so the check is for hidden, not for
        // null.
        for (const int unplaced : { 0, 5, 6, 7 })
            EXPECT_FALSE (ui->getSlider (unplaced)->isVisible()) << unplaced;

        const struct
        {
            int index;
            const char* name;
        } names[] = { { 4, "Rate Redux" }, { 8, "Freq" }, { 9, "Res" }, { 10, "Freq" }, { 11, "%" }, { 12, "Skew" }, { 13, "Phase" } };

        // Indices 8 and 10 share the name Freq, so a failure prints the index to tell them apart.
        for (const auto& n : names)
            EXPECT_EQ (ui->getSlider (n.index)->getName(), n.name) << n.index;
    }));
}

TEST (BitCrusherUI, NoiseButtonFollowsAndSetsNoiseMode)
{
    FactoryEffect e (BitCrusherProcessor::bitCrusherTypeCode, 48000.0);
    auto& crusher = *dynamic_cast<BitCrusherProcessor*> (e.get());
    auto* mode = crusher.getParameterById (BitCrusherProcessor::noiseModeIndex);

    // Lives outside both lambdas because the click is handled after the first has returned and the
    // editor must still exist then.
    std::unique_ptr<BitCrusherUI> ui;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        mode->setPlainValue (0.0f);
        ui = std::make_unique<BitCrusherUI> (crusher);
        EXPECT_FALSE (ui->getNoiseButton().getToggleState());

        mode->setPlainValue (1.0f);
        // Synchronous, so listeners have run by the next line; an asynchronous message would wait
        // until this lambda had returned.
        crusher.sendSynchronousChangeMessage();
        EXPECT_TRUE (ui->getNoiseButton().getToggleState());

        ui->getNoiseButton().triggerClick(); // handled as a posted message
    }));

    // A second run on the message thread lets the posted click be handled first. The click turns
    // the mode from 1 back to 0.
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        EXPECT_FALSE (ui->getNoiseButton().getToggleState());
        EXPECT_EQ (mode->getPlainValue(), 0.0f);
        // Destroys the editor on the message thread, while the processor it refers to still
        // exists.
        ui.reset();
    }));
}
} // namespace
