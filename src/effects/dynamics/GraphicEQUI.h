// The graphic equaliser's editor: the 31 band gains as a row of bars over the
// spectrum of the equalised output. A press or a drag anywhere on it draws the
// curve: the band under the pointer takes the pointer's height, and a drag
// sets every band it crosses. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Slider.h"

#include <memory>

class GraphicEQProcessor;
class FFTGraphView;

class GraphicEQUI : public ColorShiftingComponent
{
public:
    // A band's bar: a TH_Slider that paints itself as a filled bar, taller and
    // brighter as its band is louder, its hue drifting across the editor.
    class EQSlider : public TH_Slider
    {
    public:
        using TH_Slider::TH_Slider;
        void paint (juce::Graphics&) override;
        // The editor draws the bands: a bar's own drag would set the pressed
        // bar to wherever a stroke across the editor ends.
        void mouseDrag (const juce::MouseEvent&) override {}
    };

    explicit GraphicEQUI (GraphicEQProcessor* processor);
    ~GraphicEQUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    // One per parameter of the processor's list: "Mix", "Q", then bands 0..30.
    juce::OwnedArray<EQSlider> sliders;
    std::unique_ptr<FFTGraphView> spectrumView;

private:
    void drawBands (const juce::MouseEvent&, bool pressed);
    int columnAt (float x) const noexcept;
    void setBand (int column, float y);

    GraphicEQProcessor* processor = nullptr; // not owned
    juce::Point<float> lastPoint; // x in the editor's coordinates, y as delivered

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQUI)
};
