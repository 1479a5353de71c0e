// The view of one WaveGenerator: a scrolling trace of its output, a wave-shape
// chooser shown while the mouse is over it, and an XY pad on two parameters
// (normally a rate across and an amount up). Embedded by every editor that
// shows an oscillator, and by the automation editor. Message thread only.
#pragma once

#include "effects/modulation/WaveGenerator.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/WaveformComboBox.h"

#include <memory>

class MidiParam;
class MySharedData;

class WaveGeneratorGraph : public ColorShiftingComponent,
                           public juce::Timer,
                           public juce::ChangeListener
{
public:
    // The generator may be null; it must outlive the graph or be replaced first.
    explicit WaveGeneratorGraph (WaveGenerator* generatorToShow);
    ~WaveGeneratorGraph() override;

    // Shows another generator (or none) and its wave type; unbinds the pad's parameters.
    void setGenerator (WaveGenerator* newGenerator);
    WaveGenerator* getGenerator() const noexcept { return generator; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // The pad's parameters, set by the owner; both must be set for the pad to act.
    MidiParam* xParam = nullptr;
    MidiParam* yParam = nullptr;

    WaveformComboBox waveCombo { "wave" };
    // The chooser fades out while the pad is dragged.
    bool autoHideCombo = true;

    static constexpr int timerPeriodMs = 50;
    static constexpr int ringSize = 512;

private:
    void drawNewTrace();
    void setPadFromMouse (juce::Point<int> position);

    WaveGenerator* generator = nullptr;
    juce::Image traceImage;
    float lastTraceY = 0.0f;
    juce::ComponentAnimator animator;
    std::shared_ptr<MySharedData> sharedData;
    juce::Array<float> ring;
    int ringWriteIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGeneratorGraph)
};
