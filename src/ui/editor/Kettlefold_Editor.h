// The main processor's view: three pages chosen by the tabs "LEARN", "BUILD"
// and "MIX" over a row of the six pad boxes. LEARN teaches the pads and shows
// the analysis, BUILD edits and records the one-bar beat and drags it out as a
// MIDI file, MIX balances and equalises "Thru" and "Beats" and routes the two
// effect slots.
//
// Message thread. The routing flags, the clip's grid and recording flag and
// the pads' sensitivities are single atomic writes; ring frames are copied one
// per hold of the ring's lock, a pad's frame under its padLock. The editor
// never waits for the audio or analysis threads.
#pragma once

#include "core/MidiParam.h"
#include "effects/host/EffectPanel.h"
#include "engine/KettlerunProc.h"
#include "ui/editor/FFT_BinsGraph.h"
#include "ui/editor/FFT_Frame_Row.h"
#include "ui/editor/FingerprintBox.h"
#include "ui/editor/SamplerControls.h"
#include "ui/editor/SmokeGraph.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/LevelIndicators.h"
#include "ui/look/NameAndValueLabel.h"
#include "ui/look/TH_Slider.h"
#include "ui/sampler/AudioNodeUI.h"
#include "ui/sampler/StepSeqViewer.h"

#include <memory>

class MySharedData;

class Kettlefold_Editor : public ColorShiftingComponent,
                          public juce::Button::Listener,
                          public juce::Value::Listener,
                          public juce::ComboBox::Listener,
                          public juce::ChangeListener
{
public:
    // A page tab: darker and closed at the bottom while not selected.
    class TabButton : public juce::TextButton
    {
    public:
        explicit TabButton (const juce::String& tabText);
        void paint (juce::Graphics& g) override;
    };

    // The BUILD page's "Rec": a record circle that pulses while on, and "REC".
    class RecordButton : public juce::TextButton
    {
    public:
        RecordButton();
        void paint (juce::Graphics& g) override;
    };

    explicit Kettlefold_Editor (KettlerunProc* processor);
    ~Kettlefold_Editor() override;

    // Applies the tab states to the components, the routing flags to their
    // buttons, then lays out and repaints.
    void updatePages();

    void mouseDown (const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void buttonClicked (juce::Button*) override { resized(); }
    void valueChanged (juce::Value&) override {}
    void comboBoxChanged (juce::ComboBox*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // "get midi": writes the clip to a new temporary ".midi" file and drags it
    // out; a failed write starts no drag and says so. True when a drag started.
    bool exportMidi();
    const juce::TemporaryFile* getExportedMidiFile() const noexcept { return exportedMidiFile.get(); }

    // The LEARN page's title over the lower panel: the frame on show, else the
    // selected pad, else "Input Viewer".
    juce::String getLearnTitle();

    static constexpr int defaultWidth = 700, defaultHeight = 550;
    static constexpr float snapGrid = 0.0625f; // a sixteenth of the bar

    KettlerunProc* const processor;

private:
    std::shared_ptr<MySharedData> sharedData;

    void selectPage (TabButton& tab);
    void selectSubPage (TabButton& tab);
    void setRouting (int slot, bool thru);
    void inspectRingFrame (const juce::MouseEvent& e);
    void inspectPadFrame (int pad);
    void layOutLearnPage (int w, int h);
    void layOutBuildPage (int w, int h);
    void layOutMixPage (int w, int h);
    juce::Colour accentColour();

public:
    juce::OwnedArray<FingerprintBox> padBoxes;
    juce::OwnedArray<TH_Slider> parameterSliders;
    FFT_BinsGraph binsGraph;
    SmokeGraph onsetGraph;
    FFT_Frame_Row featureRows;
    StepSeqViewer stepGrid;

private:
    std::unique_ptr<juce::TemporaryFile> exportedMidiFile;

public:
    EffectPanel thruEffectPanel;
    EffectPanel beatsEffectPanel;
    RecordButton recordButton;
    AudioLevelIndicator thruMeter;
    AudioLevelIndicator beatsMeter;
    TabButton learnTab { "LEARN" }, buildTab { "BUILD" }, mixTab { "MIX" };
    TabButton spectrumTab { "Spectrum" }, thresholdsTab { "Thresholds" }, infoTab { "Info" };
    juce::DrawableButton refreshButton { "refresh all", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton snapButton { "snap to grid", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton exportButton { "get midi", juce::DrawableButton::ImageOnButtonBackground };
    juce::TextButton thruPanelThruButton { "Thru" }, thruPanelBeatsButton { "Beats" };
    juce::TextButton beatsPanelThruButton { "Thru" }, beatsPanelBeatsButton { "Beats" };
    MidiParam matchingParam { "Matching", MidiParam::Range (0.0f, 1.0f) };
    MidiParam varianceParam { "Variance", MidiParam::Range (0.0f, 1.0f) };
    MidiParam thresholdParam { "Threshold", MidiParam::Range (0.0f, 1.0f) };
    TH_Slider matchingSlider { &matchingParam };
    TH_Slider varianceSlider { &varianceParam };
    TH_Slider thresholdSlider { &thresholdParam };
    juce::OwnedArray<AudioNodeUI> mixerStrips;
    SamplerControls samplerStrip;
    TH_Slider crossfadeSlider;
    MidiLevelIndicator midiMeter;

    // Whether the last "get midi" press started a drag.
    bool lastExportDragStarted = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kettlefold_Editor)
};
