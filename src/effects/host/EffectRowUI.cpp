/*
 * Runs the row of one effect slot, which shows either a large load button or the loaded effect
 * with its presets, editor and automation strip. Slot changes arrive at slotChanged(), which sets
 * what is visible and calls resized(). That does more than place children: it also makes the
 * editor of a native effect when there is none and sizes the row to fit it. Rows with an editor
 * are kept in openEffectViewRows, where releaseEditorsOf() finds those showing a given processor.
 */
#include "effects/host/EffectRowUI.h"

#include "browser/PresetBrowserLayout.h"
#include "core/InternalPlugin.h"
#include "effects/host/EffectMenu.h"
#include "effects/host/PluginWindow.h"
#include "library/PresetSavePanel.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"
#include "ui/editor/Screen.h"
#include "ui/look/SettingsWindow.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_Button.h"

namespace
{
// JUCE stores the colours set on a component as properties with this prefix, so copying them
// passes on the row's own colours and leaves its other properties behind.
void effectRowCopyColours (juce::Component& from, juce::Component& to)
{
    auto& props = from.getProperties();

    for (int i = 0; i < props.size(); ++i)
        if (props.getName (i).toString().startsWith ("jcclr_"))
            to.getProperties().set (props.getName (i), props.getValueAt (i));
}
} // namespace

EffectRowUI::EffectRowUI (PluginReferencer* slotToShow)
    : PluginRow ("Effect", slotToShow),
      meter (slotToShow != nullptr ? slotToShow->effect.get() : nullptr, "name", true),
      presets (slotToShow),
      sharedData (slotToShow != nullptr ? slotToShow->sharedData : nullptr)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    const int allEdges = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                       | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom;

    automation.setName ("automation");

    loadButton.setButtonText ("load");
    loadButton.setTooltip ("Load\nLoad a sample, or manage the library");
    loadButton.setConnectedEdges (allEdges);
    loadButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    loadButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);

    viewButton.setButtonText ("viewUI");
    viewButton.setTooltip ("View Plugin\nView the UI");
    viewButton.setConnectedEdges (allEdges);
    viewButton.setAlwaysOnTop (true);

    automationButton.setClickingTogglesState (true);
    automationButton.setTooltip ("Automation Control");
    automationButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    saveButton.setTooltip ("save preset");
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    browseButton.setTooltip ("browse presets");
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);

    if (sheet != nullptr)
    {
        loadButton.setImages (&sheet->ringIcon, nullptr, nullptr, nullptr, &sheet->folderIcon);
        viewButton.setImages (&sheet->windowIcon);
        automationButton.setImages (&sheet->automationIcon);
        saveButton.setImages (&sheet->savePresetIcon);
        browseButton.setImages (&sheet->searchIcon);
    }

    setOpaque (false);
    setVisible (true);
    addKeyListener (this);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setName ("Effect");

    if (slot != nullptr)
        setComponentID ("Effect" + juce::String (getSlotIndex()));

    for (auto* button : { &loadButton, &viewButton, &automationButton, &saveButton, &browseButton })
    {
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (button);
        button->addListener (this);
    }

    addAndMakeVisible (meter);
    addAndMakeVisible (presets);
    addAndMakeVisible (automation);
    // The strip's width doubles as its open state: 0 means closed, and resized() reads it to share
    // out the row.
    automation.setSize (0, 0);

    if (slot != nullptr)
    {
        if (slot->effect->hostsProcessor())
            automation.setPlugin (slot->effect->getInternalPlugin());

        setEnableParameter (&slot->effect->enabledParam);
    }

    // Comes last, because it may make the editor and resize the row, which uses the children set
    // up above.
    slotChanged();
}

// The list holds plain pointers, so the row leaves it first. The strip lets go of its plugin, and
// the editor leaves its parent before it is deleted.
EffectRowUI::~EffectRowUI()
{
    openEffectViewRows.removeAllInstancesOf (this);
    automation.setPlugin (nullptr);

    if (editor != nullptr)
        removeChildComponent (editor.get());

    editor.reset();
}

int EffectRowUI::getSlotIndex()
{
    // The node finds its index through its host, which may be gone.
    return slot != nullptr && getEffectsHost() != nullptr ? slot->effect->getSlotIndex() : -1;
}

// A slot waiting to be cleared counts as empty here even though it still hosts its processor. Code
// that needs only the processor asks hostsProcessor() instead.
bool EffectRowUI::showsEffect() const
{
    return slot != nullptr && slot->effect->hostsProcessor() && ! slot->pendingClear.load();
}

// Deletes the editor and detaches and closes the automation strip, so that neither refers to the
// plugin any longer. A second call changes nothing more, so it may run for an empty row. The row
// keeps its own size.
void EffectRowUI::dropEditor()
{
    if (editor != nullptr)
    {
        removeChildComponent (editor.get());
        editor.reset();
    }

    openEffectViewRows.removeAllInstancesOf (this);
    automation.setPlugin (nullptr);
    automation.setSize (0, automation.getHeight());
    automationButton.setToggleState (false, juce::dontSendNotification);
}

// Brings the row in line with the slot and can be called at any time, also without a slot. An
// editor that exists stays while an effect is shown; otherwise it is dropped. The final resized()
// may make a new one.
void EffectRowUI::slotChanged()
{
    if (slot != nullptr)
        meter.setAudioNode (slot->effect.get(), true);

    const bool shown = showsEffect();

    if (shown)
    {
        presets.setVisible (true);
        saveButton.setVisible (true);
        browseButton.setVisible (true);
    }
    else
    {
        dropEditor();
        automation.setSize (0, 0);
        presets.setVisible (false);
        saveButton.setVisible (false);
        browseButton.setVisible (false);
        setName ("Effect");
    }

    loadButton.setToggleState (slot != nullptr && slot->effect->hostsProcessor(), juce::dontSendNotification);
    resized();
}

void EffectRowUI::releaseEditorsOf (juce::AudioProcessor* processor)
{
    if (processor == nullptr)
        return;

    // Goes backwards because dropEditor() takes the row out of this list, which would make a
    // forward loop skip the next one.
    for (int i = openEffectViewRows.size(); --i >= 0;)
    {
        auto* row = openEffectViewRows[i];

        if (row == nullptr || row->slot == nullptr || row->slot->effect->getProcessor() != processor)
            continue;

        // The slot is left as it is: it may be taking a new effect, which the
        // row shows at the slot's next change message.
        row->releasedEffect = row->slot->effect->getInternalPlugin();
        row->dropEditor();
        row->loadButton.setToggleState (false, juce::dontSendNotification);
    }
}

void EffectRowUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const bool hosts = slot != nullptr && slot->effect->hostsProcessor();

    if (showsEffect())
    {
        auto* processor = slot->effect->getProcessor();
        setComponentID ("Effect" + juce::String (getSlotIndex()));
        setName (processor->getName());
        const int acW = automation.getWidth();

        if (w > 50)
        {
            if (w > 140)
            {
                // With w = 300 the preset name covers 100 to 200, followed by the save button to
                // 217 and the browse button to 234.
                presets.setBounds (w / 2 - 50, 3, 100, 17);
                saveButton.setBounds (w / 2 + 50, 3, 17, 17);
                browseButton.setBounds (w / 2 + 67, 3, 17, 17);
            }

            // The 17 pixels right of the strip are left for the level meter placed at the end.
            automation.setBounds (w - acW - 17, 20, acW, h - 30);
            automation.setVisible (true);
        }
        else
        {
            automation.setVisible (false);
        }

        auto* internal = slot->effect->getInternalPlugin();
        // True for the plugin whose editor releaseEditorsOf() dropped. Without this test, a layout
        // before the slot's next change would make a new editor for it.
        const bool released = internal != nullptr && releasedEffect.get() == internal;

        // Only effects of this category are shown inside the row; the view button opens a window
        // for any processor.
        if (slot->effect->getPluginDescription().category == "Native" && editor == nullptr
            && internal != nullptr && ! released)
        {
            // An effect without an editor of its own is shown without one.
            if (auto* made = internal->createUI())
            {
                // Must be stored before the setSize() below, which enters resized() again: the
                // editor is then no longer null, so no second one is made.
                editor.reset (made);
                openEffectViewRows.addIfNotAlreadyThere (this);
                editor->setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
                editor->setWantsKeyboardFocus (true);
                effectRowCopyColours (*this, *editor);

                const int ew = editor->getWidth();
                const int eh = editor->getHeight();
                const int minW = juce::jmax (0, (int) (0.7 * ew));
                const int minH = juce::jmax (0, (int) (0.7 * eh));
                // An editor 400 wide gives widths from 280 to 800. The jmax calls keep each
                // maximum from falling below its minimum, which the constrainer requires.
                constrainer.setSizeLimits (minW, minH, juce::jmax (minW, 2 * ew), juce::jmax (minH, 2 * ew));
                addAndMakeVisible (editor.get());
                editor->setTopLeftPosition (20, 22);
                setSize (ew + acW + 20, eh + 20);
                return; // setSize laid the row out again
            }
        }

        // Leaves 20 pixels on the left and 20 before the strip or, when that is closed, before the
        // right edge.
        if (editor != nullptr && w > 20)
            editor->setBounds (20, 22, w - acW - 40, h - 30);
    }
    else if (w > 50)
    {
        loadButton.setVisible (true);
        viewButton.setVisible (false);
        automationButton.setVisible (false);
    }

    // Asks for the processor alone, so a row whose clear is still pending keeps the small corner
    // buttons although its editor has gone.
    if (w > 50 && hosts)
    {
        loadButton.setVisible (true);
        loadButton.setToggleState (true, juce::dontSendNotification);
        loadButton.setBounds (w - 17, 2, 15, 15);
        viewButton.setVisible (true);
        viewButton.setBounds (w - 32, 2, 15, 15);
        automationButton.setVisible (slot->effect->hostsInternalPlugin());
        automationButton.setBounds (w - 47, 2, 15, 15);
    }
    else if (w > 50)
    {
        // An empty row shows one larger load button near its middle: 200 by 100 puts it at 85, 33.
        loadButton.setBounds (w / 2 - 15, h / 2 - 17, 30, 30);
        viewButton.setVisible (false);
        automationButton.setVisible (false);
    }
    else
    {
        loadButton.setVisible (false);
        viewButton.setVisible (false);
    }

    DynamicControl::resized();
    meter.setBounds (w - 15, h - 50, 10, 40);
}

void EffectRowUI::removeEffect()
{
    if (slot != nullptr && slot->effect->hostsProcessor())
        slot->clearPlugin();

    loadButton.setToggleState (false, juce::dontSendNotification);
    // Called directly so that the row need not wait for the slot's change message; a pending clear
    // already counts as empty.
    slotChanged();
}

void EffectRowUI::buttonClicked (juce::Button* button)
{
    if (slot == nullptr)
        return;

    auto* processor = slot->effect->hostsProcessor() ? slot->effect->getProcessor() : nullptr;

    if (button == &loadButton)
    {
        // One button does both jobs: it removes a hosted effect, and opens the menu when there is
        // none.
        if (processor != nullptr)
            removeEffect();
        else if (sharedData != nullptr)
            EffectMenu::show (loadButton, slot, *sharedData);
    }
    else if (button == &viewButton)
    {
        if (processor != nullptr)
            PluginWindow::getWindowFor (processor);
    }
    else if (button == &automationButton)
    {
        // The button flips its state before it reports the click, so this is already the new
        // state.
        const bool on = automationButton.getToggleState();

        // dropEditor() detaches the strip from its plugin, so it may need attaching again on
        // opening.
        if (on && automation.getPlugin() == nullptr && processor != nullptr)
            automation.setPlugin (slot->effect->getInternalPlugin());

        // The strip changes width before the row does, because setSize() runs resized(), which
        // reads that width. The row grows or shrinks by the same amount, so the editor keeps its
        // width.
        automation.setSize (on ? automationWidth : 0, automation.getHeight());
        setSize (getWidth() + (on ? automationWidth : -automationWidth), getHeight());
        resized();
    }
    else if (button == &saveButton)
    {
        if (processor != nullptr && slot->effect->hostsInternalPlugin())
            new Screen (new SettingsWindow ("Save Preset", new PresetSavePanel (slot->effect->getInternalPlugin())));

        resized();
    }
    else if (button == &browseButton)
    {
        if (processor != nullptr && slot->effect->getInternalPlugin() != nullptr)
            new Screen (new SettingsWindow (processor->getName() + " Presets",
                                            new PresetBrowserLayout (slot->effect->getInternalPlugin())));
    }
}

bool EffectRowUI::keyPressed (const juce::KeyPress& key, juce::Component* originator)
{
    // The row itself must hold the focus, not a child, so Delete typed in a field of the editor
    // does not remove the effect. It empties the slot and leaves the row in place.
    if (originator != this || ! hasKeyboardFocus (false) || ! isPlainDeleteKey (key))
        return false;

    removeEffect();
    return true;
}

juce::String EffectRowUI::getTooltip()
{
    // Without an editor the cast of a null pointer gives null, and the row's own text is used.
    if (auto* client = dynamic_cast<juce::TooltipClient*> (editor.get()))
        return client->getTooltip();

    return "Effect Control\nAdd an effect here";
}
