/*
 * Checks a player's mixer strip: its layout at several widths, the easing of its text colour, and
 * the effect of its pan knob on the sound. The strip is bound to the player's node, so a drag on
 * the knob changes the same pan parameter that the audio blocks then use. View work happens in
 * message-thread jobs, and the blocks are run from the test thread once the parameter has been
 * set.
 */
#include "ui/sampler/AudioNodeUI.h"

#include "engine/AudioNode.h"

#include "SamplerViewRig.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::SamplerViewRig;
using testing_support::ShownSamplerView;
using testing_support::ShownView;

namespace
{
class AudioNodeUITest : public testing_support::FirstPadViewTest {};

TEST_F (AudioNodeUITest, LayoutFollowsTheWidthItWasGivenAndEndsOneHundredWide)
{
    ShownSamplerView<AudioNodeUI> v ({ 100, 100, 100, 200 }, &player.node, "Sampler 1");

    runOnMessageThread ([&]
    {
        auto& strip = *v.view;
        strip.setSize (100, 200);
        // setSize() does not trigger a layout when the size stays the same, so resized() is called
        // to be sure that the bounds below come from a width of 100.
        strip.resized();
        EXPECT_EQ (strip.nameLabel.getBounds(), juce::Rectangle<int> (4, 4, 92, 17));
        EXPECT_EQ (strip.meter->getBounds(), juce::Rectangle<int> (5, 25, 40, 171));
        EXPECT_EQ (strip.panKnob.getBounds(), juce::Rectangle<int> (46, 25, 52, 52));
        EXPECT_EQ (strip.muteButton.getBounds(), juce::Rectangle<int> (58, 77, 27, 27));
        EXPECT_EQ (strip.soloButton.getBounds(), juce::Rectangle<int> (58, 104, 27, 27));
        EXPECT_TRUE (strip.nameLabel.isVisible());
        EXPECT_TRUE (strip.muteButton.isVisible());
        // The solo button is given bounds like the mute button above it, yet stays hidden.
        EXPECT_FALSE (strip.soloButton.isVisible());
        EXPECT_NE (strip.meter->getSlider(), nullptr);
        EXPECT_EQ (strip.panKnob.getMidiParam(), &player.node.pan);
        EXPECT_EQ (strip.getTooltip(), "Mixing Control\nThe typical mixing controls for an audio node, see the mixer for more");
        EXPECT_EQ (strip.nameLabel.getText(), "Sampler 1");

        // A width of 60 selects the narrow layout, without a name. The strip then widens itself to
        // 100, and the meter's 96 pixels are that final width less 2 on both sides.
        strip.setSize (60, 200);
        EXPECT_EQ (strip.getWidth(), 100);
        EXPECT_EQ (strip.meter->getBounds(), juce::Rectangle<int> (2, 30, 96, 100));
        EXPECT_FALSE (strip.nameLabel.isVisible());

        strip.setSize (120, 200);
        EXPECT_EQ (strip.getWidth(), 100);
        // The meter takes 40% of the width that was asked for: 48 of 120 here, 40 of 100 above.
        // The strip itself still ends 100 wide, so the layout must use the requested width before
        // it is replaced.
        EXPECT_EQ (strip.meter->getWidth(), 48);
        EXPECT_EQ (strip.panKnob.getBounds().getWidth(), 44);
        EXPECT_EQ (strip.panKnob.getBounds().getHeight(), 44);
    });
}

TEST_F (AudioNodeUITest, ColourEasingStopsAfterItsFirstTick)
{
    // Made, shown and ticked in one message-thread job: a test thread that
    // looked later might find the 100 ms timer already ticked and stopped.
    runOnMessageThread ([&]
    {
        AudioNodeUI view (&player.node, "Sampler 1");
        view.setSize (100, 200);
        // Declared after the view, so it is destroyed first and does not outlive the component it
        // shows.
        ShownView shown (view, { 100, 100, 100, 200 });

        EXPECT_TRUE (view.isTimerRunning());
        EXPECT_EQ (view.getTimerInterval(), 100);
        const auto before = view.findColour (StyleSheet::textColorId);
        view.timerCallback();
        EXPECT_FALSE (view.isTimerRunning());
        // Equality is allowed because a single easing step need not darken the colour.
        EXPECT_LE (view.findColour (StyleSheet::textColorId).getBrightness(), before.getBrightness());
    });
}

TEST_F (AudioNodeUITest, PanKnobDraggedFullyRightSilencesTheLeftOutput)
{
    // Both channels get the same sine, as the generator ignores the channel, so a difference
    // between the outputs has to come from panning.
    SamplerViewRig::fillClip (player, 5 * 44100, [] (int, int i) { return 0.5f * std::sin ((float) i * 0.05f); });
    ShownSamplerView<AudioNodeUI> v ({ 100, 100, 100, 200 }, &player.node, "Sampler 1");

    runOnMessageThread ([&]
    {
        v.view->setSize (100, 200);
        const auto knob = v.view->panKnob.getBounds().getCentre();
        // The drag goes right and up, far beyond the 52-pixel knob, so that the value ends at its
        // maximum of 1.0 rather than near it.
        v.shown->drag (knob, knob.translated (200, -400), nullptr, 16);
        EXPECT_FLOAT_EQ (player.node.pan.getNormalisedValue(), 1.0f);
    });
    SamplerViewRig::settle();

    player.startNote (0, 1.0f);
    juce::AudioBuffer<float> out;

    // Past the 10 ms gain ramp.
    for (int i = 0; i < 6; ++i)
        out = SamplerViewRig::runBlock (player);

    const auto right = out.getRMSLevel (1, 0, out.getNumSamples());
    const auto left = out.getRMSLevel (0, 0, out.getNumSamples());
    // Needed for the next check to mean anything: with both sides silent it would compare -200
    // with -100 - 100 and pass.
    ASSERT_GT (right, 0.01f);
    // The left level gets a floor of -200 dB because the default floor of -100 dB would be too
    // high. With the right side at 0.1, or -20 dB, the left has to read -120 dB or less.
    EXPECT_LE (juce::Decibels::gainToDecibels (left, -200.0f), juce::Decibels::gainToDecibels (right) - 100.0f);
}
} // namespace
