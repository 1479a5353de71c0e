/*
 * Creates the reverb's editor and lays it out. Sliders are made in parameter order so that the
 * layout can pick them by parameter index, and the filter supplies its own view, which this editor
 * then owns. The constructor sets the size last, as that runs the layout on the finished children.
 */
#include "effects/time/Reverb_Editor.h"

#include "effects/dynamics/AutoFilterUI.h"
#include "effects/time/ReverbProcessor.h"
#include "ui/look/TH_Slider.h"

juce::Component* ReverbProcessor::createUI()
{
    auto* ui = new Reverb_Editor (*this);
    ui->setSize (Reverb_Editor::editorWidth, Reverb_Editor::editorHeight);
    return ui;
}

Reverb_Editor::Reverb_Editor (ReverbProcessor& processorToShow)
    : processor (processorToShow)
{
    hueShift = 0.01f;
    saturationFactor = 1.01f;
    brightnessFactor = 0.95f;
    baseHueShift = 0.02f;

    // "Freeze" is the last parameter, so stopping before its index leaves out that one alone.
    for (int i = 0; i < ReverbProcessor::freezeIndex; ++i)
    {
        auto* p = processor.getParameterById (i);
        auto* slider = sliders.add (new TH_Slider (p));
        addAndMakeVisible (slider);

        if (const auto name = p->getName (10); name.isNotEmpty())
        {
            slider->setSliderName (name);
            slider->showNameLabel();
        }
    }

    filterEditor.reset (dynamic_cast<AutoFilterUI*> (processor.filter.createUI()));
    jassert (filterEditor != nullptr);
    filterEditor->stackedLayout = true;
    addAndMakeVisible (*filterEditor);

    freezeButton.setClickingTogglesState (true);
    // Unlike addAndMakeVisible, this adds the button without showing it.
    addChildComponent (freezeButton);

    setSize (editorWidth, editorHeight);
}

// The header only forward-declares the view types, so deleting them has to happen here.
Reverb_Editor::~Reverb_Editor()
{
    filterEditor.reset();
    sliders.clear();
}

void Reverb_Editor::resized()
{
    const int w = getWidth(), h = getHeight();
    const int b = h / 2;

    sliders[ReverbProcessor::sizeIndex]->setBounds (0, 0, b, b);
    sliders[ReverbProcessor::widthIndex]->setBounds (0, b, b, b);
    sliders[ReverbProcessor::dampingIndex]->setBounds (b, 0, b, b);
    sliders[ReverbProcessor::preDelayIndex]->setBounds (b, b, b, b);

    const int fx = sliders[ReverbProcessor::dampingIndex]->getRight() + 4;
    // The 28 px are "Mix" at 20 with 4 on each side. At 400 x 200 the knobs fill 200 px, the
    // filter runs from 204 to 372 and "Mix" from 376 to 396.
    filterEditor->setBounds (fx, 0, w - fx - 28, h);

    const int mx = filterEditor->getRight() + 4;
    sliders[ReverbProcessor::mixIndex]->setBounds (mx, 0, 20, h);

    freezeButton.setBounds (mx, 20, w / 2, 20);
    freezeButton.setVisible (false);
}
