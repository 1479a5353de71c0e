// The envelope follower's graph: the last 300 block levels (in dB, clipped at
// a floor 15 dB below the threshold) in the lower two thirds and the last 300
// envelope values in the top third, drained from the follower's FIFOs at each
// 40 ms repaint. Bound to a threshold parameter, a press or drag sets it from
// the pointer's height. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/ViewPainters.h"

#include <juce_gui_basics/juce_gui_basics.h>

class EnvFollowerProcessor;
class MidiParam;

class EnvGraph : public ColorShiftingComponent,
                 private juce::Timer
{
public:
    static constexpr int historySize = 300;
    static constexpr int repaintMs = 40;

    EnvGraph (EnvFollowerProcessor& processorToShow, MidiParam* threshold);
    ~EnvGraph() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    // The lowest level drawn: 15 dB below the threshold (-100 .. 0), or -100 unbound.
    float getFloorDb() const;
    // Where a level lands on the level path of a graph of height h.
    static float yForLevel (float db, float floorDb, int h);
    // The threshold mark's height, or a negative value when there is no threshold.
    float getThresholdMarkY() const;

    MidiParam* getThresholdParam() const noexcept { return thresholdParam; }

private:
    void timerCallback() override { repaint(); }
    void setThresholdFromMouse (const juce::MouseEvent& e);

    EnvFollowerProcessor& processor;
    MidiParam* thresholdParam;
    juce::Array<float> levelHistory, envelopeHistory;
    int levelWritePosition = 0, envelopeWritePosition = 0;
    LightedPanelImage lightedPanel; // the light's radial fill, drawn again only when it changes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvGraph)
};
