// The full-size row of one effect slot: a load button while the slot is
// empty; with an effect, the effect's own editor and around it the enable
// switch, remove, window, automation, save and browse buttons, a preset box
// and a meter. Rows that embed an editor are listed in openEffectViewRows so
// that an effect node can make them let go of a processor before it goes.
// Message thread only.
#pragma once

#include "effects/host/AutomationControl.h"
#include "effects/host/DynamicControl.h"
#include "ui/look/LevelIndicators.h"
#include "ui/look/PresetsComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InternalPlugin;
class MySharedData;

class EffectRowUI : public PluginRow,
                    public juce::Button::Listener,
                    public juce::ComboBox::Listener
{
public:
    static constexpr int automationWidth = 250;

    explicit EffectRowUI (PluginReferencer* slotToShow);
    ~EffectRowUI() override;

    void slotChanged() override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originator) override;
    juce::String getTooltip() override;

    void removeEffect();

    // Makes every row that embeds an editor of processor drop it, before the
    // processor is removed or replaced. The slots are left alone: a row shows
    // what replaces the processor at the slot's next change message.
    static void releaseEditorsOf (juce::AudioProcessor* processor);

    juce::Component* getEditor() const noexcept { return editor.get(); }

private:
    bool showsEffect() const;
    int getSlotIndex();
    void dropEditor();

    std::unique_ptr<juce::Component> editor;

public:
    AutomationControl automation;
    AudioLevelIndicator meter;
    PresetsComboBox presets;
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton viewButton { "view", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton automationButton { "automation", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton saveButton { "save", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageOnButtonBackground };

private:
    std::shared_ptr<MySharedData> sharedData;
    // The processor whose editor was released: no editor of it is built again.
    juce::WeakReference<InternalPlugin> releasedEffect;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectRowUI)
};
