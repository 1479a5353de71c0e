// The vibrato's editor: the flanger's layout at 250 × 150, the scope's pad on
// "Feedback" across and "Spread" up. Message thread.
#pragma once

#include "effects/modulation/SweptDelayUI.h"

class VibratoProcessor;

class VibratoUI : public SweptDelayUI,
                  public juce::Value::Listener
{
public:
    explicit VibratoUI (VibratoProcessor& processorToEdit);
    ~VibratoUI() override;

    void valueChanged (juce::Value&) override {}

    VibratoProcessor& processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoUI)
};
