// The impulse tester's editor: its "Mix" slider, a "load" button (files are
// chosen in the impulse-response echo's own editor, so it does nothing here)
// and the histogram panel. 300 x 120. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Slider.h"

class ConvolutionProcessor;

// The response panel: the background colour in the shaded frame, repainted
// every 500 ms.
class IR_Histogram : public juce::Component,
                     private juce::Timer
{
public:
    static constexpr int repaintMs = 500;

    explicit IR_Histogram (ConvolutionProcessor* processor);
    ~IR_Histogram() override;

    void paint (juce::Graphics& g) override;

    int numPaints = 0; // read by tests

private:
    void timerCallback() override { repaint(); }

    ConvolutionProcessor* processor = nullptr; // not owned

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IR_Histogram)
};

class FIRImpulseFilterUI : public ColorShiftingComponent,
                           public juce::Button::Listener,
                           public juce::ChangeListener
{
public:
    explicit FIRImpulseFilterUI (ConvolutionProcessor* processor);
    ~FIRImpulseFilterUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    ConvolutionProcessor* processor = nullptr; // not owned
    // One per parameter of the processor's list ("Mix").
    juce::OwnedArray<TH_Slider> sliders;
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageOnButtonBackground };
    IR_Histogram histogram;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FIRImpulseFilterUI)
};
