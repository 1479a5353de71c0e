// The standalone app shows its own notice bar above the editor ("Audio input
// is muted to avoid feedback loop" with a "Settings..." button), painted pale
// yellow by the framework. Drawn with this system's palette its texts are
// pale on pale; this gives the bar the framework's own look, which it was
// made for. A plug-in has no such bar and is left alone. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class StandaloneNoticeLook
{
public:
    ~StandaloneNoticeLook();

    // Looks among the siblings of editor for the notice bar (the component
    // holding a label named "notification") and gives it the framework's look.
    void applyBeside (juce::Component& editor);

    juce::Component* getNoticeBar() const noexcept { return bar.getComponent(); }

private:
    juce::LookAndFeel_V4 frameworkLook;
    juce::Component::SafePointer<juce::Component> bar;
};
