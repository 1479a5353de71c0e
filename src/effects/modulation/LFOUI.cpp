/*
 * Builds the editor of a WaveGenProcessor: the processor makes the graph with its pad parameters
 * already attached, the constructor adds one slider per parameter, and resized stacks the two
 * halves. The processor's view hooks follow; the one for an editor and the one for a plain
 * component both return a new LFOUI.
 */
#include "effects/modulation/LFOUI.h"

#include "effects/modulation/WaveGenProcessor.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "ui/look/TH_Slider.h"

LFOUI::LFOUI (WaveGenProcessor& processorToShow)
    : juce::AudioProcessorEditor (processorToShow),
      processor (processorToShow)
{
    graph.reset (processor.createWaveGraph());

    for (int i = 0; i < processor.getParameterCount(); ++i)
    {
        auto* slider = sliders.add (new TH_Slider (processor.getParameterById (i)));
        addAndMakeVisible (slider);
    }

    addAndMakeVisible (*graph);
    graph->waveCombo.setSelectedIndex (processor.generator.getWaveType());
    graph->waveCombo.setVisible (true);
    graph->autoHideCombo = true;

    setRepaintsOnMouseActivity (true);
    // Comes last because it calls resized, which uses the graph and the sliders.
    setSize (defaultWidth, defaultHeight);
}

LFOUI::~LFOUI()
{
    sliders.clear();
    graph.reset();
}

void LFOUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph->setBounds (0, 5, w, h / 2);

    const int n = sliders.size();

    // Multiplying before dividing keeps rounding from adding up: 7 sliders in 300 pixels start at
    // 0, 42, 85 and so on to 257, each 42 wide.
    for (int i = 0; i < n; ++i)
        sliders[i]->setBounds (i * w / n, h / 2, w / n, h / 2);
}

//==============================================================================
// The processor's view hooks live here, so its header names no view.
juce::AudioProcessorEditor* WaveGenProcessor::createEditor()
{
    return new LFOUI (*this);
}

juce::Component* WaveGenProcessor::createUI()
{
    return new LFOUI (*this);
}

WaveGeneratorGraph* WaveGenProcessor::createWaveGraph()
{
    auto* graph = new WaveGeneratorGraph (&generator);

    if (getParameterCount() > freqIndex)
        graph->xParam = getParameterById (freqIndex);

    if (getParameterCount() > ampIndex)
        graph->yParam = getParameterById (ampIndex);

    return graph;
}
