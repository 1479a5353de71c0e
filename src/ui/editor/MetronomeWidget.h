// The 130 × 18 tempo widget of the header: "BPM", a tap-tempo button, an
// editable tempo field and a strip lighting one cell per beat of the bar. It
// reads and writes the tempo of the process-wide play head; a tempo written
// here lasts until the host gives one. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MySharedData;

class MetronomeDisplay : public juce::Component,
                         public juce::Timer
{
public:
    MetronomeDisplay();
    ~MetronomeDisplay() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override { repaint(); }

    static constexpr int timerPeriodMs = 50;

private:
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeDisplay)
};

class MetronomeWidget : public juce::Component,
                        public juce::Timer,
                        public juce::Button::Listener,
                        public juce::Label::Listener
{
public:
    MetronomeWidget();
    ~MetronomeWidget() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void labelTextChanged (juce::Label* label) override;
    void timerCallback() override;

    juce::Label tempoLabel;
    juce::TextButton tapButton { "Tap" };
    MetronomeDisplay display;

    // The millisecond clock of the taps; tests set their own.
    std::function<double()> nowMs { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    static constexpr int timerPeriodMs = 50;
    static constexpr double tapLapseMs = 2000.0;
    static constexpr float minTempo = 20.0f, maxTempo = 300.0f;

private:
    void setPlayHeadTempo (double bpm);
    void showTapIdle();

    std::shared_ptr<MySharedData> sharedData;

public:
    double shownTempo = 120.0;
    double tapStartMs = 0.0; // 0 while no tap is pending

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeWidget)
};
