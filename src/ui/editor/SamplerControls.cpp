/*
 * Binds one strip of controls to a sample player and places them. The constructor and
 * setSamplePlayer look every parameter up through the same checked helper, so a missing one
 * reaches a button as null instead of a bad read. The effect panel is built once, from a slot made
 * on demand, and takes no part in rebinding. In resized nearly all positions follow from the
 * waveform's bounds, so those are set early.
 */
#include "ui/editor/SamplerControls.h"

#include "effects/host/EffectsHost.h"
#include "sampler/SamplePlayer.h"

namespace
{
MidiParam* samplerControlsParameter (SamplePlayer* player, int index)
{
    if (player == nullptr || ! juce::isPositiveAndBelow (index, player->parameters.size()))
        return nullptr;

    return player->parameters.getUnchecked (index);
}

// Adds slots until the host has one, and gives up when addSlot leaves the count unchanged, since
// the loop would otherwise never end.
PluginReferencer::Ptr samplerControlsFirstSlot (SamplePlayer* player)
{
    auto* host = player->getEffectsHost();

    while (host->getNumSlots() < 1)
    {
        const auto before = host->getNumSlots();
        host->addSlot();

        if (host->getNumSlots() == before)
            break; // no message loop to make it on
    }

    return host->getSlot (0);
}
} // namespace

SamplerControls::SamplerControls (SamplePlayer* p)
    : player (p),
      waveform (p),
      launchButton (p),
      playButton (samplerControlsParameter (p, SamplePlayer::playIndex)),
      stopButton (samplerControlsParameter (p, SamplePlayer::stopIndex)),
      recordButton (samplerControlsParameter (p, SamplePlayer::recordIndex)),
      stackButton (samplerControlsParameter (p, SamplePlayer::stackIndex)),
      modeToggle (p),
      speedSlider (samplerControlsParameter (p, SamplePlayer::speedIndex)),
      envelope (p->shifter.envelope),
      levelMeter (&p->node, juce::String(), true)
{
    addAndMakeVisible (waveform);
    addAndMakeVisible (envelope);
    addAndMakeVisible (modeToggle);
    addAndMakeVisible (levelMeter);

    effectPanel = std::make_unique<EffectPanel> (samplerControlsFirstSlot (p));
    addAndMakeVisible (*effectPanel);

    addAndMakeVisible (launchButton);
    addAndMakeVisible (playButton);
    addAndMakeVisible (stopButton);
    addAndMakeVisible (recordButton);
    addAndMakeVisible (stackButton);
    // Added hidden; resized is what makes it visible.
    addChildComponent (speedSlider);
}

SamplerControls::~SamplerControls()
{
    effectPanel.reset();
}

void SamplerControls::setSamplePlayer (SamplePlayer* p)
{
    if (p == nullptr || p == player)
        return;

    player = p;
    waveform.setSamplePlayer (p);
    envelope.setGenerator (&p->shifter.envelope);

    // The launch button acts on the new player's "Play", like the play button.
    launchButton.setPlayer (p);
    launchButton.setMidiParam (samplerControlsParameter (p, SamplePlayer::playIndex));

    modeToggle.setPlayer (p);
    modeToggle.repaint();
    levelMeter.setAudioNode (&p->node, true);

    playButton.setMidiParam (samplerControlsParameter (p, SamplePlayer::playIndex));
    stopButton.setMidiParam (samplerControlsParameter (p, SamplePlayer::stopIndex));
    recordButton.setMidiParam (samplerControlsParameter (p, SamplePlayer::recordIndex));
    stackButton.setMidiParam (samplerControlsParameter (p, SamplePlayer::stackIndex));

    // Unlike the buttons, the slider is not handed a null here: with no speed parameter it keeps
    // its present binding.
    if (auto* speed = samplerControlsParameter (p, SamplePlayer::speedIndex))
        speedSlider.setMidiParam (speed);
}

void SamplerControls::resized()
{
    const int w = getWidth(), h = getHeight();

    levelMeter.setBounds (0, 0, 40, h);
    // The subtracted 44 is the left offset, so the right edge lands on two thirds of the width: at
    // 600 by 200 the waveform spans x 44 to 400 and is 80 high.
    waveform.setBounds (44, 0, 2 * w / 3 - 44, (int) ((float) h * 0.4f));
    const auto W = waveform.getBounds();

    // The envelope takes the last two fifths under the waveform; at that size it starts at 257 (44
    // + 213) and is 143 wide.
    const int envelopeX = W.getX() + (W.getWidth() * 3) / 5;
    envelope.setBounds (envelopeX, W.getBottom() + 8, W.getRight() - envelopeX, (int) ((float) h - (float) (W.getBottom() + 8) - 8.0f));

    launchButton.setBounds (W.getX(), (int) ((float) W.getBottom() + 8.0f - 2.5f), 35, 35);

    const int buttonY = W.getBottom() + 8;
    playButton.setBounds (W.getX() + 39, buttonY, 30, 30);
    stopButton.setBounds (W.getX() + 69, buttonY, 30, 30);
    recordButton.setBounds (W.getX() + 99, buttonY, 30, 30);
    stackButton.setBounds (W.getX() + 129, buttonY, 30, 30);

    // The lower row hangs from the launch button's bottom edge, so that button must be placed
    // before this is read.
    const int r = launchButton.getBottom() + 16;
    modeToggle.setBounds ((int) ((float) launchButton.getX() + 17.5f), r, 69, h - r - 4);

    speedSlider.setVisible (true);
    speedSlider.setBounds (recordButton.getX(), r, 50, 50);

    if (effectPanel != nullptr)
        effectPanel->setBounds (W.getRight() + 4, 0, w - W.getRight() - 8, h);
}
