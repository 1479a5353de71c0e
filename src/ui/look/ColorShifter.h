// The small panel that recolours the whole interface: hue, saturation and
// brightness of the seed colour. Every change reseeds the style sheet and
// redraws the window; the panel deletes itself once it loses the keyboard
// focus. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

class ColorShifter : public ColorShiftingComponent,
                     public juce::Slider::Listener,
                     private juce::Timer,
                     private juce::DeletedAtShutdown
{
public:
    explicit ColorShifter (juce::Colour currentSeed);
    ~ColorShifter() override;

    static constexpr int panelSize = 150;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void mouseDrag (const juce::MouseEvent& event) override;

    juce::Slider hueSlider, saturationSlider, brightnessSlider;
    juce::Slider contrastSlider; // never shown: the contrast stays as it was

private:
    void apply();
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
