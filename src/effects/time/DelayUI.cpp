/*
 * Builds the delay's editor and lays it out. It owns one slider per processor parameter and one
 * chart per tap, both found by index. The processor's change messages, sent for instance after a
 * state load, run the layout again, so the processor must outlive the editor.
 */
#include "effects/time/DelayUI.h"

#include "effects/dynamics/BrickWallChart.h"
#include "effects/time/DelayProcessor.h"
#include "ui/look/TH_Slider.h"

juce::Component* DelayProcessor::createUI()
{
    return new DelayUI (*this);
}

DelayUI::DelayUI (DelayProcessor& processorToShow)
    : processor (processorToShow)
{
    hueShift = 0.01f;
    saturationFactor = 1.01f;
    brightnessFactor = 0.95f;
    baseHueShift = 0.02f;

    // Slider i shows parameter i; the layout looks sliders up by parameter index, so this order
    // must hold.
    for (int i = 0; i < processor.getParameterCount(); ++i)
        addAndMakeVisible (sliders.add (new TH_Slider (processor.getParameterById (i))));

    // No place for these: the host and automation reach them.
    for (const int unplaced : { (int) DelayProcessor::enabledIndex, DelayProcessor::tapIndex (0, DelayProcessor::tapOffset),
                                DelayProcessor::tapIndex (1, DelayProcessor::tapOffset) })
        sliders[unplaced]->setVisible (false);

    for (int t = 0; t < DelayProcessor::numTaps; ++t)
    {
        auto* chart = charts.add (new BrickWallChart (&processor.getTap (t)));
        addAndMakeVisible (chart);
        chart->showFilterTypeSelector();
    }

    processor.addChangeListener (this);
    setSize (editorWidth, editorHeight);
    resized();
}

DelayUI::~DelayUI()
{
    // Comes first: a change message after the clears would lay out deleted sliders.
    processor.removeChangeListener (this);
    charts.clear();
    sliders.clear();
}

void DelayUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
}

void DelayUI::resized()
{
    using P = DelayProcessor;
    const int w = getWidth(), h = getHeight();
    // Leaves 50 pixels at the right for the faders. At 550 x 250, c is 125 and r is min (31, 20) =
    // 20, so each chart gets 250 x 170.
    const int c = (w - 50) / 4;
    const int r = juce::jmin (h / 8, 20);

    for (int t = 0; t < P::numTaps; ++t)
    {
        const int x = 2 * c * t;
        auto place = [&] (P::TapParameter p, int px, int py)
        {
            sliders[P::tapIndex (t, p)]->setBounds (px, py, c, r);
        };

        place (P::tapGain, x, 0);
        place (P::tapPan, x, r);
        place (P::tapFeedback, x + c, 0);
        place (P::tapTime, x + c, r);
        charts[t]->setBounds (x, 2 * r, 2 * c, h - 4 * r);
        place (P::tapFreq, x, h - 2 * r);
        place (P::tapRes, x + c, h - 2 * r);
        place (P::tapLfoFreq, x, h - r);
        place (P::tapLfoAmount, x + c, h - r);
    }

    // At width 550 the faders start at x = 505 and 525.
    sliders[P::dryIndex]->setBounds (4 * c + 5, h / 8, 20, 3 * h / 4);
    sliders[P::wetIndex]->setBounds (4 * c + 25, h / 8, 20, 3 * h / 4);
}
