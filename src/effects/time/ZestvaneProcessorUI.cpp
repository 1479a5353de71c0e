#include "effects/time/ZestvaneProcessorUI.h"

#include "effects/dynamics/DynamicsCurveGraph.h"
#include "effects/time/ZestvaneProcessor.h"

namespace
{
constexpr int zestvaneColumnWidth = 58; // the switches' and knobs' column, with its gaps
constexpr int zestvaneGap = 4;
constexpr int zestvaneButtonWidth = 50, zestvaneButtonHeight = 22;
} // namespace

juce::Component* ZestvaneProcessor::createUI()
{
    return new ZestvaneProcessorUI (this);
}

ZestvaneProcessorUI::ZestvaneProcessorUI (ZestvaneProcessor* processorToShow)
    : processor (processorToShow)
{
    limitButton = std::make_unique<TH_Button> (&processor->param (ZestvaneProcessor::limitIndex));
    filterButton = std::make_unique<TH_Button> (&processor->param (ZestvaneProcessor::filterIndex));

    for (int i = 0; i < processor->getParameterCount(); ++i)
    {
        auto* slider = sliders.add (new TH_Slider (processor->getParameterById (i)));
        slider->forceKnob = true; // a knob even in its tall bounds
        addAndMakeVisible (slider);
    }

    // Only "Q" and "Mix" are placed: the slot, the switches and the
    // equaliser's editor show the rest. A button-style slider never shrinks
    // below 10 px, so the others are hidden rather than left at zero size.
    for (int i = 0; i < sliders.size(); ++i)
        if (i != ZestvaneProcessor::qIndex && i != ZestvaneProcessor::mixIndex)
            sliders[i]->setVisible (false);

    curveGraph = std::make_unique<DynamicsCurveGraph> (&processor->compressor);
    addAndMakeVisible (*curveGraph);
    equaliserEditor.reset (processor->equaliser.createUI());

    if (equaliserEditor != nullptr)
        addAndMakeVisible (*equaliserEditor);

    addAndMakeVisible (*limitButton);
    addAndMakeVisible (*filterButton);

    setSize (670, 280);
}

ZestvaneProcessorUI::~ZestvaneProcessorUI()
{
    limitButton.reset();
    filterButton.reset();
    equaliserEditor.reset();
    curveGraph.reset();
    sliders.clear();
}

void ZestvaneProcessorUI::resized()
{
    const int w = getWidth(), h = getHeight();

    if (equaliserEditor != nullptr)
        equaliserEditor->setBounds (0, zestvaneGap, w - zestvaneColumnWidth, h - zestvaneGap);

    const int a = w - zestvaneColumnWidth + zestvaneGap; // the editor's right edge + 4
    limitButton->setBounds (a, zestvaneGap, zestvaneButtonWidth, zestvaneButtonHeight);
    filterButton->setBounds (a, limitButton->getBottom(), zestvaneButtonWidth, zestvaneButtonHeight);

    const int y = filterButton->getBottom() + zestvaneGap;
    const int g = (int) ((h - y - 8) * 0.5);
    sliders[ZestvaneProcessor::qIndex]->setBounds (a, y, w - a - zestvaneGap, g);
    sliders[ZestvaneProcessor::mixIndex]->setBounds (a, y + g + zestvaneGap, w - a - zestvaneGap, g);
}
