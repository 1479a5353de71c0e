/*
 * Builds and lays out the wobble modulator's editor, and supplies the processor's createUI. The
 * constructor makes graphs over the follower, its envelope generator, the filter and the filter's
 * oscillator, then one slider per processor parameter, so a position in sliders is also a
 * ParameterIndex. Its closing setBounds leads to resized, which works from left to right and
 * derives most rectangles from ones already placed. The views point into the processor, which must
 * therefore outlive the editor.
 */
#include "effects/modulation/WobblecrankUI.h"

#include "effects/dynamics/BrickWallChart.h"
#include "effects/modulation/EnvGraph.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "effects/modulation/WobblecrankProcessor.h"
#include "ui/look/TH_Button.h"
#include "ui/look/TH_Slider.h"
#include "ui/sampler/ADSR_ControlUI.h"

using W = WobblecrankProcessor;

WobblecrankUI::WobblecrankUI (WobblecrankProcessor& processorToShow)
    : processor (processorToShow)
{
    envGraph = std::make_unique<EnvGraph> (processor.follower, processor.getParameterById (W::thresholdIndex));
    modeButton = std::make_unique<TH_Button> (processor.getParameterById (W::modeIndex));

    filterChart = std::make_unique<BrickWallChart> (&processor.filter);
    addAndMakeVisible (*filterChart);
    filterChart->showFilterTypeSelector();

    addAndMakeVisible (*envGraph);
    addAndMakeVisible (*modeButton);
    modeButton->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff008000));
    modeButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0000ff));
    modeButton->setTooltip ("Mode\nCause the envelope to track constantly, or trigger full ADSR on crossing threshold");

    adsrGraph = std::make_unique<ADSR_GenGraph> (&processor.follower.generator);
    addAndMakeVisible (*adsrGraph);

    // createWaveGraph hands back a raw pointer, which lfoGraph owns from here on.
    lfoGraph.reset (processor.filter.lfo.createWaveGraph());
    addAndMakeVisible (*lfoGraph);
    lfoGraph->waveCombo.setSelectedIndex (processor.filter.lfo.generator.getWaveType());
    lfoGraph->waveCombo.setVisible (true);
    lfoGraph->autoHideCombo = true;

    // Slider order is parameter order: skipping one would shift the index arithmetic below and in
    // resized. "Mode" gets a slider too, which resized hides.
    for (int i = 0; i < processor.getParameterCount(); ++i)
        addAndMakeVisible (sliders.add (new TH_Slider (processor.getParameterById (i))));

    for (int i = W::mixModIndex; i <= W::lfoAmpModIndex; ++i)
        sliders[i]->forceKnob = true;

    const char* stageNames[] = { "A", "D", "S", "R" };

    // Relies on attack, decay, sustain and release being consecutive in ParameterIndex:
    // attackIndex is 3, so "S" with i = 2 lands on 5, sustainIndex.
    for (int i = 0; i < 4; ++i)
    {
        sliders[W::attackIndex + i]->setSliderName (stageNames[i]);
        sliders[W::attackIndex + i]->showNameLabel();
    }

    filterChart->freqParam = processor.getParameterById (W::baseIndex);
    filterChart->resParam = processor.getParameterById (W::resIndex);

    // The processor names the mode and sets the envelope from the stored value.
    auto* mode = processor.getParameterById (W::modeIndex);
    mode->sendValueChangedMessageToListeners (mode->getPlainValue());

    // Comes last because the size change calls resized, which needs the graphs and the sliders.
    setBounds (getX(), getY(), defaultWidth, defaultHeight);
}

// Defined here because the header only forward-declares the view types, and unique_ptr needs them
// complete to delete them.
WobblecrankUI::~WobblecrankUI()
{
    modeButton.reset();
    filterChart.reset();
    adsrGraph.reset();
    lfoGraph.reset();
    envGraph.reset();
    sliders.clear();
}

void WobblecrankUI::resized()
{
    const int w = getWidth(), h = getHeight();

    // A full slider array also proves that the graphs exist, as the constructor fills it after
    // making them.
    if (sliders.size() < W::numParameters)
        return;

    envGraph->setBounds (15, 0, w / 3, 2 * h / 3);
    sliders[W::thresholdIndex]->setBounds (0, envGraph->getY(), 15, envGraph->getHeight());

    // At 400 x 250 the level graph ends at x = 148, so the knobs start at 152, each 66 wide and 50
    // high.
    const int x1 = envGraph->getRight() + 4, c = w / 6, d = h / 5;

    for (int k = 0; k < 5; ++k)
        sliders[W::mixModIndex + k]->setBounds (x1, k * d, c, d);

    // At the default size this is 163 wide and reaches 11 pixels into the knob column, so toFront
    // raises it over the knobs without taking focus.
    modeButton->setBounds (0, envGraph->getBottom() + 4, envGraph->getRight() + 15, 15);
    modeButton->setWantsKeyboardFocus (false);
    modeButton->toFront (false);

    adsrGraph->setBounds (0, modeButton->getBottom(), envGraph->getRight(), h - 15 - modeButton->getBottom());
    const int quarter = adsrGraph->getWidth() / 4;

    for (int i = 0; i < 4; ++i)
        sliders[W::attackIndex + i]->setBounds (adsrGraph->getX() + i * quarter, adsrGraph->getBottom(), quarter, 15);

    const int x2 = sliders[W::freqModIndex]->getRight() + 4;
    sliders[W::resIndex]->setBounds (x2, 0, 15, 2 * h / 3 - 15);
    const int chartX = sliders[W::resIndex]->getRight();
    filterChart->setBounds (chartX, 0, w - chartX - 15 - 4, 2 * h / 3 - 15);
    sliders[W::baseIndex]->setBounds (filterChart->getX(), filterChart->getBottom(), filterChart->getWidth(), 15);

    // By default the wave graph spans y = 170 to 220; the 30 pixels kept below it hold the rate
    // strip and the skew and phase pair.
    const int waveY = sliders[W::baseIndex]->getBottom() + 4;
    lfoGraph->setBounds (filterChart->getX(), waveY, filterChart->getWidth(), h - waveY - 30);
    sliders[W::lfoFreqIndex]->setBounds (lfoGraph->getX(), lfoGraph->getBottom(), lfoGraph->getWidth(), 15);
    sliders[W::lfoAmpIndex]->setBounds (lfoGraph->getX() - 15, lfoGraph->getY(), 15, lfoGraph->getHeight());
    const int half = lfoGraph->getWidth() / 2;
    sliders[W::lfoSkewIndex]->setBounds (lfoGraph->getX(), lfoGraph->getBottom() + 15, half, 15);
    sliders[W::lfoPhaseIndex]->setBounds (lfoGraph->getX() + half, lfoGraph->getBottom() + 15, half, 15);

    sliders[W::mixIndex]->setBounds (w - 15, 0, 15, h);

    // The mode shows on its button; the slopes have no room here. A slider
    // keeps at least 10 x 10, which would sit over the threshold strip: hidden.
    for (int i : { (int) W::modeIndex, (int) W::attackSlopeIndex, (int) W::releaseSlopeIndex })
    {
        sliders[i]->setBounds ({});
        sliders[i]->setVisible (false);
    }
}

//==============================================================================
juce::Component* WobblecrankProcessor::createUI()
{
    return new WobblecrankUI (*this);
}
