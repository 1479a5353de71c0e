/*
 * Turns the processor's parameters, response chart and LFO graph into one editor. The constructor
 * creates the child views, subscribes to the processor and then sizes itself, which runs the first
 * layout. From then on each change message leads to refresh(), which reads the names and the wave
 * again from the processor rather than from the message. Both layouts find sliders by parameter
 * index, so slider order must match parameter order. The processor is held by raw pointer and must
 * outlive the editor.
 */
#include "effects/dynamics/AutoFilterUI.h"

#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/dynamics/BrickWallChart.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "ui/look/TH_Slider.h"

namespace
{
constexpr int autoFilterStrip = 15; // the slider strips' thickness
} // namespace

AutoFilterUI::AutoFilterUI (AutoFilterProcessor* processorToShow)
    : processor (processorToShow)
{
    setName ("tt filter control");

    // Adding in parameter order makes sliders[i] the control of parameter i, which resized() and
    // layOutStacked() rely on.
    for (int i = 0; i < processor->getParameterCount(); ++i)
        addAndMakeVisible (sliders.add (new TH_Slider (processor->getParameterById (i))));

    chart = std::make_unique<BrickWallChart> (processor);
    addAndMakeVisible (*chart);
    chart->showFilterTypeSelector();

    waveGraph.reset (processor->lfo.createWaveGraph());
    addAndMakeVisible (*waveGraph);
    waveGraph->waveCombo.setSelectedIndex (processor->lfo.generator.getWaveType());
    waveGraph->waveCombo.setVisible (true);
    waveGraph->autoHideCombo = true;

    processor->addChangeListener (this);
    // The size change calls resized() at once, so the sliders, chart and graph must already exist
    // here.
    setSize (editorWidth, 250);
    refresh();
}

AutoFilterUI::~AutoFilterUI()
{
    // Unsubscribing comes first, so no change message can reach refresh() once the views it uses
    // are gone.
    processor->removeChangeListener (this);
    chart.reset();
    waveGraph.reset();
    sliders.clear();
}

void AutoFilterUI::refresh()
{
    for (auto* slider : sliders)
    {
        if (auto* p = slider->getMidiParam())
            slider->setSliderName (p->getName (100));

        slider->showNameLabel();
    }

    // A wave chosen a moment ago may still be on its way to the listeners:
    // delivered first, it is not overwritten by the wave it replaces.
    waveGraph->waveCombo.dispatchPendingMessages();

    // A negative wave type leaves the selection as it is.
    if (const int type = processor->lfo.generator.getWaveType(); type >= 0)
        waveGraph->waveCombo.setSelectedIndex (type);
}

void AutoFilterUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void AutoFilterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const int s = autoFilterStrip;

    if (stackedLayout)
    {
        layOutStacked();
        return;
    }

    // At 500 x 312 the chart gets x 15, width 333 - 15 - 5 = 313 and height 297, leaving one strip
    // at its left and one below.
    chart->setBounds (s, 0, (int) (2 * w / 3 - s - 5), h - s);
    const auto c = chart->getBounds();

    sliders[AutoFilterProcessor::resIndex]->setBounds (c.getX() - s, c.getY(), s, c.getHeight());
    sliders[AutoFilterProcessor::freqIndex]->setBounds (c.getX(), c.getBottom(), c.getWidth(), s);

    // Leaves a 4 pixel gap plus the strip for the LFO amount: 328 + 4 + 15 = 347, so the graph is
    // 153 wide.
    const int gx = c.getRight() + 4 + s;
    waveGraph->setBounds (gx, 0, w - gx, h / 3);
    const auto g = waveGraph->getBounds();

    sliders[AutoFilterProcessor::lfoAmpIndex]->setBounds (gx - s, g.getY(), s, g.getHeight());
    sliders[AutoFilterProcessor::lfoFreqIndex]->setBounds (g.getX(), g.getBottom(), g.getWidth(), s);

    const int half = g.getWidth() / 2;
    sliders[AutoFilterProcessor::lfoWarpIndex]->setBounds (g.getX(), g.getBottom() + s, half, s);
    sliders[AutoFilterProcessor::lfoPhaseIndex]->setBounds (g.getX() + half, g.getBottom() + s, half, s);

    sliders[AutoFilterProcessor::mixIndex]->setBounds (g.getX() - s, c.getBottom(), g.getWidth() + s, s);
}

void AutoFilterUI::layOutStacked()
{
    const int w = getWidth(), h = getHeight();
    const int s = autoFilterStrip;

    chart->setBounds (s, 0, w - s, h / 2 - s);
    const auto c = chart->getBounds();
    sliders[AutoFilterProcessor::resIndex]->setBounds (0, c.getY(), s, c.getHeight());
    sliders[AutoFilterProcessor::freqIndex]->setBounds (c.getX(), c.getBottom(), c.getWidth(), s);

    // The 49 is the 4 pixel gap plus three 15 pixel strips. At height 312 the graph spans 160 to
    // 267, and the strips start at 267, 282 and 297.
    waveGraph->setBounds (s, h / 2 + 4, w - s, h / 2 - 49);
    const auto g = waveGraph->getBounds();
    sliders[AutoFilterProcessor::lfoAmpIndex]->setBounds (0, g.getY(), s, g.getHeight());
    sliders[AutoFilterProcessor::lfoFreqIndex]->setBounds (g.getX(), g.getBottom(), g.getWidth(), s);

    const int half = g.getWidth() / 2;
    sliders[AutoFilterProcessor::lfoWarpIndex]->setBounds (g.getX(), g.getBottom() + s, half, s);
    sliders[AutoFilterProcessor::lfoPhaseIndex]->setBounds (g.getX() + half, g.getBottom() + s, half, s);

    sliders[AutoFilterProcessor::mixIndex]->setBounds (0, h - s, w, s);
}

//==============================================================================
juce::Component* AutoFilterProcessor::createUI()
{
    auto* ui = new AutoFilterUI (this);
    // Replaces the constructor's height of 250, so the layout runs a second time.
    ui->setSize (AutoFilterUI::editorWidth, AutoFilterUI::editorHeight);
    return ui;
}
