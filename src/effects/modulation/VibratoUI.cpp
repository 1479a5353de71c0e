/*
 * Connects the vibrato to the shared swept-delay layout, which receives the LFO's generator and
 * both output FIFOs as pointers; the view also keeps a reference to the processor and so must not
 * outlive it.
 */
#include "effects/modulation/VibratoUI.h"

#include "effects/modulation/VibratoProcessor.h"

// Reordering either enum would tie a control to the wrong parameter without any other sign, so a
// mismatch stops the build here.
static_assert (VibratoProcessor::mixIndex == SweptDelayUI::mixIndex && VibratoProcessor::depthIndex == SweptDelayUI::depthIndex
                   && VibratoProcessor::feedbackIndex == SweptDelayUI::feedbackIndex && VibratoProcessor::freqIndex == SweptDelayUI::freqIndex
                   && VibratoProcessor::skewIndex == SweptDelayUI::shapeIndex && VibratoProcessor::spreadIndex == SweptDelayUI::spreadIndex,
               "the shared layout places the vibrato's parameters by their order");

juce::Component* VibratoProcessor::createUI()
{
    return new VibratoUI (*this);
}

VibratoUI::VibratoUI (VibratoProcessor& processorToEdit)
    : SweptDelayUI (processorToEdit, &processorToEdit.lfo.generator, &processorToEdit.displayFifos[0], &processorToEdit.displayFifos[1]),
      processor (processorToEdit)
{
    // The LFO's own rate and amount, which "Freq" shares and "Depth" does not.
    graph.xParam = processor.lfo.getParameterById (WaveGenProcessor::freqIndex);
    graph.yParam = processor.lfo.getParameterById (WaveGenProcessor::ampIndex);

    setSize (250, 150);
}

VibratoUI::~VibratoUI() = default;
