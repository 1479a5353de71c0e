// The on/off control bound to one MidiParam: a toggle, or a momentary button
// when the parameter's buttonMode is 2. It draws the parameter's icon (or its
// name) over the shared button background, glows while the parameter learns
// a MIDI mapping or runs its automation, and offers the learn menu on a right
// press. The sampler's transport, launch and cue buttons derive from it and
// replace paint. Message thread only.
#pragma once

#include "ui/look/ParameterFollower.h"
#include "core/MidiParam.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/ParamLinkableComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TH_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::KeyListener,
                  public ParamLinkableComponent
{
public:
    // Given null, the button makes and owns a 0..1 placeholder named "none".
    explicit TH_Button (MidiParam* paramToUse);
    ~TH_Button() override;

    // Rebinds to another parameter (null is ignored) and makes it a button:
    // toggle unless it is already momentary.
    void setMidiParam (MidiParam* newParam);
    // Null once the parameter is gone (its processor went while the button
    // still shows): the button then draws nothing and ignores input.
    MidiParam* getMidiParam() const noexcept { return param.get(); }

    // Any value but 0 draws a square background instead of the rounded one.
    void setSquare (int v);

    // Gives a parameter that has no icon of its own these (kept in its value
    // object): a button too small for the parameter's name shows the icon
    // instead of the name's first letters.
    void useIconsWhenNone (const juce::DrawablePath& icon, const juce::DrawablePath* onIcon = nullptr);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    // The refresh: glow, colours, name when linked.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // The button consumes no keys.
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool, juce::Component*) override { return false; }

private:
    void attachTo (MidiParam& p);
    juce::Colour getValueObjectColour() const;

    std::unique_ptr<MidiParam> placeholder; // only when built without a parameter

public:
    juce::GlowEffect glow;

private:
    std::unique_ptr<ParameterFollower> attachment;

public:
    int squareSetting = 12;

private:
    juce::WeakReference<MidiParam> param;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TH_Button)
};
