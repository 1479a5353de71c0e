// The stutter's editor, 700 x 250: the last bar as a mirrored level picture
// with the grain, the read and recording positions and the grid over it (the
// picture places and sizes the grain by mouse), the "Gate" and "Dynamics"
// switches and one knob per grain parameter. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Slider.h"

class MidiParam;
class StutterProcessor;

class StutterUI : public ColorShiftingComponent
{
public:
    // The last bar's levels, drawn 50 ms at a time into a cached image from the
    // processor's level overview, never from its history.
    class MeasureViewer : public ColorShiftingComponent,
                          private juce::Timer,
                          private juce::ChangeListener
    {
    public:
        static constexpr int timerMs = 50;

        explicit MeasureViewer (StutterProcessor* processorToShow);
        ~MeasureViewer() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        // One timer step: draws the history written since the last step.
        void tick();
        // Leaves the steps to whoever calls tick (tests and benchmarks).
        void stopTicking() { stopTimer(); }

        const juce::Image& getImage() const noexcept { return image; }
        int getLastDrawnPosition() const noexcept { return lastDrawnPosition; }
        // The image columns the last drawing step covered (empty when it drew none).
        juce::Range<int> getLastDrawnColumns() const noexcept { return lastDrawnColumns; }
        // What the last paint drew: the number of window and grain ticks.
        int getLastWindowTicks() const noexcept { return lastWindowTicks; }
        int getLastGrainTicks() const noexcept { return lastGrainTicks; }

    private:
        void timerCallback() override { tick(); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }
        void setFromMouse (juce::Point<float> position);

        StutterProcessor* processor = nullptr; // not owned
        juce::Image image;
        int lastDrawnPosition = 0;
        juce::Point<float> lastPoint;
        juce::Range<int> lastDrawnColumns;
        int lastWindowTicks = 0, lastGrainTicks = 0;
        MidiParam& grainPosition;
        MidiParam& grainLength;
        MidiParam& enabled;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeasureViewer)
    };

    explicit StutterUI (StutterProcessor* processorToShow);
    ~StutterUI() override;

    void resized() override;

    // One per parameter of the processor's list, in list order.
    juce::OwnedArray<TH_Slider> sliders;
    MeasureViewer viewer;
    juce::TextButton gateButton { "Gate" }, dynamicsButton { "Dynamics" };

private:
    StutterProcessor* processor = nullptr; // not owned

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterUI)
};
