// The small field that shows a player's play mode (Loop, Drum, Sample, Track)
// as a symbol under the caption "mode" and steps it on each click.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SamplePlayer;

class PlayModeToggle : public juce::Component,
                       public juce::SettableTooltipClient,
                       public juce::ChangeListener
{
public:
    explicit PlayModeToggle (SamplePlayer* player);
    ~PlayModeToggle() override;

    // Rebinds to another player (the sampler strip's pad selection).
    void setPlayer (SamplePlayer* newPlayer);
    SamplePlayer* getPlayer() const;

    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;

private:
    juce::WeakReference<SamplePlayer> player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayModeToggle)
};
