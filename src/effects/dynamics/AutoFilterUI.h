// The auto filter's editor: the response chart with "Res" beside and "Freq"
// under it, the LFO's graph with its four controls, and "Mix". Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <memory>

class AutoFilterProcessor;
class BrickWallChart;
class TH_Slider;
class WaveGeneratorGraph;

class AutoFilterUI : public ColorShiftingComponent,
                     public juce::ChangeListener
{
public:
    static constexpr int editorWidth = 500, editorHeight = 312;

    explicit AutoFilterUI (AutoFilterProcessor* processorToShow);
    ~AutoFilterUI() override;

    // Slider names from the parameters' shown names, and the wave shape shown.
    void refresh();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;
    void paint (juce::Graphics&) override {}

    BrickWallChart& getChart() noexcept { return *chart; }
    WaveGeneratorGraph& getWaveGraph() noexcept { return *waveGraph; }
    TH_Slider* getSlider (int index) const noexcept { return sliders[index]; }

    // Chart above the LFO view instead of beside it, for narrow hosts. Set it
    // before the editor is sized, or call resized() after.
    bool stackedLayout = false;

private:
    void layOutStacked();

    AutoFilterProcessor* const processor;
    std::unique_ptr<BrickWallChart> chart;
    std::unique_ptr<WaveGeneratorGraph> waveGraph;
    juce::OwnedArray<TH_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterUI)
};
