// A transient pop-up showing one line of text. One without a parent puts itself on
// the desktop at its first timer tick; one inside a parent stays there and never
// reaches the desktop. Either shrinks towards its centre while it fades out (two
// seconds unless its shower says otherwise) and deletes itself when that ends;
// nothing owns it.
// Made on the message thread or under its lock; other threads use showDisplayMessage.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <functional>

class DisplayWindow : public ColorShiftingComponent,
                      private juce::Timer,
                      private juce::DeletedAtShutdown
{
public:
    explicit DisplayWindow (const juce::String& text);
    ~DisplayWindow() override;

    const juce::String& getText() const noexcept { return text; }
    bool isAnimating() noexcept { return animator.isAnimating (this); }

    void paint (juce::Graphics& g) override;

    // Narrows the window to fit inside area and lowers it until its text, drawn at
    // the paint's font, fits that width; then centres it in area. A window that
    // fits already keeps its size. Call before shrinkAndFade.
    void fitInside (juce::Rectangle<int> area);

    // The text's font at a window height.
    static juce::Font textFont (float windowHeight);

    // Timer ticks since the window went onto the desktop: the paint darkens and
    // turns its colours with them.
    float ticks = 0.0f;

    // Where it went onto the desktop, before it began to shrink (empty until then).
    juce::Rectangle<int> getStartBounds() const noexcept { return startBounds; }

    // Starts the shrink and fade now instead of at the first tick: to half size around
    // the centre, alpha 0. With a proxy the window hides behind a snapshot of itself
    // (it needs a parent for that). Once started, the window never goes onto the desktop.
    void shrinkAndFade (int durationMs, bool useProxy, double startSpeed);

    static constexpr int animationMs = 2000;

    // Told, on the message thread, of each text as its window goes onto the desktop.
    // A window lives there two seconds; whoever must see every message listens here.
    static std::function<void (const juce::String&)> onDesktop;

private:
    void timerCallback() override;

    juce::String text;
    juce::ComponentAnimator animator;
    juce::Rectangle<int> startBounds;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
