// The "Loop Roll" section of a sample player: a strip of loop-length cells
// (press rolls a loop of that length, drag changes it, release ends it), a
// length slider and trigger for the same parameters, and two speed sliders.
// Every control writes one of the player's parameters; the player rolls the
// audio. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Button.h"
#include "ui/look/TH_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MidiParam;
class SamplePlayer;

class TrackLoopControl : public juce::Component,
                         public juce::ChangeListener
{
public:
    TrackLoopControl (MidiParam* lengthParam, MidiParam* triggerParam);
    ~TrackLoopControl() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The strip's geometry: at most eleven cells of at least 30 pixels between the arrow zones.
    int getNumCells() const;
    float getCellWidth() const;
    // baseLength x 2^cell for the cell under x; no zone test.
    float lengthAt (float x) const;
    // The exact label of a length from the table, else empty.
    static juce::String labelFor (float length);

    static constexpr float shortestLength = 1.0f / 64.0f;
    static constexpr float longestLastCell = 16.0f;
    static constexpr int arrowZone = 10;

    MidiParam* const lengthParam;
    MidiParam* const triggerParam;
    float baseLength = shortestLength;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackLoopControl)
};

class LoopRoller : public ColorShiftingComponent,
                   public juce::TooltipClient
{
public:
    explicit LoopRoller (SamplePlayer* player);
    ~LoopRoller() override;

    juce::String getTooltip() override { return "Loop Controls \nControl loops rolls, and play speed"; }
    void paint (juce::Graphics&) override {}
    void resized() override;

    SamplePlayer* const player;

    // A header above the strip is laid out when present; nothing creates one.
    std::unique_ptr<juce::Component> header;
    std::unique_ptr<juce::Component> headerExtra;

    std::unique_ptr<TrackLoopControl> loopStrip;
    std::unique_ptr<TH_Slider> speedSlider;
    TH_Slider speedSliderSmall;
    TH_Slider lengthSlider;
    TH_Button triggerButton;
    TH_Button cueButton;
    TH_Button syncButton;
    TH_Button syncLockButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopRoller)
};
