// The delay's editor: the two taps side by side, each with its level, pan,
// feedback and time sliders above the response chart of its filter (type
// selector shown) and its filter and LFO sliders below, and the "Dry" and
// "Wet" faders at the right. The offsets and "Enabled" have no place: the
// host and automation reach them. Paints nothing itself. Message thread.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

class BrickWallChart;
class DelayProcessor;
class TH_Slider;

class DelayUI : public ColorShiftingComponent,
                public juce::Button::Listener,
                public juce::ChangeListener
{
public:
    static constexpr int editorWidth = 550, editorHeight = 250;

    explicit DelayUI (DelayProcessor& processorToShow);
    ~DelayUI() override;

    void buttonClicked (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;

    TH_Slider* getSlider (int index) const noexcept { return sliders[index]; }
    BrickWallChart* getChart (int tap) const noexcept { return charts[tap]; }

private:
    DelayProcessor& processor;
    juce::OwnedArray<TH_Slider> sliders;
    juce::OwnedArray<BrickWallChart> charts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayUI)
};
