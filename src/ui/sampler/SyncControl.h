// The "Tempo & Key" section of a sample player: its tempo ratio, pitch and
// speed as sliders, the loop length in measures and a key offset as choosers,
// and the resync and sync-lock buttons. The player computes the sync; every
// control writes one of its parameters. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Button.h"
#include "ui/look/TH_ComboBox.h"
#include "ui/look/TH_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SamplePlayer;

class SyncControl : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ComboBox::Listener,
                    public juce::Value::Listener,
                    public juce::TooltipClient,
                    public juce::Timer
{
public:
    explicit SyncControl (SamplePlayer* player);
    ~SyncControl() override;

    juce::String getTooltip() override
    {
        return "Speed & Pitch \nChange the tempo and pitch properties of the object here. You can also sync to master tempo and key";
    }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override {}
    void resized() override;

    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override {}
    void timerCallback() override {}
    void valueChanged (juce::Value&) override;

    // The tempo slider takes input only while "Sync Lock" is off (checked when the panel is built).
    bool isTempoSliderLocked() const noexcept { return tempoLocked; }

    SamplePlayer* const player;
    TH_Slider tempoSlider;
    TH_Slider pitchSlider;
    TH_Slider speedSlider;
    juce::TextButton applyButton { "Apply" };
    TH_ComboBox lengthBox { "length" };
    TH_ComboBox keyBox { "key" };
    TH_Button resyncButton;
    TH_Button syncPositionButton;
    TH_Button syncLockButton;
    juce::Label tempoLabel { "tempo", "Measures" };
    juce::Label keyLabel { "key", "Key" };

private:
    void lockTempoSlider (bool locked);

    bool tempoLocked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncControl)
};
