/*
 * Checks the envelope editor and its graph while they are bound to the envelope of a live player:
 * layout, segment widths, sustain dragging, knob enabling and the painted glow. The fixture hands
 * out that envelope and its parameters, and a test changes them and then looks at what the view
 * computed. Views are read and driven inside jobs on the message thread, while audio blocks and
 * queue draining run from the test thread between such jobs. Steps that depend on a change message
 * therefore need a drain before the next look.
 */
#include "ui/sampler/ADSR_ControlUI.h"

#include "sampler/ADSR_Generator.h"

#include "SamplerViewRig.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::SamplerViewRig;
using testing_support::ShownSamplerView;

namespace
{
class ADSR_ControlUITest : public testing_support::FirstPadViewTest
{
protected:
    // A reference into the player, not a copy, so a change made here is seen by the view and by
    // the audio blocks that the last test runs.
    ADSR_Generator& envelope = player.shifter.envelope;

    MidiParam& param (int index) { return envelope.getParameter (index); }
};

TEST_F (ADSR_ControlUITest, LaysOutTheGraphAboveFourEvenlySpacedKnobs)
{
    ShownSamplerView<ADSR_ControlUI> v ({ 100, 100, 150, 200 }, envelope);

    runOnMessageThread ([&]
    {
        auto& ui = *v.view;
        EXPECT_EQ (ui.getName(), "Envelope");
        EXPECT_EQ (ui.graph.getTimerInterval(), 50);
        EXPECT_EQ (ui.graph.getBounds(), juce::Rectangle<int> (0, 0, 150, 120));
        // Knobs 34 wide with a gap of 4 start every 38 pixels and end at 148 of the 150. Their top
        // of 124 is the graph's height of 120 plus 4, and 124 + 72 leaves 4 pixels below.
        const int xs[] = { 0, 38, 76, 114 };

        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (ui.knobs[i]->getBounds(), juce::Rectangle<int> (xs[i], 124, 34, 72)) << i;
            EXPECT_TRUE (ui.knobs[i]->forceKnob);
        }

        EXPECT_EQ (ui.knobs[0]->getMidiParam(), &param (ADSR_Generator::attackIndex));
        EXPECT_EQ (ui.knobs[3]->getMidiParam(), &param (ADSR_Generator::releaseIndex));

        // At half the height the graph's share changes as well, from 120 of 200 to 80 of 100, and
        // the forceKnob flag has to be taken back on the same knobs.
        ui.setSize (150, 100);
        EXPECT_EQ (ui.graph.getHeight(), 80);

        for (auto* knob : ui.knobs)
            EXPECT_FALSE (knob->forceKnob);
    });
}

TEST_F (ADSR_ControlUITest, SegmentWidthsFollowTheStageLengths)
{
    ShownSamplerView<ADSR_GenGraph> v ({ 100, 100, 150, 120 }, &envelope);

    runOnMessageThread ([&]
    {
        // Giving the three timed stages one common length makes their widths equal whatever that
        // length is. Attack is merely set to its own value.
        for (auto index : { ADSR_Generator::attackIndex, ADSR_Generator::decayIndex, ADSR_Generator::releaseIndex })
            param (index).setPlainValue (param (ADSR_Generator::attackIndex).getPlainValue());

        envelope.setUseDecay (true);
        ASSERT_TRUE (v.view->computeSegmentWidths());
        // Sustain has no length of its own and takes a fixed 0.2 of the width. The other 0.8 is
        // shared by length, so three equal stages get 0.8 / 3, about 0.267.
        EXPECT_NEAR (v.view->segmentWidths[0], 0.8f / 3.0f, 1e-5f);
        EXPECT_NEAR (v.view->segmentWidths[1], 0.8f / 3.0f, 1e-5f);
        EXPECT_FLOAT_EQ (v.view->segmentWidths[2], 0.2f);
        EXPECT_NEAR (v.view->segmentWidths[3], 0.8f / 3.0f, 1e-5f);

        envelope.setUseDecay (false);
        ASSERT_TRUE (v.view->computeSegmentWidths());
        // Without decay the sustain segment goes too, so its 0.2 is shared out as well and the
        // equal attack and release get half the width each.
        EXPECT_FLOAT_EQ (v.view->segmentWidths[0], 0.5f);
        EXPECT_EQ (v.view->segmentWidths[1], 0.0f);
        EXPECT_EQ (v.view->segmentWidths[2], 0.0f);
        EXPECT_FLOAT_EQ (v.view->segmentWidths[3], 0.5f);
        envelope.setUseDecay (true);
    });
}

TEST_F (ADSR_ControlUITest, DraggingTheSustainSegmentSetsTheSustainLevel)
{
    ShownSamplerView<ADSR_GenGraph> v ({ 100, 100, 150, 120 }, &envelope);

    struct Case
    {
        int dy;
        float expected;
    };

    // Dragging 100 pixels covers the whole range: 50 up from 0.3 gives 0.3 + 0.5 = 0.8, and 100
    // down would give -0.7, which is clamped to 0.
    for (const auto c : { Case { -50, 0.8f }, Case { 100, 0.0f } })
    {
        runOnMessageThread ([&]
        {
            for (auto index : { ADSR_Generator::decayIndex, ADSR_Generator::releaseIndex })
                param (index).setPlainValue (param (ADSR_Generator::attackIndex).getPlainValue());

            // Set again in both cases, because the drag of the first case leaves its own level
            // behind.
            param (ADSR_Generator::sustainIndex).setNormalisedValue (0.3f, false, -1.0);
            // The sustain segment spans 0.53 to 0.73 of the width.
            v.shown->mouseMove ({ 95, 60 });
            // x = 95 is 0.63 of the 150 pixels, inside the sustain segment. hoverStage is 3 there
            // although the segment's index in segmentWidths is 2.
            EXPECT_EQ (v.view->hoverStage, 3);
            v.shown->mouseDown ({ 95, 60 });
            // The drag arrives in two steps to show that the level follows the total distance.
            // Adding the offset from the press at both steps would count 75 pixels instead of 50
            // and end at 1.0.
            v.shown->mouseDrag ({ 95, 60 + c.dy / 2 });
            v.shown->mouseDrag ({ 95, 60 + c.dy });
            v.shown->mouseUp ({ 95, 60 + c.dy });
            EXPECT_NEAR (param (ADSR_Generator::sustainIndex).getNormalisedValue(), c.expected, 1e-4f) << c.dy;
        });
    }
}

TEST_F (ADSR_ControlUITest, WithoutDecayTheDecayAndSustainKnobsAreDisabledAfterTheNextChangeMessage)
{
    ShownSamplerView<ADSR_ControlUI> v ({ 100, 100, 150, 200 }, envelope);

    runOnMessageThread ([&] { envelope.setUseDecay (false); });
    // The knobs are updated from a change message, so it has to be delivered before their state is
    // checked.
    testing_support::drainMessageQueue();

    runOnMessageThread ([&]
    {
        EXPECT_TRUE (v.view->knobs[0]->isEnabled());
        EXPECT_FALSE (v.view->knobs[1]->isEnabled());
        EXPECT_FALSE (v.view->knobs[2]->isEnabled());
        EXPECT_TRUE (v.view->knobs[3]->isEnabled());
        envelope.setUseDecay (true);
    });
    testing_support::drainMessageQueue();

    runOnMessageThread ([&] { EXPECT_TRUE (v.view->knobs[1]->isEnabled()); });
}

TEST_F (ADSR_ControlUITest, TheGlowGrowsWithTheLevelAndSetGeneratorRebindsTheKnobs)
{
    SamplerViewRig::fillClip (player, 44100);
    ShownSamplerView<ADSR_ControlUI> v ({ 100, 100, 150, 200 }, envelope);
    // The longest attack, so the blocks below stay in it.
    runOnMessageThread ([&] { param (ADSR_Generator::attackIndex).setNormalisedValue (1.0f, false, -1.0); });
    SamplerViewRig::settle();
    player.startNote (0, 1.0f);
    SamplerViewRig::runBlock (player);
    SamplerViewRig::runBlock (player);
    // The level has to be still rising here, or the glow comparison below would say nothing about
    // an attack in progress.
    ASSERT_EQ (envelope.getState(), ADSR_Generator::attackState);

    runOnMessageThread ([&]
    {
        juce::Image image (juce::Image::ARGB, 150, 120, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        // Painting directly makes lastGlowRadius belong to the current level without waiting for
        // the graph's 50 ms timer. The radius runs from 4 at level 0 to 11 at level 1.
        v.view->graph.paint (g);
        EXPECT_NEAR (v.view->graph.lastGlowRadius, 4.0f + 7.0f * envelope.getLevel(), 1e-4f);
        EXPECT_GT (envelope.getLevel(), 0.0f);

        auto& other = rig.pad (1).shifter.envelope;
        // One call has to move both the graph and the knobs, otherwise the panel would draw one
        // envelope and edit another.
        v.view->setGenerator (&other);
        EXPECT_EQ (v.view->graph.generator, &other);
        EXPECT_EQ (v.view->knobs[2]->getMidiParam(), &other.getParameter (ADSR_Generator::sustainIndex));
    });
}
} // namespace
