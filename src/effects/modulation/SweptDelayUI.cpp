/*
 * Builds and lays out an editor for an effect whose first six parameters follow ParameterIndex: a
 * labelled slider for each parameter, made in index order, around the graph and the goniometer.
 */
#include "effects/modulation/SweptDelayUI.h"

#include "core/InternalPlugin.h"

SweptDelayUI::SweptDelayUI (InternalPlugin& effect, WaveGenerator* lfo, SampleFifo* left, SampleFifo* right)
    : graph (lfo), goniometer (left, right)
{
    hueShift = 0.01f;
    saturationFactor = 1.01f;
    brightnessFactor = 0.95f;
    baseHueShift = 0.02f;

    for (int i = 0; i < effect.getParameterCount(); ++i)
    {
        auto* slider = sliders.add (new TH_Slider (effect.getParameterById (i)));
        addAndMakeVisible (slider);
        slider->showNameLabel();
    }

    addAndMakeVisible (graph);

    // The pad moves the same two parameters as the sliders beside and below it.
    goniometer.setPadParams (effect.getParameterById (feedbackIndex), effect.getParameterById (spreadIndex));
    addAndMakeVisible (goniometer);
}

SweptDelayUI::~SweptDelayUI() = default;

void SweptDelayUI::resized()
{
    const int w = getWidth(), h = getHeight();
    auto slider = [this] (int index) { return sliders[index]; };

    slider (shapeIndex)->setBounds (20, 0, w / 2 - 25, 20);
    slider (mixIndex)->setBounds (w / 2 + 25, 0, w / 2 - 25, 20);
    slider (depthIndex)->setBounds (0, 25, 20, h - 45);

    // Each x follows from the neighbour on its left. At a width of 400 the graph runs from 20 to
    // 195, "Spread" from 205 to 225 and the goniometer from there to 400.
    const int x = slider (depthIndex)->getRight();
    graph.setBounds (x, 25, w / 2 - x - 5, h - 45);
    slider (freqIndex)->setBounds (graph.getX(), graph.getBottom(), graph.getWidth(), 20);

    slider (spreadIndex)->setBounds (graph.getRight() + 10, 25, 20, h - 45);

    const int x2 = slider (spreadIndex)->getRight();
    goniometer.setBounds (x2, 25, w - x2, h - 45);
    slider (feedbackIndex)->setBounds (x2, goniometer.getBottom(), goniometer.getWidth(), 20);
}
