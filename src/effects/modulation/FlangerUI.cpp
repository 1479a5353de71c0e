#include "effects/modulation/FlangerUI.h"

#include "effects/modulation/FlangerProcessor.h"

juce::Component* FlangerProcessor::createUI()
{
    return new FlangerUI (*this);
}

FlangerUI::FlangerUI (FlangerProcessor& processorToEdit)
    : processor (processorToEdit),
      graph (&processorToEdit.lfo.generator),
      goniometer (&processorToEdit.displayFifos[0], &processorToEdit.displayFifos[1])
{
    hueShift = 0.01f;
    saturationFactor = 1.01f;
    brightnessFactor = 0.95f;
    baseHueShift = 0.02f;

    for (int i = 0; i < processor.getParameterCount(); ++i)
    {
        auto* slider = sliders.add (new TH_Slider (processor.getParameterById (i)));
        addAndMakeVisible (slider);
        slider->showNameLabel();
    }

    graph.xParam = processor.getParameterById (FlangerProcessor::freqIndex);
    graph.yParam = processor.getParameterById (FlangerProcessor::depthIndex);
    addAndMakeVisible (graph);

    goniometer.setPadParams (processor.getParameterById (FlangerProcessor::feedbackIndex),
                             processor.getParameterById (FlangerProcessor::spreadIndex));
    addAndMakeVisible (goniometer);

    setTooltip (FlangerProcessor::tooltip);
    setSize (400, 250);
}

FlangerUI::~FlangerUI() = default;

void FlangerUI::resized()
{
    const int w = getWidth(), h = getHeight();
    auto slider = [this] (int index) { return sliders[index]; };

    slider (FlangerProcessor::warpIndex)->setBounds (20, 0, w / 2 - 25, 20);
    slider (FlangerProcessor::mixIndex)->setBounds (w / 2 + 25, 0, w / 2 - 25, 20);
    slider (FlangerProcessor::depthIndex)->setBounds (0, 25, 20, h - 45);

    const int x = slider (FlangerProcessor::depthIndex)->getRight();
    graph.setBounds (x, 25, w / 2 - x - 5, h - 45);
    slider (FlangerProcessor::freqIndex)->setBounds (graph.getX(), graph.getBottom(), graph.getWidth(), 20);

    slider (FlangerProcessor::spreadIndex)->setBounds (graph.getRight() + 10, 25, 20, h - 45);

    const int x2 = slider (FlangerProcessor::spreadIndex)->getRight();
    goniometer.setBounds (x2, 25, w - x2, h - 45);
    slider (FlangerProcessor::feedbackIndex)->setBounds (x2, goniometer.getBottom(), goniometer.getWidth(), 20);
}
