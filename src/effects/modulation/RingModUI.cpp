/*
 * Builds the ring modulator's editor and keeps it in step with the processor. Sliders are created
 * in parameter order, so a parameter's index is also its slider's place in the array, and the
 * column table turns a button's number into the indices it governs. A click writes the switch
 * parameter and enables its knobs at once. Change messages from the processor, the carrier or the
 * wave menu end in refresh, which reads the state back.
 */
#include "effects/modulation/RingModUI.h"

#include "effects/modulation/CircleScope.h"
#include "effects/modulation/RingModProcessor.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_Slider.h"

using RingModUIParams = RingModProcessor;

namespace
{
// Each column: its switch, then its three knobs.
constexpr int ringModColumns[3][4] = {
    { RingModUIParams::flangerEnableIndex, RingModUIParams::flangerMixIndex, RingModUIParams::flangerFreqIndex, RingModUIParams::flangerFeedbackIndex },
    { RingModUIParams::chorusEnableIndex, RingModUIParams::chorusMixIndex, RingModUIParams::chorusFreqIndex, RingModUIParams::chorusDepthIndex },
    { RingModUIParams::filterEnableIndex, RingModUIParams::filterMixIndex, RingModUIParams::filterFreqIndex, RingModUIParams::filterResIndex },
};
} // namespace

// Refresh indexes the buttons and sliders, so it runs after both loops; setBounds comes last
// because the size change calls resized, which places the children made here.
RingModUI::RingModUI (RingModProcessor& processorToShow)
    : processor (processorToShow)
{
    waveGraph = std::make_unique<WaveGeneratorGraph> (&processor.carrier.generator);
    scope = std::make_unique<CircleScope> (processor);
    addAndMakeVisible (*waveGraph);
    waveGraph->xParam = processor.getParameterById (RingModUIParams::freqIndex);
    waveGraph->yParam = processor.getParameterById (RingModUIParams::mixIndex);
    addAndMakeVisible (*scope);
    scope->freqParam = processor.getParameterById (RingModUIParams::freqIndex);
    scope->mixParam = processor.getParameterById (RingModUIParams::mixIndex);

    const char* names[] = { "Flanger", "Chorus", "Filter" };
    const juce::Colour colours[] = { juce::Colour (0xff8b0000), juce::Colour (0xff006400), juce::Colour (0xff00008b) };

    for (int k = 0; k < 3; ++k)
    {
        auto* b = buttons.add (new juce::TextButton());
        addAndMakeVisible (*b);
        b->setButtonText (names[k]);
        b->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        b->setClickingTogglesState (true);
        b->addListener (this);
        b->setColour (juce::TextButton::buttonColourId, colours[k]);
        b->setColour (StyleSheet::controlColorId, colours[k]);
    }

    // The four switch parameters get sliders too, although resized gives them no area: leaving
    // them out would shift the later entries, and sliders[index] would show another parameter.
    for (int i = 0; i < processor.getParameterCount(); ++i)
    {
        auto* s = sliders.add (new TH_Slider (processor.getParameterById (i)));
        s->sliderStyle = 7;
        s->forceKnob = i >= RingModUIParams::flangerMixIndex;
        addAndMakeVisible (*s);
    }

    // The numbers are ParameterIndex values, from 8 for flangerMixIndex to 18 for filterResIndex;
    // 11 and 15 are skipped as the chorus and filter switches. Inserting a parameter into the enum
    // means moving these too.
    const std::pair<int, const char*> labels[] = { { 8, "Mix" },  { 9, "Freq" },  { 10, "Feedback" }, { 12, "Mix" }, { 13, "Freq" },
                                                   { 14, "Depth" }, { 16, "Mix" }, { 17, "Freq" },     { 18, "Res" } };

    for (const auto& [index, name] : labels)
    {
        sliders[index]->setSliderName (name);
        sliders[index]->showNameLabel();
    }

    processor.carrier.addChangeListener (this);
    waveGraph->waveCombo.addChangeListener (this);
    processor.addChangeListener (this);
    refresh();

    setBounds (getX(), getY(), defaultWidth, defaultHeight);
}

// Listening ends first, while the graph that holds waveCombo still exists, so no change message
// reaches a half-dismantled editor.
RingModUI::~RingModUI()
{
    processor.removeChangeListener (this);
    processor.carrier.removeChangeListener (this);
    waveGraph->waveCombo.removeChangeListener (this);

    for (auto* b : buttons)
        b->removeListener (this);

    sliders.clear();
    buttons.clear();
    scope.reset();
    waveGraph.reset();
}

// The delivery below runs changeListenerCallback at once, which stores the chosen wave and calls
// refresh again. JUCE clears the pending mark before delivering, so the inner call does not
// deliver the same message twice.
void RingModUI::refresh()
{
    // A wave chosen a moment ago may still be on its way to the listeners:
    // delivered first, it is not overwritten by the wave it replaces.
    waveGraph->waveCombo.dispatchPendingMessages();
    waveGraph->waveCombo.setSelectedIndex (processor.carrier.generator.getWaveType());

    for (int k = 0; k < 3; ++k)
    {
        const bool on = processor.getParameterById (ringModColumns[k][0])->getPlainValue() != 0.0f;
        // Without a notification buttonClicked does not run, so showing a value does not write it
        // back to the parameter.
        buttons[k]->setToggleState (on, juce::dontSendNotification);

        for (int j = 1; j < 4; ++j)
            sliders[ringModColumns[k][j]]->setEnabled (on);
    }
}

void RingModUI::buttonClicked (juce::Button* button)
{
    // The cast serves a pointer comparison; indexOf gives -1 for a button outside the array, which
    // must not index the table.
    const int k = buttons.indexOf (static_cast<juce::TextButton*> (button));

    if (k < 0)
        return;

    const bool on = button->getToggleState();
    processor.getParameterById (ringModColumns[k][0])->setPlainValue (on ? 1.0f : 0.0f);

    for (int j = 1; j < 4; ++j)
        sliders[ringModColumns[k][j]]->setEnabled (on);
}

// A menu choice has to reach the generator before refresh, which sets the menu from the generator
// and would otherwise put the old wave back.
void RingModUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &waveGraph->waveCombo)
        processor.carrier.generator.setWaveType (waveGraph->waveCombo.selectedIndex);

    refresh();
}

void RingModUI::resized()
{
    if (sliders.size() < RingModUIParams::numParameters)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();

    sliders[RingModUIParams::mixIndex]->setBounds (0, 0, 13, (int) (h - 13));
    scope->setBounds (13, 0, (int) (2.0f * w / 3.0f), (int) (h - 13));
    sliders[RingModUIParams::freqIndex]->setBounds (13, (int) (h - 13), scope->getWidth(), 13);

    const int right = scope->getRight();
    waveGraph->setBounds (right, 0, (int) w - right, (int) (h / 4.0f));
    const float half = (w - (float) right) / 2.0f;
    const int graphBottom = waveGraph->getBottom();
    sliders[RingModUIParams::warpIndex]->setBounds (right, graphBottom, (int) half, 20);
    sliders[RingModUIParams::phaseIndex]->setBounds ((int) ((float) right + half), graphBottom, (int) half, 20);
    sliders[RingModUIParams::toneIndex]->setBounds (right, graphBottom + 24, (int) half, 20);
    sliders[RingModUIParams::toneDepthIndex]->setBounds ((int) ((float) right + half), graphBottom + 24, (int) half, 20);

    // At 620 x 400 the scope ends at 426, so x0 is 430 and g 63.3: the columns start at 430, 493
    // and 556. With y0 at 152 the knobs start at 172 and r is 76, so the third row ends at 400.
    const float x0 = (float) right + 4.0f;
    const float y0 = (float) sliders[RingModUIParams::toneDepthIndex]->getBottom() + 8.0f;
    const float g = (w - x0) / 3.0f;

    for (int k = 0; k < 3; ++k)
        buttons[k]->setBounds ((int) (x0 + (float) k * g), (int) y0, (int) g, 20);

    const float y1 = y0 + 20.0f;
    const float r = (h - y1) / 3.0f;

    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            sliders[ringModColumns[k][j + 1]]->setBounds ((int) (x0 + (float) k * g), (int) (y1 + (float) j * r), (int) g, (int) r);

    // The switches stand for the "Enabled" proxies.
    for (int i : { (int) RingModUIParams::enabledIndex, (int) RingModUIParams::flangerEnableIndex, (int) RingModUIParams::chorusEnableIndex, (int) RingModUIParams::filterEnableIndex })
        sliders[i]->setBounds ({});
}

//==============================================================================
juce::Component* RingModProcessor::createUI()
{
    return new RingModUI (*this);
}
