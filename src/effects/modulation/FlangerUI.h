// The flanger's editor: a slider per parameter round the LFO's graph and the
// scope of the delayed signal, whose pad moves "Feedback" across and
// "Spread" up. Message thread.
#pragma once

#include "effects/modulation/Goniometer.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Slider.h"

class FlangerProcessor;

class FlangerUI : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::SettableTooltipClient
{
public:
    explicit FlangerUI (FlangerProcessor& processorToEdit);
    ~FlangerUI() override;

    void resized() override;
    void buttonClicked (juce::Button*) override {}

    FlangerProcessor& processor;
    juce::OwnedArray<TH_Slider> sliders; // slider i shows parameter i
    WaveGeneratorGraph graph;
    Goniometer goniometer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerUI)
};
