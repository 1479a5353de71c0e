/*
 * Fits the shared swept-delay editor to the flanger by handing it the LFO's generator and both
 * scope FIFOs, then binding the graph to two parameters.
 */
#include "effects/modulation/FlangerUI.h"

#include "effects/modulation/FlangerProcessor.h"

// The two enumerations are separate, so a reordering in either one stops the build here instead of
// tying a control to the wrong parameter. Warp takes the layout's shape slot.
static_assert (FlangerProcessor::mixIndex == SweptDelayUI::mixIndex && FlangerProcessor::depthIndex == SweptDelayUI::depthIndex
                   && FlangerProcessor::feedbackIndex == SweptDelayUI::feedbackIndex && FlangerProcessor::freqIndex == SweptDelayUI::freqIndex
                   && FlangerProcessor::warpIndex == SweptDelayUI::shapeIndex && FlangerProcessor::spreadIndex == SweptDelayUI::spreadIndex,
               "the shared layout places the flanger's parameters by their order");

juce::Component* FlangerProcessor::createUI()
{
    return new FlangerUI (*this);
}

FlangerUI::FlangerUI (FlangerProcessor& processorToEdit)
    : SweptDelayUI (processorToEdit, &processorToEdit.lfo.generator, &processorToEdit.displayFifos[0], &processorToEdit.displayFifos[1]),
      processor (processorToEdit)
{
    graph.xParam = processor.getParameterById (FlangerProcessor::freqIndex);
    graph.yParam = processor.getParameterById (FlangerProcessor::depthIndex);

    setTooltip (FlangerProcessor::tooltip);
    // Comes last because setSize calls resized at once.
    setSize (400, 250);
}

FlangerUI::~FlangerUI() = default;
