// Quick control of one effect chain: four slot panels side by side on slots
// 0 to 3 of a host, followed through a referencer so that the host may go
// first. Every change message of the host makes sure it has four slots and
// binds the panels to them again. Message thread only.
#pragma once

#include "effects/host/EffectPanel.h"
#include "effects/host/EffectsReferencer.h"
#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class EffectsRack : public ColorShiftingComponent,
                    public juce::TooltipClient,
                    public juce::ChangeListener
{
public:
    static constexpr int numPanels = 4;

    explicit EffectsRack (EffectsHost* host);
    ~EffectsRack() override;

    juce::String getTooltip() override { return "Effects Rack\nQuick control of an effects chain"; }
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;

    void bindPanels();

    EffectsReferencer::Ptr referencer;
    juce::OwnedArray<EffectPanel> panels;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsRack)
};
