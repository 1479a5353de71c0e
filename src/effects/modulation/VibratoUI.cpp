#include "effects/modulation/VibratoUI.h"

#include "effects/modulation/VibratoProcessor.h"

juce::Component* VibratoProcessor::createUI()
{
    return new VibratoUI (*this);
}

VibratoUI::VibratoUI (VibratoProcessor& processorToEdit)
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

    // The LFO's own rate and amount, which "Freq" shares and "Depth" does not.
    graph.xParam = processor.lfo.getParameterById (WaveGenProcessor::freqIndex);
    graph.yParam = processor.lfo.getParameterById (WaveGenProcessor::ampIndex);
    addAndMakeVisible (graph);

    goniometer.setPadParams (processor.getParameterById (VibratoProcessor::feedbackIndex),
                             processor.getParameterById (VibratoProcessor::spreadIndex));
    addAndMakeVisible (goniometer);

    setSize (250, 150);
}

VibratoUI::~VibratoUI() = default;

void VibratoUI::resized()
{
    const int w = getWidth(), h = getHeight();
    auto slider = [this] (int index) { return sliders[index]; };

    slider (VibratoProcessor::skewIndex)->setBounds (20, 0, w / 2 - 25, 20);
    slider (VibratoProcessor::mixIndex)->setBounds (w / 2 + 25, 0, w / 2 - 25, 20);
    slider (VibratoProcessor::depthIndex)->setBounds (0, 25, 20, h - 45);

    const int x = slider (VibratoProcessor::depthIndex)->getRight();
    graph.setBounds (x, 25, w / 2 - x - 5, h - 45);
    slider (VibratoProcessor::freqIndex)->setBounds (graph.getX(), graph.getBottom(), graph.getWidth(), 20);

    slider (VibratoProcessor::spreadIndex)->setBounds (graph.getRight() + 10, 25, 20, h - 45);

    const int x2 = slider (VibratoProcessor::spreadIndex)->getRight();
    goniometer.setBounds (x2, 25, w - x2, h - 45);
    slider (VibratoProcessor::feedbackIndex)->setBounds (x2, goniometer.getBottom(), goniometer.getWidth(), 20);
}
