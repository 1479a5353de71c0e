#include "effects/host/AutomationControl.h"

#include "core/InternalPlugin.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

AutomationControl::AutomationControl()
{
    setName ("Automation");
    setColorShift (-0.1f, 1.05f);
    setSize (620, 320);
}

AutomationControl::~AutomationControl() = default;

void AutomationControl::setPlugin (InternalPlugin* newPlugin)
{
    plugin = newPlugin;
}

InternalPlugin* AutomationControl::getPlugin() const
{
    return plugin.get();
}

void AutomationControl::paint (juce::Graphics& g)
{
    shiftColors();

    if (drawBackground)
        drawFramedPanel (g, getLocalBounds().toFloat(), findColour (StyleSheet::panelColorId));
}

void AutomationControl::changeListenerCallback (juce::ChangeBroadcaster*) {}

juce::String AutomationControl::getTooltip()
{
    return {};
}
