#include "effects/time/VocoderUI.h"

#include "effects/time/Vocoder.h"
#include "ui/look/TH_Slider.h"

juce::Component* Vocoder::createUI()
{
    auto* ui = new VocoderUI (this);
    ui->setSize (VocoderUI::editorWidth, VocoderUI::editorHeight);
    return ui;
}

VocoderUI::VocoderUI (Vocoder* effectToShow)
    : effect (effectToShow)
{
    hueShift = 0.01f;
    saturationFactor = 1.01f;
    brightnessFactor = 0.95f;
    baseHueShift = 0.02f;

    for (int i = 0; i < effect->getParameterCount(); ++i)
    {
        auto* slider = sliders.add (new TH_Slider (effect->getParameterById (i)));

        // A shown slider never shrinks below 10 x 10: the unplaced "Mix" is hidden instead.
        if (i == Vocoder::mixIndex)
            addChildComponent (slider);
        else
            addAndMakeVisible (slider);
    }

    effect->addChangeListener (this);
    resized();
    // The effect's createUI gives the size a rack row shows.
    setSize (2 * editorWidth, 2 * editorHeight);
}

VocoderUI::~VocoderUI()
{
    effect->removeChangeListener (this);
    sliders.clear();
}

void VocoderUI::resized()
{
    if (auto* shift = sliders[Vocoder::pitchShiftIndex])
        shift->setBounds (10, 10, 80, 80);
}

void VocoderUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
}
