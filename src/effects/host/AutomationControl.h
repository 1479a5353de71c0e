// The editor of a processor's parameter automation: which parameters are
// automated, and the modulation shaping the selected one. Opened from the
// header menu, embedded in effect rows and shown as a player's section.
// Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;

class AutomationControl : public ColorShiftingComponent,
                          public juce::ChangeListener,
                          public juce::TooltipClient,
                          public juce::DeletedAtShutdown
{
public:
    AutomationControl();
    ~AutomationControl() override;

    // A null plugin is accepted.
    void setPlugin (InternalPlugin* plugin);
    InternalPlugin* getPlugin() const;

    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    juce::String getTooltip() override;

    // Off when a window around the editor draws the panel.
    bool drawBackground = true;

private:
    juce::WeakReference<InternalPlugin> plugin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationControl)
};
