// The bit crusher's editor: "Bits" and "Rate Redux" knobs, the phase scope
// with "Spread" and "Noise" along it, the noise filter's chart and LFO graph,
// the "noise" button that switches "Noise Mode", and "Mix". Message thread.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <memory>

class BitCrusherProcessor;
class BrickWallChart;
class Goniometer;
class TH_Slider;
class WaveGeneratorGraph;

class BitCrusherUI : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Button::Listener
{
public:
    static constexpr int editorWidth = 450, editorHeight = 250;

    explicit BitCrusherUI (BitCrusherProcessor& processorToShow);
    ~BitCrusherUI() override;

    // The LFO graph's wave selector and the "noise" button follow the effect.
    void refresh();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    TH_Slider* getSlider (int index) const noexcept { return sliders[index]; }
    Goniometer& getGoniometer() noexcept { return *goniometer; }
    BrickWallChart& getChart() noexcept { return *chart; }
    WaveGeneratorGraph& getWaveGraph() noexcept { return *waveGraph; }
    juce::DrawableButton& getNoiseButton() noexcept { return noiseButton; }

private:
    BitCrusherProcessor& processor;
    juce::OwnedArray<TH_Slider> sliders;
    std::unique_ptr<Goniometer> goniometer;
    std::unique_ptr<BrickWallChart> chart;
    std::unique_ptr<WaveGeneratorGraph> waveGraph;
    juce::DrawableButton noiseButton { "noise", juce::DrawableButton::ImageFitted };
    juce::DrawablePath noiseOffImage, noiseOnImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherUI)
};
