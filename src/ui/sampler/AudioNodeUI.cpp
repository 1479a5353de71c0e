/*
 * Builds a strip of controls bound directly to one node's parameters, so moving a control needs no
 * handling here. The constructor makes and binds the children, then sets the size, which lays them
 * out through resized. A timer started there eases the text colour and stops itself once the hue
 * is close to its target.
 */
#include "ui/sampler/AudioNodeUI.h"

#include "engine/AudioNode.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Below this entry width the strip shows only its meter.
constexpr int audioNodeUICompactWidth = 80;
} // namespace

// A null node is allowed: each control then gets a null parameter and no fader is attached to the
// meter.
AudioNodeUI::AudioNodeUI (AudioNode* nodeToShow, const juce::String& name)
    : node (nodeToShow),
      panKnob (nodeToShow != nullptr ? &nodeToShow->pan : nullptr),
      muteButton (nodeToShow != nullptr ? &nodeToShow->mute : nullptr),
      soloButton (nodeToShow != nullptr ? &nodeToShow->solo : nullptr),
      nameLabel ("node", name)
{
    // The strip's own area lets clicks through to whatever lies behind it, while its children
    // still receive theirs.
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (false);
    setName (name);

    meter = std::make_unique<AudioLevelIndicator> (node, juce::String(), true);

    if (node != nullptr)
        meter->attachSlider (&node->volume, true);

    addAndMakeVisible (*meter);
    meter->setWantsKeyboardFocus (false);

    addAndMakeVisible (panKnob);
    panKnob.setBounds (35, 90, 20, 20);
    panKnob.setDefaultValue (0.0);

    addAndMakeVisible (muteButton);
    muteButton.setSquare (0);
    muteButton.setWantsKeyboardFocus (false);

    // Nothing in the system enables solo on a node: the button stays hidden.
    addChildComponent (soloButton);

    addAndMakeVisible (nameLabel);
    nameLabel.setEditable (true, false, false);
    nameLabel.setWantsKeyboardFocus (false);
    nameLabel.setName ("node label");

    startTimer (timerMs);
    setSize (stripWidth, 100);
}

AudioNodeUI::~AudioNodeUI()
{
    stopTimer();
    meter.reset();
}

juce::String AudioNodeUI::getTooltip()
{
    return "Mixing Control\nThe typical mixing controls for an audio node, see the mixer for more";
}

void AudioNodeUI::resized()
{
    const int entryWidth = getWidth();
    const int h = getHeight();

    // Always 100 wide: a changed width lays the strip out at 100 first, then the
    // rest of this call follows the width it was given.
    if (entryWidth != stripWidth)
        setSize (stripWidth, h);

    const int w = stripWidth;

    if (entryWidth < audioNodeUICompactWidth)
    {
        meter->setBounds (2, 30, w - 4, 100);
        nameLabel.setVisible (false);
        return;
    }

    nameLabel.setBounds (4, 4, w - 8, 17);
    nameLabel.setVisible (true);
    const int y0 = nameLabel.getBottom() + 4;

    meter->setBounds (5, y0, (int) (0.4 * entryWidth), h - y0 - 4);
    // The width left beside the meter sizes the rest. At 100 × 100 the meter spans x 5 to 45, so g
    // is 55: the pan knob is 52 square at (46, 25), and the mute button is 27 square at (58, 77).
    const int g = w - 5 - meter->getWidth();
    panKnob.setBounds ((int) (meter->getRight() + 1.5), y0, g - 3, g - 3);

    const auto o = 0.25 * g;
    const int t = (int) (0.5 * g);
    muteButton.setBounds ((int) (meter->getRight() + o), panKnob.getBottom(), t, t);
    soloButton.setBounds (muteButton.getX(), muteButton.getBottom(), t, t);
}

void AudioNodeUI::timerCallback()
{
    const auto current = findColour (StyleSheet::textColorId);
    const auto look = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::textColorId);
    const auto target = juce::Colour ((juce::uint8) (look.getRed() * 0.71428573f),
                                      (juce::uint8) (look.getGreen() * 0.71428573f),
                                      (juce::uint8) (look.getBlue() * 0.71428573f), look.getAlpha());

    // Each tick covers a tenth of the remaining distance. The result is stored on the strip
    // itself, so the next findColour continues from it and not from the look's colour. A look
    // channel of 200 has a target of 142.
    setColour (StyleSheet::textColorId, current.interpolatedWith (target, 0.1f));

    if (std::abs (current.getHue() - target.getHue()) < 0.1f)
        stopTimer();

    repaint();
}
