/*
 * Lays out the impulse tester's editor and its timed response panel. The constructor creates every
 * child before it sets the size, since resized places them.
 */
#include "effects/dynamics/FIRImpulseFilterUI.h"

#include "effects/dynamics/ConvolutionProcessor.h"
#include "ui/look/Painters.h"
#include "ui/look/StyleSheet.h"

juce::Component* ConvolutionProcessor::createUI()
{
    return new FIRImpulseFilterUI (this);
}

IR_Histogram::IR_Histogram (ConvolutionProcessor* processorToShow)
    : processor (processorToShow)
{
    setOpaque (true);
    startTimer (repaintMs);
}

IR_Histogram::~IR_Histogram()
{
    stopTimer();
}

void IR_Histogram::paint (juce::Graphics& g)
{
    ++numPaints;
    // Opaque: the frame alone would leave whatever was behind showing through.
    g.fillAll (findColour (StyleSheet::backgroundColorId));
    drawShadedBackground (g, *this);
}

FIRImpulseFilterUI::FIRImpulseFilterUI (ConvolutionProcessor* processorToShow)
    : processor (processorToShow),
      histogram (processorToShow)
{
    // Added first, so it lies behind the slider, which overlaps its left end.
    addAndMakeVisible (histogram);

    // Sliders follow parameter order, and resized relies on "Mix" being the first. The processor
    // must not be null.
    for (int i = 0; i < processor->getParameterCount(); ++i)
        addAndMakeVisible (sliders.add (new TH_Slider (processor->getParameterById (i))));

    // Under another default look the button simply gets no icon.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        loadButton.setImages (&sheet->folderIcon);

    loadButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff000000));
    loadButton.setWantsKeyboardFocus (false);
    loadButton.addListener (this);
    addAndMakeVisible (loadButton);

    setSize (300, 120);
}

FIRImpulseFilterUI::~FIRImpulseFilterUI()
{
    loadButton.removeListener (this);
}

void FIRImpulseFilterUI::resized()
{
    loadButton.setBounds (getWidth() - 42, 2, 40, 40);

    if (auto* mix = sliders[0])
        mix->setBounds (10, 10, 20, 100);

    // Measured from the bottom edge: at a height of 120 the panel covers 48 to 118.
    histogram.setBounds (10, getHeight() - 72, getWidth() - 20, 70);
}
