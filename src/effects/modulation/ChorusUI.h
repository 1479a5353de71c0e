// The chorus's editor: the LFO's graph over one row of sliders ("Stereo" has
// no place: MIDI and automation reach it), and three markers of the sweep.
// It starts no timer: the markers move when something else repaints it.
// Message thread; paint reads the chorus's atomics without a lock.
#pragma once

#include "effects/modulation/WaveGeneratorGraph.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Slider.h"

class ChorusProcessor;

class ChorusUI : public ColorShiftingComponent,
                 public juce::Value::Listener,
                 public juce::Button::Listener,
                 public juce::Timer
{
public:
    explicit ChorusUI (ChorusProcessor& processorToEdit);
    ~ChorusUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void valueChanged (juce::Value&) override {}
    void buttonClicked (juce::Button*) override {}
    void timerCallback() override {}

    ChorusProcessor& processor;
    juce::OwnedArray<TH_Slider> sliders; // slider i shows parameter i
    WaveGeneratorGraph graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusUI)
};
