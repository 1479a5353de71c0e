// The transport panel of one sample player: its waveform over a row of the
// round launch button, the play, stop, record and stack buttons and the
// play-mode toggle. Every control is bound to one of the player's parameters
// or reads its state; the panel holds no transport logic. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Button.h"
#include "ui/sampler/PlayModeToggle.h"
#include "ui/sampler/WaveformViewer.h"

#include <functional>
#include <memory>

class MySharedData;
class SamplePlayer;

// The pad's round launch button: its colour is the pad's state, blinking while
// the pad starts, stops or is armed to record; its icon is the pad's state.
class LaunchButton : public TH_Button,
                     public juce::Timer
{
public:
    explicit LaunchButton (SamplePlayer* player);
    ~LaunchButton() override;

    // Rebinds to another player (the sampler strip's pad selection).
    void setPlayer (SamplePlayer* newPlayer);
    SamplePlayer* getPlayer() const noexcept { return player; }

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // The colour the button's state gives it now (before the hover brightening).
    juce::Colour getStateColour();

    static constexpr int blinkTimerMs = 50;
    static constexpr juce::uint32 blinkPhaseMs = 300;

    // The millisecond counter the blink reads; tests give their own.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

private:
    SamplePlayer* player = nullptr;
    juce::uint32 blinkStart = 0;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaunchButton)
};

// One of the panel's small transport buttons: the parameter's icon over the
// button background, lit and switched by the player's state.
class TransportButton : public TH_Button
{
public:
    TransportButton (SamplePlayer* player, int parameterIndex);
    ~TransportButton() override;

    void paint (juce::Graphics&) override;

    // Whether the background is lit and whether the on-icon shows, now.
    virtual bool isBackgroundLit() = 0;
    virtual bool showsOnIcon() = 0;

protected:
    SamplePlayer* player = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportButton)
};

class PlayButton : public TransportButton
{
public:
    explicit PlayButton (SamplePlayer* p);
    bool isBackgroundLit() override;
    bool showsOnIcon() override;
};

class StopButton : public TransportButton
{
public:
    explicit StopButton (SamplePlayer* p);
    bool isBackgroundLit() override;
    bool showsOnIcon() override;
};

class RecButton : public TransportButton
{
public:
    explicit RecButton (SamplePlayer* p);
    // Lit while idle, the on-icon while recording.
    bool isBackgroundLit() override;
    bool showsOnIcon() override;
};

class StackButton : public TransportButton
{
public:
    explicit StackButton (SamplePlayer* p);
    bool isBackgroundLit() override;
    bool showsOnIcon() override;
};

class SamplePlayerUI : public juce::Button::Listener,
                       public ColorShiftingComponent,
                       public juce::TooltipClient,
                       public juce::ChangeListener
{
public:
    explicit SamplePlayerUI (SamplePlayer* player);
    ~SamplePlayerUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void buttonStateChanged (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::String getTooltip() override;

    SamplePlayer* player = nullptr;
    juce::DrawableButton saveButton { "save program", juce::DrawableButton::ImageOnButtonBackground };
    WaveformViewer waveform;
    PlayModeToggle modeToggle;
    LaunchButton launchButton;
    std::unique_ptr<PlayButton> playButton;
    std::unique_ptr<StopButton> stopButton;
    std::unique_ptr<RecButton> recButton;
    std::unique_ptr<StackButton> stackButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerUI)
};
