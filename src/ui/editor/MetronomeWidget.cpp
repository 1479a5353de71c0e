/*
 * Shows the beat of the bar as a lit strip and turns taps and typed numbers into tempo requests.
 * Strip and widget share one MySharedData and poll its play head on their own 50 ms timers. A
 * second tap or an edited label goes through setPlayHeadTempo, which clamps the value before
 * requesting it. The label follows by the next timer tick that finds getTempo changed, so the
 * handlers never write its text themselves.
 */
#include "ui/editor/MetronomeWidget.h"

#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

MetronomeDisplay::MetronomeDisplay()
    : sharedData (MySharedData::getInstance())
{
    startTimer (timerPeriodMs);
}

MetronomeDisplay::~MetronomeDisplay()
{
    stopTimer();
    sharedData.reset();
}

void MetronomeDisplay::paint (juce::Graphics& g)
{
    const auto position = sharedData->playHead.getStoredPosition();
    const auto bpm = position.getBpm();

    // Only a tempo reported as exactly zero blanks the strip. A missing tempo does not: drawing
    // goes on, with four beats and position 0 standing in for a missing signature or position.
    if (bpm.hasValue() && *bpm == 0.0)
        return;

    const auto signature = position.getTimeSignature();
    const int n = signature.hasValue() ? signature->numerator : 4;

    // A host may report no beats per bar; there is no bar to light then.
    if (n < 1)
        return;

    const int p = (int) (float) position.getPpqPosition().orFallback (0.0);
    // With n = 4, a position of 6.7 gives p = 6 and beats = 3, so the first three cells are lit.
    const int beats = p % n + 1;
    const float cell = (float) getWidth() / (float) n;
    const auto h = (float) getHeight();
    auto c = findColour (StyleSheet::accentColorId);
    const bool lightScheme = juce::LookAndFeel::getDefaultLookAndFeel()
                                 .findColour (StyleSheet::seedColorId).getBrightness() >= 0.5f;

    for (int t = 0; t < beats; ++t)
    {
        // The colour carries over from cell to cell, so each one is turned a little further in hue
        // and is 5% darker than the one before.
        c = c.withRotatedHue (0.02f).withMultipliedBrightness (0.95f);
        const juce::Rectangle<float> cellArea ((float) t * cell, 0.0f, cell - 1.0f, h);
        g.setColour (c);
        g.fillRect (cellArea);

        if (lightScheme)
        {
            g.setColour (c.withMultipliedBrightness (0.5f));
            g.drawRect (cellArea, 1.0f);
        }
    }
}

//==============================================================================
MetronomeWidget::MetronomeWidget()
    : sharedData (MySharedData::getInstance())
{
    addAndMakeVisible (tapButton);
    tapButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    tapButton.setColour (juce::TextButton::buttonColourId, findColour (StyleSheet::backgroundColorId));
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::textColorId));
    tapButton.addListener (this);

    addAndMakeVisible (display);
    addAndMakeVisible (tempoLabel);
    tempoLabel.setText ("120", juce::dontSendNotification);
    // A single click opens the field, and leaving it keeps what was typed.
    tempoLabel.setEditable (true, false, false);
    tempoLabel.addListener (this);

    startTimer (timerPeriodMs);
}

MetronomeWidget::~MetronomeWidget()
{
    stopTimer();
    tapButton.removeListener (this);
    tempoLabel.removeListener (this);
    sharedData.reset();
}

void MetronomeWidget::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    g.fillAll (findColour (StyleSheet::backgroundColorId));
    g.setColour (findColour (StyleSheet::panelColorId));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 1.0f);
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    g.setColour (findColour (StyleSheet::textColorId));
    g.drawText ("BPM", juce::Rectangle<int> (3, 0, 25, h), juce::Justification::topLeft, true);
}

void MetronomeWidget::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    tapButton.setBounds (25, 2, 30, h - 4);
    tempoLabel.setBounds (tapButton.getRight(), 3, 40, h - 6);
    const auto x = tempoLabel.getRight();
    display.setBounds (x, 4, w - x - 3, h - 8);
}

void MetronomeWidget::setPlayHeadTempo (double bpm)
{
    // The block owns the clock's position: it takes the tempo at its next start.
    sharedData->playHead.requestTempo ((double) juce::jlimit (minTempo, maxTempo, (float) bpm));
}

void MetronomeWidget::showTapIdle()
{
    tapButton.setColour (juce::TextButton::buttonColourId, findColour (StyleSheet::panelColorId));
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::textColorId));
}

void MetronomeWidget::buttonClicked (juce::Button* button)
{
    if (button != &tapButton)
        return;

    const auto now = nowMs();

    if (tapStartMs != 0.0)
    {
        // Taps 500 ms apart give 60000 / 500 = 120 BPM; 100 ms apart would give 600, which the
        // clamp holds at 300.
        setPlayHeadTempo (60000.0 / (now - tapStartMs));
        // Clearing the start makes the next tap open a new measurement instead of extending this
        // one.
        tapStartMs = 0.0;
        showTapIdle();
    }
    else
    {
        tapStartMs = now;
        tapButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffffd700));
        tapButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff000000));
    }
}

void MetronomeWidget::labelTextChanged (juce::Label* label)
{
    // Text that does not begin with a number reads as 0, which the clamp raises to the minimum of
    // 20.
    if (label == &tempoLabel)
        setPlayHeadTempo (tempoLabel.getText().getDoubleValue());
}

void MetronomeWidget::timerCallback()
{
    // A tempo asked for shows at once, even while no block runs to take it.
    const auto bpm = sharedData->playHead.getTempo();
    const auto tempo = bpm > 0.0 ? bpm : 120.0;

    if (tempo != shownTempo)
    {
        shownTempo = tempo;
        // The label shows whole numbers only, 128.7 as 128. Sending no notification keeps that cut
        // value from returning through labelTextChanged as a tempo request.
        tempoLabel.setText (juce::String ((int) shownTempo), juce::dontSendNotification);
    }

    // A lone tap lapses after 2000 ms, so tapping reaches down to about 30 BPM; slower tempos have
    // to be typed.
    if (tapStartMs != 0.0 && nowMs() - tapStartMs > tapLapseMs)
    {
        tapStartMs = 0.0;
        showTapIdle();
    }
}
