// The control through which editors show and edit one MidiParam: a knob, a
// bar or a fader by its style and shape, with a name-and-value label, a MIDI
// learn glow, the parameter context menu on a right press and a typed value
// on Ctrl+press.
//
// The component's enabled flag is its active state: an idle slider is
// disabled, and it is enabled while pressed and while its parameter is held
// or in a change gesture. An editor that wants the control inert disables
// its parent. Message thread only.
#pragma once

#include "ui/look/ParameterFollower.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/ParamLinkableComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MidiParam;
class NameAndValueLabel;

class TH_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public ParamLinkableComponent,
                  public juce::SettableTooltipClient,
                  public juce::Timer,
                  public juce::Label::Listener
{
public:
    // Without a parameter the slider makes and owns a 0..1 placeholder named "none".
    explicit TH_Slider (MidiParam* paramToUse = nullptr);
    ~TH_Slider() override;

    // Must not be given null.
    void setMidiParam (MidiParam* newParam);
    // Null once the parameter is gone: a slider may outlive the processor that
    // owns it (a panel or window still open), and then draws empty and ignores input.
    MidiParam* getMidiParam() const noexcept { return param.get(); }

    void showNameLabel();
    void setSliderName (const juce::String& newName);
    NameAndValueLabel* getNameLabel() const noexcept { return nameLabel.get(); }

    // The full range of the active value mode, in plain units.
    float getRangeStart() const;
    float getRangeEnd() const;
    // Stores the plain default as a linear position in the full range.
    void setDefaultValue (double plainDefault);

    //==============================================================================
    // The parameter context menu, built fresh at each right press.
    juce::PopupMenu createParameterMenu();
    // Acts on a result of that menu; results of 0 or below do nothing.
    void handleParameterMenuResult (int result);
    // What the shown menu calls with its result: nothing once this slider is gone.
    std::function<void (int)> createParameterMenuCallback();

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void setVisible (bool shouldBeVisible) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor&) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override;
    static bool isTypedNumber (const juce::String& text);

    // 7: knob or bar by shape; 1: vertical fader; any other: fader.
    int sliderStyle = 7;
    // Style 7 always draws the knob and drags by the square rule.
    bool forceKnob = false;

    // How many times paint ran; for tests of the repaint timer.
    int paintCount = 0;

    // A bar shape of style 7: one side at least 1.5 times the other.
    bool isBarShape() const noexcept;

private:
    // What the typed-value editor opened with: closing it unchanged (Return,
    // Escape or a lost focus) sets nothing.
    juce::String typedValueOpeningText;

    void refresh();
    void dragStep (const juce::MouseEvent&);
    void bindAttachment();
    bool isAutomationRunning() const;
    void showParameterMenu();
    void copyColoursToLabel();

    void paintBar (juce::Graphics&, float length, float side);
    void paintFader (juce::Graphics&);
    void paintKnob (juce::Graphics&);
    juce::Point<float> lightOffset (float xFactor, float yFactor) const;

    juce::GlowEffect glow;
    bool glowShown = false;

    std::unique_ptr<ParameterFollower> attachment;
    juce::WeakReference<MidiParam> param;
    bool paramGoneShown = false;
    std::unique_ptr<MidiParam> placeholder;
    float dragStartValue = 0.0f;
    std::unique_ptr<NameAndValueLabel> nameLabel;

    juce::Colour bodyColour, fillColour, markColour;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TH_Slider)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TH_Slider)
};
