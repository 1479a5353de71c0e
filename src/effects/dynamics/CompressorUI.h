// The compressor's editor: the level history behind the four main knobs, the
// meters with pre and post gain, the mode buttons, the detector's input,
// stereo and filter sections, the curve graph, the output stages with their
// LED and three level read-outs. It edits the parameters through bound
// controls and the settings (mode, mid/side, routing, audition) directly, and
// follows the compressor's change messages. 600 x 500 when built; below 300 in
// either direction a compact strip. Message thread only.
#pragma once

#include "effects/dynamics/DynamicsCurveGraph.h"
#include "effects/dynamics/HistoryGraph.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/LevelIndicators.h"
#include "ui/look/TH_Button.h"
#include "ui/look/TH_Slider.h"

#include <functional>
#include <memory>

class BrickWallChart;
class CompressorProcessor;

class CompressorUI : public ColorShiftingComponent,
                     public juce::ChangeListener
{
public:
    // The lit brightness of the LED is the level the output stages took off.
    class ShaperLED : public juce::Component,
                      private juce::Timer
    {
    public:
        explicit ShaperLED (const std::atomic<float>* valueToShow);
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override { repaint(); }
        const std::atomic<float>* value;
    };

    // A caption, two levels in dB and "dB": the component's name is the caption.
    class RMSLabel : public juce::Component,
                     private juce::Timer
    {
    public:
        using Level = std::function<float()>;
        RMSLabel (Level left, Level right);
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override { repaint(); }
        Level left, right;
    };

    explicit CompressorUI (CompressorProcessor* processorToEdit);
    ~CompressorUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Brings what shows the settings and switches up to date, then repaints.
    void refreshControls();

    // A section title: a lit band, the text in capitals and a line under it.
    static void drawSectionHeader (juce::Graphics& g, juce::Component& component, const juce::String& text,
                                   juce::Rectangle<int> area);

    static constexpr int fullWidth = 600, fullHeight = 500;
    static constexpr int ledPeriodMs = 50;

    CompressorProcessor* processor;
    juce::OwnedArray<TH_Slider> sliders;
    std::unique_ptr<DynamicsCurveGraph> curveGraph;
    HistoryGraph historyGraph;
    AudioLevelIndicator inputMeter, outputMeter;
    TH_Button autoReleaseButton, feedbackButton, peakButton, detectorFilterButton, autoMakeupButton;
    juce::TextButton softButton { "Soft" }, tradButton { "Trad" }, tapeButton { "Tape" };
    juce::TextButton compressButton { "Compress" }, expandButton { "Expand" }, upButton { "Up" }, downButton { "Down" };
    juce::TextButton midFromMidButton { "M" }, midFromSideButton { "S" }, sideFromMidButton { "M" }, sideFromSideButton { "S" };
    juce::TextButton midSideButton;
    ShaperLED shaperLed;
    RMSLabel inLabel, outLabel, grLabel;
    juce::TextButton auditionButton { "audition" };
    TH_Slider ratioEdgeSlider, thresholdEdgeSlider;
    juce::ComboBox sidechainBox;
    std::unique_ptr<BrickWallChart> filterChart;

private:
    TH_Slider* slider (int index) const { return sliders[index]; }
    void setMode (int mode);
    void setShaper (juce::TextButton& button, int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorUI)
};
