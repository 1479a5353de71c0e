/*
 * Draws the favourite slots and handles their clicks. Each slot works on its own copy of a preset
 * name: the row fills the copies from the processor's favourites when built, clicks change only
 * the copies, and the row's destructor writes them back. The slots also listen to the processor so
 * that the highlight follows its current preset. With a null processor they still draw but ignore
 * clicks.
 */
#include "ui/editor/PresetQuickLaunch.h"

#include "core/InternalPlugin.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

PresetQuickLaunch::PresetButton::PresetButton (InternalPlugin* p)
    : processor (p)
{
    if (processor != nullptr)
        processor->addListener (this);

    setRepaintsOnMouseActivity (true);
}

PresetQuickLaunch::PresetButton::~PresetButton()
{
    // The processor is held by plain pointer and used here, so it has to outlive the slots.
    if (processor != nullptr)
        processor->removeListener (this);
}

void PresetQuickLaunch::PresetButton::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // The lambda takes a copy of the safe pointer, which reads as null on the message thread if
    // the slot was deleted before the call ran.
    juce::MessageManager::callAsync ([button = self]
    {
        if (button != nullptr)
            button->repaint();
    });
}

bool PresetQuickLaunch::PresetButton::isPointerOverClearZone() const
{
    const auto pointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    // For a slot 100 pixels wide this is true beyond x = 75, the same boundary at which mouseDown
    // switches from loading to emptying.
    return pointer.x - (float) getScreenX() > (float) (getWidth() - clearZoneWidth);
}

void PresetQuickLaunch::PresetButton::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const bool over = isMouseOver (true);

    auto c = findColour (StyleSheet::controlColorId);

    if (over)
        c = c.withMultipliedBrightness (1.5f);

    // The two factors multiply: a filled slot under the pointer gets 1.5 × 1.2 = 1.8 times the
    // base brightness.
    if (presetName.isNotEmpty())
        c = c.withMultipliedBrightness (1.2f);

    g.setColour (c);
    g.fillRoundedRectangle (juce::Rectangle<float> (2.0f, 2.0f, (float) w - 4.0f, (float) h - 4.0f), (float) (h / 4));

    const bool current = processor != nullptr && presetName == processor->getCurrentPresetName();
    g.setColour (findColour (current ? StyleSheet::accentColorId : StyleSheet::textColorId));
    g.drawText (presetName.isEmpty() ? " - set - " : presetName, juce::Rectangle<int> (10, 4, w - 39, h - 8),
                juce::Justification::centredLeft, true);

    g.setFont (juce::Font (15.0f));
    g.setColour (juce::Colour (0xffd3d3d3));

    if (presetName.isNotEmpty() && over && isPointerOverClearZone())
        g.setColour (juce::Colour (0xff8b0000));

    g.drawText (presetName.isEmpty() ? "+" : "x", juce::Rectangle<int> (w - 23, (int) ((float) (h / 2) - 7.5f), 15, 15),
                juce::Justification::centred, false);

    drawLightedPanel (g, *this);
}

void PresetQuickLaunch::PresetButton::mouseDown (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;

    if (presetName.isEmpty())
    {
        processor->getPresetList(); // scans the presets once, so the current name is known
        // If no preset is current the name is empty and the slot simply stays free.
        presetName = processor->getCurrentPresetName();
    }
    else if (e.x <= getWidth() - clearZoneWidth)
    {
        processor->loadPresetByName (presetName);
    }
    else
    {
        presetName = {};
    }
}

//==============================================================================
PresetQuickLaunch::PresetQuickLaunch (InternalPlugin* p)
    : processor (p)
{
    for (int i = 0; i < numSlots; ++i)
    {
        auto* slot = slots.add (new PresetButton (processor));
        addAndMakeVisible (slot);

        // A missing favourite leaves the slot free. The processors name their one
        // program after the current preset for hosts' sake, which is no favourite.
        if (processor != nullptr && processor->favourites.size() > i)
            slot->presetName = processor->favourites[i];
    }
}

PresetQuickLaunch::~PresetQuickLaunch()
{
    if (processor != nullptr)
    {
        // Free slots are written as empty names, so slot i stays favourite i next time. Entries
        // beyond the last slot are left alone.
        for (int i = 0; i < slots.size(); ++i)
        {
            if (processor->favourites.size() > i)
                processor->favourites.set (i, slots[i]->presetName);
            else
                processor->favourites.add (slots[i]->presetName);
        }
    }

    // The slots hold the only edited names, so they may go only after the loop above.
    slots.clear();
}

void PresetQuickLaunch::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::panelColorId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (StyleSheet::controlColorId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

void PresetQuickLaunch::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // One slot per 100 pixels, between 4 and 10: a width of 650 gives 6 slots of 642 / 6 = 107
    // pixels.
    const int count = juce::jlimit (4, numSlots, w / 100);
    const float s = (float) (w - 8) / (float) count;

    for (int j = 0; j < slots.size(); ++j)
    {
        auto* slot = slots[j];
        // A slot that does not fit is only hidden; it keeps its name and is still written back.
        slot->setVisible (j < count);

        if (j < count)
            slot->setBounds ((int) ((float) j * s + 4.0f), 4, (int) s, (int) ((float) h - 8.0f));
    }
}
