// The "Cues" section of a sample player: a waveform on which cue points are
// placed ("+" after a press) and removed ("-" after choosing a marker), over
// eight slots of a cue button and a clear button, bound to the player's cue
// and clear-cue parameters. The cues live in the player. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Button.h"
#include "ui/sampler/WaveformViewer.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SamplePlayer;

// A cue or clear button that shows whether its slot's cue is set.
class CueButton : public TH_Button
{
public:
    explicit CueButton (MidiParam* parameter);

    void paint (juce::Graphics&) override;

    bool isSet = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueButton)
};

class CueWaveform : public WaveformViewer
{
public:
    explicit CueWaveform (SamplePlayer* player);
    ~CueWaveform() override;

    // Chooses a marker, or a pending position on the view; never starts playback.
    void mouseDown (const juce::MouseEvent&) override;
    // "+" and "-" only.
    void buttonClicked (juce::Button*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    // The mirrored level envelope of the visible range, as painted.
    juce::Path buildCuePath (int w, int h) const;

    juce::TextButton addCueButton { "+" };
    juce::TextButton removeCueButton { "-" };
    float pendingCuePosition = -1.0f; // clip samples
    int selectedCue = -1;

private:
    // A press on a marker reaches mouseDown; the view's own events come directly.
    struct MarkerPressForwarder : juce::MouseListener
    {
        explicit MarkerPressForwarder (CueWaveform& v) : view (v) {}
        void mouseDown (const juce::MouseEvent& e) override
        {
            if (e.eventComponent != &view)
                view.mouseDown (e);
        }
        CueWaveform& view;
    };

    void paintPlayPosition (juce::Graphics&, const juce::Path& envelope, int s, int e, float w, float h);

    MarkerPressForwarder markerPresses { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueWaveform)
};

class CueControl : public ColorShiftingComponent,
                   public juce::TooltipClient,
                   public juce::ChangeListener
{
public:
    explicit CueControl (SamplePlayer* player);
    ~CueControl() override;

    juce::String getTooltip() override { return "Sampler Cues \nHot cues for this sampler, for beat juggling"; }
    void paint (juce::Graphics&) override { shiftColors(); }
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateCueButtons(); }

    // Each slot's buttons show whether its cue is set.
    void updateCueButtons();

    SamplePlayer* const player;
    juce::OwnedArray<CueButton> cueButtons;
    juce::OwnedArray<CueButton> clearButtons;
    std::unique_ptr<CueWaveform> waveform;

    static constexpr int numSlots = 8;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueControl)
};
