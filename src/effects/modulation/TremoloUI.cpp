/*
 * Shows the oscillator's graph among four sliders held in parameter order. The constructor makes
 * the children but sets no size; createUI does that afterwards, so the layout runs with everything
 * in place.
 */
#include "effects/modulation/TremoloUI.h"

#include "effects/modulation/TremoloProcessor.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "ui/look/TH_Slider.h"

TremoloUI::TremoloUI (TremoloProcessor& processorToShow)
    : processor (processorToShow)
{
    graph.reset (processor.lfo.createWaveGraph());
    addAndMakeVisible (*graph);

    for (int i = 0; i < processor.getParameterCount(); ++i)
    {
        auto* slider = sliders.add (new TH_Slider (processor.getParameterById (i)));
        slider->showNameLabel();
        addAndMakeVisible (slider);
    }
}

// The graph was made by the processor's oscillator but belongs to this editor, which deletes it
// here.
TremoloUI::~TremoloUI()
{
    sliders.clear();
    graph.reset();
}

// At 250 x 150 "Skew" spans 20 to 120 and "Mix" 150 to 250; the graph spans 20 to 245 across and
// 25 to 130 down, leaving the last 20 rows for "Freq".
void TremoloUI::resized()
{
    const int w = getWidth(), h = getHeight();

    if (sliders.size() < TremoloProcessor::numParameters)
        return;

    sliders[TremoloProcessor::skewIndex]->setBounds (20, 0, w / 2 - 25, 20);
    sliders[TremoloProcessor::mixIndex]->setBounds (w / 2 + 25, 0, w / 2 - 25, 20);
    sliders[TremoloProcessor::depthIndex]->setBounds (0, 25, 20, h - 45);

    const int x = sliders[TremoloProcessor::depthIndex]->getRight();
    graph->setBounds (x, 25, w - x - 5, h - 45);
    sliders[TremoloProcessor::freqIndex]->setBounds (x, graph->getBottom(), graph->getWidth(), 20);
}

//==============================================================================
juce::Component* TremoloProcessor::createUI()
{
    auto* ui = new TremoloUI (*this);
    ui->setSize (TremoloUI::defaultWidth, TremoloUI::defaultHeight);
    ui->setTooltip ("Tremolo\nA Tremolo creates a subtle audio doubling effect.  We use stereo spreading and feedback to heighten the effect.");
    return ui;
}
