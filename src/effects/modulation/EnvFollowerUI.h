// The envelope follower's own editor: its graph over the top half, one slider
// per parameter side by side below. It sets no size of its own. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class EnvFollowerProcessor;
class EnvGraph;
class TH_Slider;

class EnvFollowerUI : public ColorShiftingComponent
{
public:
    explicit EnvFollowerUI (EnvFollowerProcessor& processorToShow);
    ~EnvFollowerUI() override;

    void resized() override;

    EnvGraph& getGraph() noexcept { return *graph; }
    int getNumSliders() const noexcept { return sliders.size(); }
    TH_Slider* getSlider (int index) const noexcept { return sliders[index]; }

private:
    std::unique_ptr<EnvGraph> graph;
    EnvFollowerProcessor& processor;
    juce::OwnedArray<TH_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerUI)
};
