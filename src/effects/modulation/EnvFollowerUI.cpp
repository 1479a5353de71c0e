/*
 * Builds the follower's editor from whatever parameters the processor reports, splits its area
 * between graph and sliders, and defines the factory the processor uses to open it.
 */
#include "effects/modulation/EnvFollowerUI.h"

#include "effects/modulation/EnvFollowerProcessor.h"
#include "effects/modulation/EnvGraph.h"
#include "ui/look/TH_Slider.h"

// The graph gets no threshold parameter, so it draws down to -100 dB, shows no threshold mark and
// ignores the mouse.
EnvFollowerUI::EnvFollowerUI (EnvFollowerProcessor& processorToShow)
    : graph (std::make_unique<EnvGraph> (processorToShow, nullptr)),
      processor (processorToShow)
{
    for (int i = 0; i < processor.getParameterCount(); ++i)
        addAndMakeVisible (sliders.add (new TH_Slider (processor.getParameterById (i))));

    addAndMakeVisible (*graph);
}

EnvFollowerUI::~EnvFollowerUI()
{
    removeChildComponent (graph.get());
    graph.reset();
    sliders.clear();
}

void EnvFollowerUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph->setBounds (0, 0, w, h / 2);

    const int count = sliders.size();

    if (count == 0)
        return;

    // Whole pixels only: 400 wide with 3 sliders gives 133 each and leaves one pixel free at the
    // right. The early return above keeps the division from meeting a count of 0.
    const int sw = w / count;

    for (int i = 0; i < count; ++i)
    {
        sliders[i]->setBounds (i * sw, h / 2, sw, h / 2);
        sliders[i]->setVisible (true);
    }
}

//==============================================================================
juce::Component* EnvFollowerProcessor::createUI()
{
    return new EnvFollowerUI (*this);
}
