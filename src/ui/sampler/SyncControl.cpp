/*
 * Builds and lays out a panel whose sliders and buttons are handed the player's parameters
 * directly, while its two choosers act through comboBoxChanged(). The length chooser passes its
 * item id to the player as a number of measures; the key chooser parses its item text, sets the
 * shifter's key and copies the result into the pitch parameter. The sync lock parameter decides
 * whether the tempo slider takes the mouse. A null player still gives a panel, with controls that
 * have no parameter and choosers that do nothing.
 */
#include "ui/sampler/SyncControl.h"

#include "core/MidiParam.h"
#include "sampler/SamplePlayer.h"
#include "ui/look/StyleSheet.h"

#include <cstdlib>

namespace
{
// The constructor's initialisers call this before anything has checked the player, so a null
// player must give a null parameter here. The index is not range-checked.
MidiParam* syncControlParam (SamplePlayer* player, int index)
{
    return player != nullptr ? player->parameters[index] : nullptr;
}

constexpr int syncControlKeyItems = 25; // offsets +12 .. -12
// An item's id is its offset plus 13: +12 is id 25, 0 is id 13 and -12 is id 1. This keeps ids
// above 0, which a ComboBox reserves for no selection.
constexpr int syncControlKeyZeroId = 13;
} // namespace

SyncControl::SyncControl (SamplePlayer* playerToShow)
    : player (playerToShow),
      tempoSlider (syncControlParam (playerToShow, SamplePlayer::tempoIndex)),
      pitchSlider (syncControlParam (playerToShow, SamplePlayer::pitchIndex)),
      speedSlider (syncControlParam (playerToShow, SamplePlayer::speedIndex)),
      resyncButton (syncControlParam (playerToShow, SamplePlayer::resyncIndex)),
      syncPositionButton (syncControlParam (playerToShow, SamplePlayer::syncPositionIndex)),
      syncLockButton (syncControlParam (playerToShow, SamplePlayer::syncLockIndex))
{
    setName ("Tempo & Key");

    // Bound to "Speed"; the label reads "Freq".
    addAndMakeVisible (speedSlider);
    speedSlider.setSliderName ("Freq");

    addAndMakeVisible (pitchSlider);
    pitchSlider.setDefaultValue (0.0);
    pitchSlider.setSliderName ("Pitch");

    addAndMakeVisible (tempoSlider);
    tempoSlider.setDefaultValue (1.0);

    addAndMakeVisible (lengthBox);

    // The id is the measure count itself, so comboBoxChanged() needs no lookup table.
    for (int measures : { 1, 2, 3, 4, 6, 8, 12, 16 })
        lengthBox.addItem (juce::String (measures), measures);

    lengthBox.addListener (this);

    // The current length is shown as placeholder text, not as a selection, so a value that matches
    // no item can still be displayed.
    if (auto* length = syncControlParam (player, SamplePlayer::syncedLengthIndex))
        lengthBox.setTextWhenNothingSelected (juce::String ((double) length->getPlainValue(), 0));

    lengthBox.setSelectedItemIndex (-1, juce::dontSendNotification);

    addAndMakeVisible (keyBox);

    // Counting down puts the highest offset at the top. Id 15 reads " +2" and id 10 reads " -3";
    // comboBoxChanged() parses this text, so it must keep starting with the number.
    for (int id = syncControlKeyItems; id >= 1; --id)
    {
        const int offset = id - syncControlKeyZeroId;
        keyBox.addItem ((offset > 0 ? " +" : " ") + juce::String (offset), id);
    }

    keyBox.addListener (this);

    if (auto* pitch = syncControlParam (player, SamplePlayer::pitchIndex))
        keyBox.setTextWhenNothingSelected (juce::String ((double) pitch->getPlainValue(), 0));

    keyBox.setSelectedItemIndex (-1, juce::dontSendNotification);

    addAndMakeVisible (applyButton);
    applyButton.addListener (this);
    applyButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    addAndMakeVisible (resyncButton);
    resyncButton.setSquare (1);
    resyncButton.setTooltip ("Resync to master");

    addAndMakeVisible (syncLockButton);
    syncLockButton.setSquare (1);
    syncLockButton.setTooltip ("Always sync to master");

    addAndMakeVisible (syncPositionButton);
    syncPositionButton.setSquare (1);

    addAndMakeVisible (tempoLabel);
    addAndMakeVisible (keyLabel);

    // Checked once, when the panel is built.
    auto* lock = syncControlParam (player, SamplePlayer::syncLockIndex);
    lockTempoSlider (lock != nullptr && lock->getValueObject() != nullptr && lock->getPlainValue() != 0.0f);

    // The size change runs resized(), which places the controls and hides two of the buttons made
    // visible above.
    setSize (180, 150);
}

SyncControl::~SyncControl()
{
    lengthBox.removeListener (this);
    keyBox.removeListener (this);
    applyButton.removeListener (this);
}

void SyncControl::lockTempoSlider (bool locked)
{
    // The slider's enabled flag also tracks its own gestures; a locked one takes no input at all.
    tempoLocked = locked;
    // The second argument shuts out the slider's child components too.
    tempoSlider.setInterceptsMouseClicks (! locked, ! locked);

    if (locked)
        tempoSlider.setEnabled (false);
}

void SyncControl::valueChanged (juce::Value&)
{
    const juce::MessageManagerLock lock;

    if (auto* syncLock = syncControlParam (player, SamplePlayer::syncLockIndex))
        lockTempoSlider (syncLock->getPlainValue() != 0.0f);
}

void SyncControl::comboBoxChanged (juce::ComboBox* box)
{
    if (player == nullptr)
        return;

    if (box == &lengthBox)
    {
        // With nothing selected the id is 0, which would be sent as a length of zero measures.
        if (lengthBox.getSelectedItemIndex() != -1)
            player->setSyncLength ((float) lengthBox.getSelectedId());
    }
    else if (box == &keyBox)
    {
        // atoi skips the leading space and accepts the plus sign, so " +7" gives 7.
        const int offset = std::atoi (keyBox.getText().toRawUTF8());
        auto& key = player->shifter.getParameter (BPMShifter::keyIndex);
        key.setPlainValue ((float) offset);

        // Pitch takes the value read back from the key parameter, so the two agree even if the
        // parameter adjusted the offset.
        if (auto* pitch = syncControlParam (player, SamplePlayer::pitchIndex))
            pitch->setPlainValue (key.getPlainValue());
    }
}

void SyncControl::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const float half = (float) (w / 2);
    const int third = (int) (float) (w / 3);
    // At the initial 180 by 150 this is 88: sliders span y 22 to 110, and choosers 130 to 150,
    // flush with the bottom edge.
    const int tall = (int) ((double) h - 22.0 - 40.0);

    resyncButton.setBounds (0, 0, (int) (half * 0.7), 20);
    syncLockButton.setBounds (resyncButton.getRight(), 0, (int) (half * 0.3), 20);
    applyButton.setBounds ((int) half, 0, (int) half, 20);
    applyButton.setVisible (false);

    tempoSlider.setBounds (0, 22, third, tall);
    lengthBox.setBounds (0, tempoSlider.getBottom() + 20, third, 20);
    pitchSlider.setBounds (third, 22, third, tall);
    keyBox.setBounds (third, pitchSlider.getBottom() + 20, third, 20);
    speedSlider.setBounds ((int) (2.0f * (float) third), 22, third, tall);

    syncPositionButton.setBounds (0, 0, w / 2, 20);
    syncPositionButton.setVisible (false);
    repaint();
}

void SyncControl::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 13.0f, juce::Font::italic));
    g.setColour (findColour (StyleSheet::controlColorId));

    // Each caption fills the 15 pixels above its chooser, inside the 20 pixel gap resized() leaves
    // under the sliders.
    for (const auto& [box, caption] : { std::pair<juce::ComboBox*, const char*> { &lengthBox, "measures" },
                                        std::pair<juce::ComboBox*, const char*> { &keyBox, "key" } })
        g.drawText (caption, box->getX(), box->getY() - 15, box->getWidth(), 15, juce::Justification::centred, true);
}
