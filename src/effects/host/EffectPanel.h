// The small panel through which the user handles one effect slot: the
// effect's name and menu, the enable, view and presets buttons, and the
// slot's first macros on knobs or on an XY pad. Its form follows its size:
// compact below a height of 100, a list when narrow or wide, a pad between.
// It also loads an effect whose identifier is dragged onto it.
// Message thread only.
#pragma once

#include "effects/host/PluginReferencer.h"
#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MidiParam;
class MySharedData;
class TH_Button;
class TH_Slider;

// The background shared by the slot panel and every dynamic-control row.
void drawGradientPanel (juce::Graphics& g, juce::Component& c);

// The slot's name with chooser arrows; any press opens the effect menu.
class EffectSelector : public ColorShiftingComponent,
                       public juce::ChangeListener
{
public:
    EffectSelector (PluginReferencer::Ptr slotToShow, std::shared_ptr<MySharedData> sharedDataToUse);
    ~EffectSelector() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    juce::String getDisplayedText() const;

private:
    PluginReferencer::Ptr slot;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectSelector)
};

// Plays two macros at once: X left to right, Y bottom to top, both 0..1.
class XY_EffectPad : public ColorShiftingComponent
{
public:
    XY_EffectPad (MidiParam* x, MidiParam* y);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    MidiParam* const xParam;
    MidiParam* const yParam;

private:
    void setFromPosition (juce::Point<float> position);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_EffectPad)
};

class EffectPanel : public ColorShiftingComponent,
                    public juce::ChangeListener,
                    public juce::Button::Listener,
                    public juce::DragAndDropTarget
{
public:
    static constexpr int maxKnobs = 4;

    explicit EffectPanel (PluginReferencer::Ptr slotToShow);
    ~EffectPanel() override;

    void refresh();
    void setSlot (PluginReferencer* newSlot);
    PluginReferencer* getSlot() const noexcept { return slot.get(); }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override { repaint(); }
    void mouseEnter (const juce::MouseEvent& e) override { ColorShiftingComponent::mouseEnter (e); repaint(); }
    void mouseExit (const juce::MouseEvent& e) override { ColorShiftingComponent::mouseExit (e); repaint(); }

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // The list form by ratio; painted with a background only above 100 high.
    bool isListShape() const;

private:
    void layOutCompact();
    void layOutList();
    void layOutPad();
    void refreshControls();
    void setDragActive (bool active);

    PluginReferencer::Ptr slot;

public:
    EffectSelector selector;
    juce::OwnedArray<TH_Slider> knobs;
    std::unique_ptr<TH_Button> enableButton;
    juce::DrawableButton viewButton { "viewPlugin", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton presetsButton { "browse presets", juce::DrawableButton::ImageOnButtonBackground };

private:
    std::shared_ptr<MySharedData> sharedData;

public:
    XY_EffectPad pad;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPanel)
};
