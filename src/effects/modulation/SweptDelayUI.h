// What the flanger's and the vibrato's editors share: a slider per parameter
// round the LFO's graph and the scope of the effect's display FIFOs, whose pad
// moves "Feedback" across and "Spread" up, laid out alike at any size. Both
// effects keep their parameters in this order. Message thread.
#pragma once

#include "effects/modulation/Goniometer.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Slider.h"

class InternalPlugin;

class SweptDelayUI : public ColorShiftingComponent
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,
        depthIndex,
        feedbackIndex,
        freqIndex,
        shapeIndex, // the flanger's "Warp", the vibrato's "Skew"
        spreadIndex
    };

    SweptDelayUI (InternalPlugin& effect, WaveGenerator* lfo, SampleFifo* left, SampleFifo* right);
    ~SweptDelayUI() override;

    void resized() override;

    juce::OwnedArray<TH_Slider> sliders; // slider i shows parameter i
    WaveGeneratorGraph graph;
    Goniometer goniometer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweptDelayUI)
};
