// The flanger's editor: a slider per parameter round the LFO's graph and the
// scope of the delayed signal, whose pad moves "Feedback" across and
// "Spread" up. Message thread.
#pragma once

#include "effects/modulation/SweptDelayUI.h"

class FlangerProcessor;

class FlangerUI : public SweptDelayUI,
                  public juce::Button::Listener,
                  public juce::SettableTooltipClient
{
public:
    explicit FlangerUI (FlangerProcessor& processorToEdit);
    ~FlangerUI() override;

    void buttonClicked (juce::Button*) override {}

    FlangerProcessor& processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerUI)
};
