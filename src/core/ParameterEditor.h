// The panel that edits one parameter beyond its slider: the current range
// (a two-thumb slider over the full range), its MIDI mappings, and a monitor of
// the latest incoming MIDI messages from which "learn" adds a mapping.
//
// Message thread. The monitor reads the shared MIDI ring that the root's audio
// thread writes, without a lock: a row may show a message being replaced.
#pragma once

#include "core/MidiParam.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

// The latest incoming MIDI messages, newest first; a click picks the one to learn.
class MidiMonitor : public juce::Component,
                    private juce::Timer
{
public:
    MidiMonitor();
    ~MidiMonitor() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    // The ring's message shown in row (0: the newest). A copy, as the audio thread may write the slot.
    juce::MidiMessage getRowMessage (int row) const;
    const juce::MidiMessage& getSelectedMessage() const noexcept { return selected; }

    // Both controllers of one channel and number, or both notes (on or off) of one channel and note.
    static bool sameSource (const juce::MidiMessage& a, const juce::MidiMessage& b);

    static constexpr int rowPitch = 20;
    static constexpr int numRows = 10;
    static constexpr int oneLineHeight = 26; // lower than this shows only the newest message

private:
    void timerCallback() override { repaint(); }

    std::shared_ptr<MySharedData> sharedData;
    juce::MidiMessage selected;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};

class ParameterEditor : public juce::Component
{
public:
    // The parameter's MIDI mappings, newest first; a click on one switches its "fine" flag.
    class MidiMapUI : public juce::Component
    {
    public:
        explicit MidiMapUI (MidiParam* parameter);

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;

        static constexpr int rowPitch = 22;

    private:
        const juce::WeakReference<MidiParam> param;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMapUI)
    };

    explicit ParameterEditor (MidiParam* parameter);
    ~ParameterEditor() override;

    void resized() override;

    // A panel on the desktop may outlive an effect's parameter: then it edits nothing.
    const juce::WeakReference<MidiParam> param;
    juce::Slider rangeSlider;
    juce::TextButton learnButton { "learn" };
    MidiMonitor monitor;
    MidiMapUI mapList;

private:
    void rangeChanged();
    void learn();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEditor)
};
