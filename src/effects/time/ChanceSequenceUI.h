// The sixteen-step chance editor: bars drawn with the mouse, the step that
// fired last in the accent colour and a line at the bar position. Repaints
// every 100 ms. Message thread only; it reads the sequence's atomics.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ChanceSequence;
class MySharedData;

class ChanceSequenceUI : public ColorShiftingComponent,
                         private juce::Timer
{
public:
    static constexpr int repaintMs = 100;
    static constexpr int narrowestPainted = 80;

    explicit ChanceSequenceUI (ChanceSequence* sequenceToEdit);
    ~ChanceSequenceUI() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    // Sets the bar under the pointer to the pointer's height (above the view 1, below 0).
    void setProbabilityFromMouse (const juce::MouseEvent& e);

private:
    void timerCallback() override { repaint(); }

    ChanceSequence* sequence;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChanceSequenceUI)
};
