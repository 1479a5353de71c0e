// The rows of an effect host's list of controls: a resizable panel with its
// name, an optional enable switch, a click that asks the host to focus its
// owner, and removal on Delete. PluginRow is the row of one effect slot and
// hears every change of it. Message thread only.
#pragma once

#include "effects/host/EffectsReferencer.h"
#include "effects/host/PluginReferencer.h"
#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MidiParam;
class TH_Button;

class DynamicControl : public ColorShiftingComponent,
                       public juce::ChangeBroadcaster,
                       public juce::TooltipClient,
                       public juce::KeyListener
{
public:
    explicit DynamicControl (const juce::String& name);
    DynamicControl (const juce::String& name, EffectsHost* host);
    ~DynamicControl() override;

    void setEnableParameter (MidiParam* param);

    virtual EffectsHost* getEffectsHost();
    virtual void saveRowState (juce::ValueTree) {}
    virtual void loadRowState (juce::ValueTree) {}
    virtual void saveRowLayout (juce::ValueTree) {}
    virtual void loadRowLayout (juce::ValueTree) {}

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originator) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    void resized() override;
    void paint (juce::Graphics&) override;
    juce::String getTooltip() override { return "Dynamic Control\n select a control to view"; }

    // Who owns the row takes it here when the user removes it; without a
    // handler the row leaves its parent and deletes itself. Either way the row
    // goes through one path only, so no owner deletes it a second time.
    std::function<void (DynamicControl&)> onRemove;

    static bool isPlainDeleteKey (const juce::KeyPress& key);

    EffectsReferencer::Ptr referencer;
    juce::ResizableCornerComponent resizer;
    std::unique_ptr<TH_Button> enableButton;
    juce::ComponentBoundsConstrainer constrainer;

protected:
    // Hands the row to its owner's handler, or deletes it. Nothing may touch
    // the row after this returns.
    void removeSelf();

private:
    void setUp (const juce::String& name, bool listensToKeys);

    juce::Component* lastPressSource = nullptr;
    juce::Time lastPressTime;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DynamicControl)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicControl)
};

class PluginRow : public DynamicControl,
                  public juce::ChangeListener
{
public:
    PluginRow (const juce::String& name, PluginReferencer* slotToShow);
    ~PluginRow() override;

    EffectsHost* getEffectsHost() override;
    virtual void slotRefreshed() {}
    virtual void slotChanged() {}

    void changeListenerCallback (juce::ChangeBroadcaster*) override { slotChanged(); }
    juce::String getTooltip() override { return "Plugin Row"; }

    PluginReferencer::Ptr slot;

private:
    // The slot may outlive its host while a row shows it.
    juce::WeakReference<EffectsHost> slotHost;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginRow)
};
