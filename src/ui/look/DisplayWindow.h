// A transient pop-up showing one line of text. It puts itself on the desktop at
// its first timer tick and deletes itself about two seconds later; nothing owns it.
// Made on the message thread or under its lock; other threads use showDisplayMessage.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DisplayWindow : public juce::Component,
                      private juce::Timer,
                      private juce::DeletedAtShutdown
{
public:
    explicit DisplayWindow (const juce::String& text);
    ~DisplayWindow() override;

    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;

    static constexpr int timerIntervalMs = 50;
    static constexpr juce::uint32 lifetimeMs = 2000;

    juce::String text;
    juce::uint32 shownAtMs = 0; // 0 until the first tick puts the window on the desktop

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
