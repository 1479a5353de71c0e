// The chance gate's editor: the step view over the top half, "Attack" and
// "Release" as two squares side by side below it. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ChanceSequenceUI;
class GaterProcessor;
class TH_Slider;

class ChopmillUI : public ColorShiftingComponent,
                   public juce::SettableTooltipClient
{
public:
    static constexpr int defaultWidth = 250, defaultHeight = 200;

    explicit ChopmillUI (GaterProcessor& processorToShow);
    ~ChopmillUI() override;

    void resized() override;

    ChanceSequenceUI& getChanceView() noexcept { return *chanceView; }
    TH_Slider* getSlider (int index) const noexcept { return sliders[index]; }

private:
    GaterProcessor& processor;
    std::unique_ptr<ChanceSequenceUI> chanceView;
    juce::OwnedArray<TH_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChopmillUI)
};
