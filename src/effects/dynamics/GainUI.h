// The gain effect's editor: one knob on "Gain" in the middle of a 150 x 150 panel.
// Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Slider.h"

class GainProcessor;

class GainUI : public ColorShiftingComponent
{
public:
    explicit GainUI (GainProcessor* processor);
    ~GainUI() override;

    void resized() override;

    // One per parameter of the processor's list, in list order.
    juce::OwnedArray<TH_Slider> sliders;

private:
    GainProcessor* processor = nullptr; // not owned

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainUI)
};
