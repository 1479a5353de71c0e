#include "effects/modulation/ChopmillUI.h"

#include "effects/modulation/GaterProcessor.h"
#include "effects/time/ChanceSequenceUI.h"
#include "ui/look/TH_Slider.h"

ChopmillUI::ChopmillUI (GaterProcessor& processorToShow)
    : processor (processorToShow),
      chanceView (std::make_unique<ChanceSequenceUI> (&processor.chance))
{
    addAndMakeVisible (*chanceView);

    for (int i = 0; i < processor.getParameterCount(); ++i)
        addAndMakeVisible (sliders.add (new TH_Slider (processor.getParameterById (i))));
}

ChopmillUI::~ChopmillUI()
{
    sliders.clear();
    chanceView.reset();
}

void ChopmillUI::resized()
{
    const int w = getWidth(), h = getHeight();
    chanceView->setBounds (0, 0, w, h / 2);

    const int b = chanceView->getBottom();
    const int a = h - b;

    if (sliders.size() >= GaterProcessor::numParameters)
    {
        sliders[GaterProcessor::attackIndex]->setBounds (0, b + 5, a, a);
        sliders[GaterProcessor::releaseIndex]->setBounds (a, b + 5, a, a);
    }
}

//==============================================================================
juce::Component* GaterProcessor::createUI()
{
    auto* ui = new ChopmillUI (*this);
    ui->setSize (ChopmillUI::defaultWidth, ChopmillUI::defaultHeight);
    ui->setTooltip ("Chopmill\nA simple Gater effect, used to stutter short portions of the audio");
    return ui;
}
