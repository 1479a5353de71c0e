// The editor of a processor's parameter automation: which parameters are
// automated, and the modulation shaping the selected one. Opened from the
// header menu, embedded in effect rows and shown as a player's section.
//
// Always made with new: owners hold it through a SafePointer and delete it
// only while it still exists, because the framework deletes every editor
// still alive at shutdown. Message thread only.
#pragma once

#include "core/MidiParam.h"
#include "effects/host/AutomationList.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Slider.h"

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

    // The list follows the new processor; a null plugin keeps the rows and the selection.
    void setPlugin (InternalPlugin* plugin);
    InternalPlugin* getPlugin() const;

    // Binds the controls to the list's selected automator, or unbinds them.
    void refresh();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    juce::String getTooltip() override;

    // Off when a window around the editor draws the panel.
    bool drawBackground = true;

    WaveGeneratorGraph graph { nullptr };

private:
    juce::WeakReference<InternalPlugin> plugin;

    // Placeholders until an automator is shown; the four modulation ones are
    // then rebound to its value objects.
    MidiParam baseParam;
    MidiParam* target = nullptr;
    MidiParam rateParam, skewParam, phaseParam, depthParam;

public:
    TH_Slider valueSlider, depthSlider, rateSlider, skewSlider, phaseSlider;
    AutomationList list;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationControl)
};
