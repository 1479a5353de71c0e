// The vibrato's editor: the flanger's layout at 250 × 150, the scope's pad on
// "Feedback" across and "Spread" up. Message thread.
#pragma once

#include "effects/modulation/Goniometer.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Slider.h"

class VibratoProcessor;

class VibratoUI : public ColorShiftingComponent,
                  public juce::Value::Listener
{
public:
    explicit VibratoUI (VibratoProcessor& processorToEdit);
    ~VibratoUI() override;

    void resized() override;
    void valueChanged (juce::Value&) override {}

    VibratoProcessor& processor;
    juce::OwnedArray<TH_Slider> sliders; // slider i shows parameter i
    WaveGeneratorGraph graph;
    Goniometer goniometer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoUI)
};
