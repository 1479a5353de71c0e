/*
 * Builds the bit crusher's editor and keeps it in step with the processor. Control runs both ways:
 * sliders and graphs are made directly on the processor's parameters and members, a click on the
 * noise button writes "Noise Mode", and a change message from the processor makes refresh read the
 * wave type and that mode back. The constructor creates each child before it sets the size,
 * because resized uses them unchecked. The processor must outlive the editor, whose destructor
 * still unregisters from it.
 */
#include "effects/time/BitCrusherUI.h"

#include "effects/dynamics/BrickWallChart.h"
#include "effects/modulation/Goniometer.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "effects/time/BitCrusherProcessor.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_Slider.h"

namespace
{
constexpr int bitCrusherStrip = 15;
constexpr juce::uint32 bitCrusherNoiseOnColour = 0xff90ee90;

StyleSheet* bitCrusherStyle()
{
    // Null when the default look is some other class, so the caller has to check.
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}
} // namespace

juce::Component* BitCrusherProcessor::createUI()
{
    auto* ui = new BitCrusherUI (*this);
    ui->setSize (BitCrusherUI::editorWidth, BitCrusherUI::editorHeight);
    return ui;
}

BitCrusherUI::BitCrusherUI (BitCrusherProcessor& processorToShow)
    : processor (processorToShow)
{
    hueShift = 0.01f;
    saturationFactor = 1.01f;
    brightnessFactor = 0.95f;
    baseHueShift = 0.02f;

    // One slider per parameter in index order, so the ParameterIndex values used below and in
    // resized pick the right one.
    for (int i = 0; i < processor.getParameterCount(); ++i)
        addAndMakeVisible (sliders.add (new TH_Slider (processor.getParameterById (i))));

    // No place for the switches and the filter's "Enabled" and "Mix": MIDI and automation reach them.
    for (const int unplaced : { BitCrusherProcessor::enabledIndex, BitCrusherProcessor::noiseModeIndex,
                                BitCrusherProcessor::filterEnabledIndex, BitCrusherProcessor::filterMixIndex })
        sliders[unplaced]->setVisible (false);

    const struct
    {
        int index;
        const char* name;
    } renames[] = {
        { BitCrusherProcessor::rateReduxIndex, "Rate Redux" }, { BitCrusherProcessor::filterFreqIndex, "Freq" },
        { BitCrusherProcessor::filterResIndex, "Res" },        { BitCrusherProcessor::filterLfoFreqIndex, "Freq" },
        { BitCrusherProcessor::filterLfoAmpIndex, "%" },       { BitCrusherProcessor::filterWarpIndex, "Skew" },
        { BitCrusherProcessor::filterPhaseIndex, "Phase" },
    };

    // Changes the text on the sliders only, through setSliderName. Cut-off and LFO rate both read
    // "Freq" and are told apart by their place, under the chart and under the wave graph.
    for (const auto& r : renames)
        sliders[r.index]->setSliderName (r.name);

    // The goniometer gets pointers to FIFOs that the processor owns and that process fills on the
    // audio thread.
    goniometer = std::make_unique<Goniometer> (&processor.scopeFifos[0], &processor.scopeFifos[1]);
    addAndMakeVisible (*goniometer);

    chart = std::make_unique<BrickWallChart> (&processor.filter);
    addAndMakeVisible (*chart);
    chart->showFilterTypeSelector();

    // The raw pointer from createWaveGraph becomes this editor's to delete.
    waveGraph.reset (processor.filter.lfo.createWaveGraph());
    addAndMakeVisible (*waveGraph);
    waveGraph->waveCombo.setVisible (true);

    // Under another look the images get no path, and the button works without its bolt.
    if (auto* style = bitCrusherStyle())
    {
        noiseOffImage.setPath (style->boltIcon.getPath());
        noiseOnImage.setPath (style->boltIcon.getPath());
    }

    noiseOffImage.setFill (juce::Colours::orange.withSaturation (0.4f));
    noiseOnImage.setFill (juce::Colour (bitCrusherNoiseOnColour));
    // The fifth image is the one for the toggled-on state; hover, press and disabled have none of
    // their own.
    noiseButton.setImages (&noiseOffImage, nullptr, nullptr, nullptr, &noiseOnImage);
    // The state flips before the listeners are called, so buttonClicked reads the new one.
    noiseButton.setClickingTogglesState (true);
    noiseButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    noiseButton.setColour (0x1000100, juce::Colours::black);
    noiseButton.addListener (this);
    addAndMakeVisible (noiseButton);

    processor.addChangeListener (this);
    // Triggers resized, so it has to follow the creation of the goniometer, the chart and the wave
    // graph.
    setSize (editorWidth, editorHeight);
    refresh();
}

BitCrusherUI::~BitCrusherUI()
{
    // The processor lives on after the editor closes; a later change message would otherwise call
    // a deleted listener.
    processor.removeChangeListener (this);
    noiseButton.removeListener (this);
}

// Runs once at construction and again on each change message, such as the one loadExtraState
// sends.
void BitCrusherUI::refresh()
{
    // A negative type has no entry to select, so the combo keeps its selection.
    if (const int type = processor.filter.lfo.generator.getWaveType(); type >= 0)
        waveGraph->waveCombo.setSelectedIndex (type);

    const bool noiseFollows = processor.getParameterById (BitCrusherProcessor::noiseModeIndex)->getPlainValue() != 0.0f;
    // Sends no notification, as that would reach buttonClicked and write the value just read back
    // to the parameter.
    noiseButton.setToggleState (noiseFollows, juce::dontSendNotification);
}

void BitCrusherUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void BitCrusherUI::buttonClicked (juce::Button* b)
{
    // 1 makes process multiply the noise by the crushed signal, 0 leaves its level steady.
    if (b == &noiseButton)
        processor.getParameterById (BitCrusherProcessor::noiseModeIndex)->setPlainValue (noiseButton.getToggleState() ? 1.0f : 0.0f);
}

void BitCrusherUI::paint (juce::Graphics& g)
{
    const auto button = noiseButton.getBounds();

    // The mode bar needs room beside the button.
    if (getWidth() < 50 || getHeight() < 50 || chart->getWidth() < button.getWidth() + 50)
        return;

    // Starts at the chart's left edge and stops where the button begins. The chart must be at
    // least 90 wide for it: at 450 x 250 it is 67, so no bar is drawn, and at that height the bar
    // appears from a width of 473.
    const juce::Rectangle<int> bar (goniometer->getRight() + 25, button.getY(), chart->getWidth() - button.getWidth(), button.getHeight());
    g.setColour (findColour (10001));
    g.fillRect (bar);
    g.setColour (findColour (10006));
    g.drawText ("Noise Mode", bar, juce::Justification::centred);
}

void BitCrusherUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const int s = bitCrusherStrip;

    sliders[BitCrusherProcessor::bitsIndex]->setBounds (0, h / 12, h / 3, h / 3);
    sliders[BitCrusherProcessor::rateReduxIndex]->setBounds (0, h / 12 + h / 2, h / 3, h / 3);

    // A square as tall as the editor less one strip, which leaves room for the noise slider under
    // it: 235 on a side at a height of 250.
    goniometer->setBounds (sliders[BitCrusherProcessor::bitsIndex]->getRight() + 10, 0, h - s, h - s);
    const auto gon = goniometer->getBounds();
    sliders[BitCrusherProcessor::spreadIndex]->setBounds (gon.getX() - s, gon.getY(), s, gon.getHeight());
    sliders[BitCrusherProcessor::noiseIndex]->setBounds (gon.getX(), gon.getBottom(), gon.getWidth(), s);

    noiseButton.setBounds (w - 70, 0, 40, 25);

    // The 25 pixels hold the 15-wide resonance and LFO depth strips; the 30 in f match the
    // button's right edge and leave room for the mix slider.
    const int e = gon.getRight() + 25;
    const int f = w - e - 30;
    chart->setBounds (e, noiseButton.getBottom() + 2, f, h / 2 + 10);
    const auto c = chart->getBounds();
    sliders[BitCrusherProcessor::filterResIndex]->setBounds (c.getX() - s, c.getY(), s, c.getHeight());
    sliders[BitCrusherProcessor::filterFreqIndex]->setBounds (c.getX(), c.getBottom(), c.getWidth(), s);

    const int freqBottom = sliders[BitCrusherProcessor::filterFreqIndex]->getBottom();
    // Takes what height is left above the bottom strip: at 250 high it runs from y = 181 to 235.
    waveGraph->setBounds (e, freqBottom + 4, f, h - freqBottom - s - 4);
    const auto g = waveGraph->getBounds();
    sliders[BitCrusherProcessor::filterLfoAmpIndex]->setBounds (g.getX() - s, g.getY(), s, g.getHeight());

    // Whole pixels only: a width of 67 gives three sliders of 22 and leaves one pixel over at the
    // right.
    const int third = g.getWidth() / 3;
    sliders[BitCrusherProcessor::filterLfoFreqIndex]->setBounds (g.getX(), g.getBottom(), third, s);
    sliders[BitCrusherProcessor::filterWarpIndex]->setBounds (g.getX() + third, g.getBottom(), third, s);
    sliders[BitCrusherProcessor::filterPhaseIndex]->setBounds (g.getX() + 2 * third, g.getBottom(), third, s);

    sliders[BitCrusherProcessor::mixIndex]->setBounds (w - 20, 0, 20, h - s);
}
