/*
 * Builds the gain editor with one slider per parameter and centres the first.
 */
#include "effects/dynamics/GainUI.h"

#include "effects/dynamics/GainProcessor.h"

juce::Component* GainProcessor::createUI()
{
    return new GainUI (this);
}

GainUI::GainUI (GainProcessor* processorToShow)
    : processor (processorToShow)
{
    for (int i = 0; i < processor->getParameterCount(); ++i)
    {
        auto* slider = sliders.add (new TH_Slider (processor->getParameterById (i)));
        slider->setVisible (true);
        addAndMakeVisible (slider);
    }

    // Comes last because it triggers resized, which needs the slider to exist.
    setSize (150, 150);
}

GainUI::~GainUI() = default;

void GainUI::resized()
{
    // An empty list gives null here, and nothing is placed.
    if (auto* knob = sliders[0])
    {
        knob->setVisible (true);
        knob->setBounds (getWidth() / 2 - 30, getHeight() / 2 - 30, 60, 60);
    }
}
