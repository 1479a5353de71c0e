// The tremolo's editor: "Skew" and "Mix" along the top, "Depth" up the left,
// the oscillator's graph (pad on "Freq" across, "Depth" up) with "Freq" below
// it. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TH_Slider;
class TremoloProcessor;
class WaveGeneratorGraph;

class TremoloUI : public ColorShiftingComponent,
                  public juce::SettableTooltipClient
{
public:
    static constexpr int defaultWidth = 250, defaultHeight = 150;

    explicit TremoloUI (TremoloProcessor& processorToShow);
    ~TremoloUI() override;

    void resized() override;

    WaveGeneratorGraph& getGraph() noexcept { return *graph; }
    TH_Slider* getSlider (int index) const noexcept { return sliders[index]; }

private:
    TremoloProcessor& processor;
    juce::OwnedArray<TH_Slider> sliders;
    std::unique_ptr<WaveGeneratorGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloUI)
};
