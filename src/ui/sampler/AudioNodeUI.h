// The small mixing strip of one node: its level meter with the "Volume" fader,
// a pan knob, mute and solo buttons and the strip's name. Every control is
// bound to the node's parameters; the strip keeps no state of its own.
// Message thread only.
#pragma once

#include "ui/look/LevelIndicators.h"
#include "ui/look/TH_Button.h"
#include "ui/look/TH_Slider.h"

#include <memory>

class AudioNode;

class AudioNodeUI : public juce::Component,
                    public juce::Button::Listener,
                    public juce::Timer,
                    public juce::TooltipClient
{
public:
    AudioNodeUI (AudioNode* node, const juce::String& name);
    ~AudioNodeUI() override;

    juce::String getTooltip() override;
    void paint (juce::Graphics&) override {}
    void buttonClicked (juce::Button*) override {}
    void resized() override;
    // Eases the strip's text colour toward a darker look colour, then stops.
    void timerCallback() override;

    static constexpr int timerMs = 100;
    static constexpr int stripWidth = 100;

    AudioNode* node = nullptr;
    std::unique_ptr<AudioLevelIndicator> meter;
    TH_Slider panKnob;
    TH_Button muteButton;
    TH_Button soloButton;
    juce::Label nameLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNodeUI)
};
