/*
 * Checks the envelope follower's level graph and the editor around it by building real components
 * on the message thread and asking them for positions and values. The graph's vertical scale hangs
 * on the threshold parameter it is bound to, and a press on a bound graph writes that parameter;
 * an unbound graph has a fixed floor and ignores presses. The editor holds an unbound graph above
 * a row of sliders, one for each parameter. For the picture, audio blocks are processed first and
 * a new editor is made afterwards, so that it has levels to draw.
 */
#include "effects/EffectHarness.h"
#include "effects/modulation/EnvFollowerProcessor.h"
#include "effects/modulation/EnvFollowerUI.h"
#include "effects/modulation/EnvGraph.h"
#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "ui/Snapshot.h"
#include "ui/look/TH_Slider.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
using R = juce::Rectangle<int>;

const SuiteEffect envGraphFollower { 1, "EnvelopeFollower", [] { return new EnvFollowerProcessor(); } };

// Begin and end callbacks count alike, so one complete gesture would add 2. Value changes leave
// the count alone, since the presses are meant to cause those.
struct EnvGraphGestureCount : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool) override { ++gestures; }
    int gestures = 0;
};

TEST (EnvGraph, FloorAndThresholdMarkFollowTheThreshold)
{
    FactoryEffect e (envGraphFollower);
    auto& f = *dynamic_cast<EnvFollowerProcessor*> (e.get());
    auto* threshold = f.getParameterById (EnvFollowerProcessor::thresholdIndex);

    // The components live and die inside the lambda, on the message thread. A failed ASSERT in
    // there leaves the lambda, not the test.
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        EnvGraph unbound (f, nullptr), bound (f, threshold);
        unbound.setSize (300, 150);
        bound.setSize (300, 150);

        EXPECT_EQ (unbound.getFloorDb(), -100.0f);
        // A negative position lies above the view's top edge: with no parameter there is no
        // threshold to mark.
        EXPECT_LT (unbound.getThresholdMarkY(), 0.0f);
        EXPECT_EQ (bound.getFloorDb(), -55.0f);

        // Below the floor draws on the floor line, the graph's lowest.
        const float floorLine = EnvGraph::yForLevel (-55.0f, -55.0f, 150);
        // Levels run from 0 dB at y 50 down to the floor at y 142 and are held at both ends: -70
        // under a floor of -55 stays at 142, and +3 stays at 50.
        EXPECT_FLOAT_EQ (floorLine, 50.0f + 92.0f);
        EXPECT_FLOAT_EQ (EnvGraph::yForLevel (-70.0f, -55.0f, 150), floorLine);
        EXPECT_FLOAT_EQ (EnvGraph::yForLevel (3.0f, -55.0f, 150), 50.0f);

        // The floor lies 15 dB under the threshold but not below -100: -80 gives -95, while -95
        // would give -110 and stops at -100.
        const struct
        {
            float thresholdDb, floorDb;
        } cases[] = { { -40.0f, -55.0f }, { -80.0f, -95.0f }, { -95.0f, -100.0f }, { -6.0f, -21.0f } };

        for (const auto& c : cases)
        {
            threshold->setPlainValue (c.thresholdDb);
            // The expected figures start from the stored value, as the range conversion may round
            // the one set. For -40 the mark is due at 50 + (-40 / -55) * 92, about 116.9.
            const float t = threshold->getPlainValue();
            EXPECT_NEAR (bound.getFloorDb(), juce::jmax (-100.0f, t - 15.0f), 1e-4f) << c.thresholdDb;
            EXPECT_NEAR (bound.getThresholdMarkY(), 50.0f + (t / bound.getFloorDb()) * 92.0f, 1e-3f) << c.thresholdDb;
        }
    }));
}

TEST (EnvGraph, PressesSetABoundThresholdWithoutAGesture)
{
    FactoryEffect e (envGraphFollower);
    auto& f = *dynamic_cast<EnvFollowerProcessor*> (e.get());
    auto* threshold = f.getParameterById (EnvFollowerProcessor::thresholdIndex);

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        EnvGraphGestureCount gestures;
        // Listens across both graphs below. The parameter outlives this local, so the listener has
        // to come off again before the lambda ends.
        threshold->addListener (&gestures);

        {
            EnvGraph unbound (f, nullptr);
            ShownView shown (unbound, { 60, 60, 300, 150 });
            shown.click ({ 150, 0 });
            EXPECT_FLOAT_EQ (threshold->getPlainValue(), -40.0f);
        }

        {
            EnvGraph bound (f, threshold);
            ShownView shown (bound, { 60, 60, 300, 150 });
            // Positions are relative to the view, and the value is 1 - y / 150 held to 0 and
            // above: y 0 gives 1, y 149 gives 1 / 150, y 30 gives 0.8, and y 300 would give -1 but
            // stops at 0.
            shown.click ({ 150, 0 });
            EXPECT_FLOAT_EQ (threshold->getNormalisedValue(), 1.0f);
            shown.click ({ 150, 149 });
            EXPECT_NEAR (threshold->getNormalisedValue(), 1.0f / 150.0f, 1e-5f);
            shown.mouseDown ({ 150, 140 });
            shown.mouseDrag ({ 150, 300 }); // the bottom and below
            EXPECT_FLOAT_EQ (threshold->getNormalisedValue(), 0.0f);
            shown.mouseUp ({ 150, 300 });
            shown.mouseDown ({ 100, 75 });
            shown.mouseDrag ({ 100, 30 });
            EXPECT_NEAR (threshold->getNormalisedValue(), 0.8f, 1e-5f);
            shown.mouseUp ({ 100, 30 });
        }

        threshold->removeListener (&gestures);
        EXPECT_EQ (gestures.gestures, 0);
    }));
}

TEST (EnvFollowerUI, GraphOverEightSliders)
{
    FactoryEffect e (envGraphFollower);
    auto& f = *dynamic_cast<EnvFollowerProcessor*> (e.get());

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        std::unique_ptr<EnvFollowerUI> ui (dynamic_cast<EnvFollowerUI*> (f.createUI()));
        ASSERT_NE (ui, nullptr);
        EXPECT_TRUE (ui->getBounds().isEmpty()); // it sets no size of its own

        ShownView shown (*ui, { 60, 60, 400, 200 });
        // Half of the 200 in height goes to the graph. The sliders share the width, 400 / 8 = 50
        // each, so their left edges run from 0 to 350.
        EXPECT_EQ (ui->getGraph().getBounds(), R (0, 0, 400, 100));
        EXPECT_EQ (ui->getGraph().getThresholdParam(), nullptr);
        ASSERT_EQ (ui->getNumSliders(), 8);

        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (ui->getSlider (i)->getBounds(), R (i * 50, 100, 50, 100)) << i;
            EXPECT_EQ (ui->getSlider (i)->getMidiParam(), f.getParameterById (i)) << i;
        }
    }));

    // A rising and falling level, drawn once the graph has drained it.
    for (int i = 0; i < 120; ++i)
    {
        auto block = juce::AudioBuffer<float> (2, 480);
        // The gain starts at -70 dB, peaks at -10 in block 30, is back at -70 in block 60 and
        // bottoms at -130 in block 90, so the level passes the default threshold of -40 both ways.
        const float gain = std::pow (10.0f, (-70.0f + 60.0f * std::sin (juce::MathConstants<float>::pi * (float) i / 60.0f)) / 20.0f);

        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 480; ++n)
                block.setSample (ch, n, gain * std::sin ((float) n * 0.13f));

        juce::MidiBuffer midi;
        f.processBlock (block, midi);
    }

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // A second editor, made after the blocks. The first one ended with its lambda, so it could
        // not take the values that the blocks queued.
        std::unique_ptr<juce::Component> ui (f.createUI());
        ShownView shown (*ui, { 60, 60, 400, 200 });
        const auto file = writeSnapshot (*ui, "envelope-follower");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));
    }));
}
} // namespace
