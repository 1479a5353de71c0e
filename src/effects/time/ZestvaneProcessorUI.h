// Zestvane's editor, 670 x 280: the equaliser's own editor over most of it,
// and along the right edge the "Limit" and "Filter" switches over the "Q" and
// "Mix" knobs. The compressor's curve view is made but never placed, as are
// the sliders of the other parameters. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Button.h"
#include "ui/look/TH_Slider.h"

#include <memory>

class DynamicsCurveGraph;
class ZestvaneProcessor;

class ZestvaneProcessorUI : public ColorShiftingComponent,
                            public juce::Value::Listener
{
public:
    explicit ZestvaneProcessorUI (ZestvaneProcessor* processorToShow);
    ~ZestvaneProcessorUI() override;

    void resized() override;
    void valueChanged (juce::Value&) override {}

    // One per parameter of the processor's list, in list order.
    juce::OwnedArray<TH_Slider> sliders;
    std::unique_ptr<TH_Button> limitButton, filterButton;
    std::unique_ptr<DynamicsCurveGraph> curveGraph;
    std::unique_ptr<juce::Component> equaliserEditor;

private:
    ZestvaneProcessor* processor = nullptr; // not owned

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZestvaneProcessorUI)
};
