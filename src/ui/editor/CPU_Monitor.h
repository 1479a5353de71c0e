// The header's 50 × 18 meter of the processor's last block: how much of the
// real-time budget it took, smoothed so that peaks show at once and fall
// slowly. It reads the processor's atomic load; the header does not outlive the
// processor. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

class CPU_Monitor : public juce::Component,
                    public juce::Timer
{
public:
    explicit CPU_Monitor (InternalPlugin* processor);
    ~CPU_Monitor() override;

    void timerCallback() override { repaint(); }
    void paint (juce::Graphics& g) override;

    // The drawn load, 0 to 1; each paint moves it towards the processor's load.
    float shownLoad = 0.0f;

    static constexpr int timerPeriodMs = 100;

private:
    InternalPlugin* processor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPU_Monitor)
};
