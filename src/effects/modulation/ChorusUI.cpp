#include "effects/modulation/ChorusUI.h"

#include "effects/modulation/ChorusProcessor.h"

juce::Component* ChorusProcessor::createUI()
{
    return new ChorusUI (*this);
}

ChorusUI::ChorusUI (ChorusProcessor& processorToEdit)
    : processor (processorToEdit),
      graph (&processorToEdit.getLfo().generator)
{
    hueShift = 0.01f;
    saturationFactor = 1.01f;
    brightnessFactor = 0.95f;
    baseHueShift = 0.02f;

    for (int i = 0; i < processor.getParameterCount(); ++i)
        addAndMakeVisible (sliders.add (new TH_Slider (processor.getParameterById (i))));

    // The LFO's own "Freq" and "Amp": the values "Freq" and "Depth" share.
    graph.xParam = processor.getLfo().getParameterById (WaveGenProcessor::freqIndex);
    graph.yParam = processor.getLfo().getParameterById (WaveGenProcessor::ampIndex);
    addAndMakeVisible (graph);

    setSize (250, 150);
}

ChorusUI::~ChorusUI() = default;

void ChorusUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph.setBounds (0, 0, w, h / 2);

    const float q = (float) (w / 4);
    const int y = (int) ((float) h / 2.0f - 4.0f);

    for (int i = 0; i < 4; ++i)
        sliders[i]->setBounds ((int) (q * (float) i), y, (int) q, y);

    // "Stereo" has no place here. A slider keeps at least 10 x 10, so it is
    // hidden rather than left over the graph's corner.
    sliders[ChorusProcessor::stereoIndex]->setVisible (false);

    for (auto* slider : sliders)
        slider->showNameLabel();
}

void ChorusUI::paint (juce::Graphics& g)
{
    const float delay = processor.previousDelay.load (std::memory_order_relaxed);

    if (delay < 0.0f)
        return;

    const int w = getWidth();
    const float R = (float) juce::jmax (1, processor.getDelayRingLength());
    const float lfo = (float) processor.previousLfo[0].load (std::memory_order_relaxed);
    constexpr int markerHeight = 40;

    g.setColour (juce::Colour (0xffffffff));
    g.fillRect (w / 2, 0, 1, markerHeight);
    g.setColour (juce::Colour (0xff9acd32));
    g.fillRect ((int) ((float) (w / 2) + (float) w / R * lfo * 20.0f), 0, 1, markerHeight);
    g.setColour (juce::Colour (0xffff0000));
    g.fillRect ((int) ((float) (w / 2) + (float) w / R * delay * 20.0f), 0, 1, markerHeight);
}
