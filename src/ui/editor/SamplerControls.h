// The lower half of the main editor's BUILD page: a compact strip for the
// selected pad's sample player (its waveform, launch and transport buttons,
// play mode, "Speed", envelope and level) and an effect slot panel. The editor
// rebinds the same strip to another pad's player instead of building a new one.
// Message thread only.
#pragma once

#include "effects/host/EffectPanel.h"
#include "ui/look/LevelIndicators.h"
#include "ui/look/TH_Button.h"
#include "ui/look/TH_Slider.h"
#include "ui/sampler/ADSR_ControlUI.h"
#include "ui/sampler/PlayModeToggle.h"
#include "ui/sampler/SamplePlayerUI.h"
#include "ui/sampler/WaveformViewer.h"

#include <memory>

class SamplePlayer;

class SamplerControls : public juce::Component
{
public:
    // player must not be null: the main editor passes its first player.
    explicit SamplerControls (SamplePlayer* player);
    ~SamplerControls() override;

    // Rebinds every control to p's parameters and p's views; nothing when p is
    // the player shown or null. The effect panel stays on the first player's slot 0.
    void setSamplePlayer (SamplePlayer* p);
    SamplePlayer* getSamplePlayer() const noexcept { return player; }

    void paint (juce::Graphics&) override {}
    void resized() override;

private:
    SamplePlayer* player = nullptr;

public:
    WaveformViewer waveform;
    LaunchButton launchButton;
    TH_Button playButton;
    TH_Button stopButton;
    TH_Button recordButton;
    TH_Button stackButton;
    PlayModeToggle modeToggle;
    // Of the player's parameters only "Speed" is ever shown, so only its slider is built.
    TH_Slider speedSlider;
    ADSR_ControlUI envelope;
    AudioLevelIndicator levelMeter;
    std::unique_ptr<EffectPanel> effectPanel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerControls)
};
