// The wobble modulator's editor, 400 x 250: the follower's level graph with
// its threshold strip, the mode switch, the envelope curve with A, D, S and
// R, the five amounts as a column of knobs, the filter's chart with "Base"
// and "Res", the filter oscillator's wave graph with its four controls, and
// "Mix" along the right edge. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ADSR_GenGraph;
class BrickWallChart;
class EnvGraph;
class TH_Button;
class TH_Slider;
class WaveGeneratorGraph;
class WobblecrankProcessor;

class WobblecrankUI : public ColorShiftingComponent
{
public:
    static constexpr int defaultWidth = 400, defaultHeight = 250;

    explicit WobblecrankUI (WobblecrankProcessor& processorToShow);
    ~WobblecrankUI() override;

    void resized() override;

    EnvGraph& getEnvGraph() noexcept { return *envGraph; }
    TH_Button& getModeButton() noexcept { return *modeButton; }
    ADSR_GenGraph& getAdsrGraph() noexcept { return *adsrGraph; }
    BrickWallChart& getFilterChart() noexcept { return *filterChart; }
    WaveGeneratorGraph& getLfoGraph() noexcept { return *lfoGraph; }
    TH_Slider* getSlider (int index) const noexcept { return sliders[index]; }

private:
    WobblecrankProcessor& processor;
    juce::OwnedArray<TH_Slider> sliders;
    std::unique_ptr<EnvGraph> envGraph;
    std::unique_ptr<TH_Button> modeButton;
    std::unique_ptr<ADSR_GenGraph> adsrGraph;
    std::unique_ptr<BrickWallChart> filterChart;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WobblecrankUI)
};
