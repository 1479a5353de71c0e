// The envelope editor: a drawn envelope curve (`ADSR_GenGraph`) that shows the
// generator's shape and running stage and edits the slopes and sustain by
// dragging, above four knobs for "Attack", "Decay", "Sustain" and "Release".
// It holds no envelope data: everything goes through the generator's
// parameters. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Slider.h"

#include <array>

class ADSR_Generator;

class ADSR_GenGraph : public ColorShiftingComponent,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    explicit ADSR_GenGraph (ADSR_Generator* generator);
    ~ADSR_GenGraph() override;

    void setGenerator (ADSR_Generator* newGenerator);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void resized() override {}
    void timerCallback() override { repaint(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }
    void paint (juce::Graphics&) override;

    // The segment widths from the parameters; false when the total length is 0.
    bool computeSegmentWidths();

    static constexpr int timerMs = 50;

    std::array<float, 4> downValues {};
    std::array<float, 4> segmentWidths {};
    int hoverStage = 0;
    ADSR_Generator* generator = nullptr;
    // The glow's radius at the last paint; 0 when none was drawn.
    float lastGlowRadius = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_GenGraph)
};

class ADSR_ControlUI : public ColorShiftingComponent,
                       public juce::ChangeListener
{
public:
    explicit ADSR_ControlUI (ADSR_Generator& generator);
    ~ADSR_ControlUI() override;

    // Rebinds the panel, the graph and the knobs to another generator. No repaint.
    void setGenerator (ADSR_Generator* newGenerator);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override {}
    void resized() override;

    juce::OwnedArray<TH_Slider> knobs;
    ADSR_GenGraph graph;
    ADSR_Generator* generator = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_ControlUI)
};
