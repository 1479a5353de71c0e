// The pitch shifter's editor: one knob on "Pitch Shift"; the "Mix" slider is
// made but never placed or shown. Laid out again on every change
// message of the effect. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

class TH_Slider;
class Vocoder;

class VocoderUI : public ColorShiftingComponent,
                  public juce::ChangeListener
{
public:
    static constexpr int editorWidth = 400, editorHeight = 200;

    explicit VocoderUI (Vocoder* effectToShow);
    ~VocoderUI() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Slider i shows parameter i of the effect.
    TH_Slider* getSlider (int index) const noexcept { return sliders[index]; }

private:
    Vocoder* effect = nullptr; // not owned
    juce::OwnedArray<TH_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocoderUI)
};
