/*
 * Shows the current preset or program of a processor and lets the user pick another from a popup
 * menu. The box follows either one given processor or whatever effect a slot holds. refreshPresets
 * builds text and menu in advance, on construction and after change notices, and mouseDown merely
 * opens that menu. Item ids are list index plus one, because a result of 0 means the menu was
 * dismissed; handleMenuResult undoes the shift. An InternalPlugin offers preset files grouped by
 * pack, another processor its programs.
 */
#include "ui/look/PresetsComboBox.h"

#include "core/InternalPlugin.h"
#include "effects/host/PluginReferencer.h"
#include "plugin/MySharedData.h"
#include "ui/look/Painters.h"
#include "ui/look/StyleSheet.h"

namespace
{
const juce::Identifier presetBoxNameId ("name");
const juce::Identifier presetBoxPriceId ("price");
const juce::Identifier presetBoxOwnedId ("owned");
const juce::Identifier presetBoxVersionId ("product_version");

const juce::String presetBoxPlaceholder (" presets ");
constexpr juce::uint32 presetBoxProgramColour = 0xffadd8e6; // light blue
constexpr juce::uint32 presetMenuItemGreen = 0xff008000;
constexpr juce::uint32 presetMenuItemGrey = 0xff808080;
} // namespace

//==============================================================================
PresetMenuItem::PresetMenuItem (juce::ValueTree record)
    : juce::PopupMenu::CustomComponent (true),
      presetTree (std::move (record)),
      sharedData (MySharedData::getInstance())
{
}

PresetMenuItem::~PresetMenuItem() = default;

void PresetMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 170;
    idealHeight = 20;
}

// Starts from a nearly grey text colour, turns the hue by screen position, mixes in half grey and
// then perhaps a quarter green. At screen position (200, 300) the turn is (0.2 + 0.3) / 10 = 0.05.
// paint uses the result for the text and a much darker shade of it for the background.
juce::Colour PresetMenuItem::getBaseColour() const
{
    auto c = findColour (StyleSheet::textColorId).withSaturation (0.1f);
    const auto onScreen = getScreenPosition();
    // Entries lower or further right lie a little further along the hue circle.
    c = c.withRotatedHue (((float) onScreen.x / 1000.0f + (float) onScreen.y / 1000.0f) / 10.0f);
    c = c.interpolatedWith (juce::Colour (presetMenuItemGrey), 0.5f);

    // Only store presets carry a price; owned or free ones are tinted.
    if (presetTree.hasProperty (presetBoxPriceId)
        && ((bool) presetTree.getProperty (presetBoxOwnedId, false) || (int) presetTree.getProperty (presetBoxPriceId, 1) == 0))
        c = c.interpolatedWith (juce::Colour (presetMenuItemGreen), 0.25f);

    return c;
}

void PresetMenuItem::paint (juce::Graphics& g)
{
    const auto c = getBaseColour();
    g.fillAll (c.withMultipliedLightness (0.2f));

    auto text = presetTree[presetBoxNameId].toString();

    if (sharedData->debugMode)
        text << " : " << presetTree[presetBoxVersionId].toString();

    g.setColour (c);
    g.setFont (getLookAndFeel().getPopupMenuFont());
    g.drawText (text, 2, 2, getWidth() - 4, getHeight() - 4, juce::Justification::centredLeft, true);
}

//==============================================================================
PresetsComboBox::PresetsComboBox (juce::AudioProcessor* processorToShow)
    : processor (processorToShow),
      sharedData (MySharedData::getInstance())
{
    // Our own processors tell of loads and of the preset's changed mark with a
    // change message. Their parameter notices come on the audio thread (host
    // automation), walking the processor's listeners without a lock, so a box
    // closing meanwhile must not be among them.
    if (auto* plugin = dynamic_cast<InternalPlugin*> (processor))
        plugin->addChangeListener (this);
    else if (processor != nullptr)
        processor->addListener (this);

    // Fills text and menu straight away, so the first click already has something to open.
    refreshPresets();
}

// Keeps no processor of its own: getProcessor asks the slot afresh on each call, so a change
// message from the slot is enough to show a newly loaded or removed effect.
PresetsComboBox::PresetsComboBox (PluginReferencer* slotToFollow)
    : slot (slotToFollow),
      sharedData (MySharedData::getInstance())
{
    if (slot != nullptr)
        slot->addChangeListener (this);

    refreshPresets();
}

// Mirrors the registrations of the constructors, choosing the list by the same cast. The processor
// or slot is used here, so it must still exist when the box is destroyed.
PresetsComboBox::~PresetsComboBox()
{
    if (auto* plugin = dynamic_cast<InternalPlugin*> (processor))
        plugin->removeChangeListener (this);
    else if (processor != nullptr)
        processor->removeListener (this);

    if (slot != nullptr)
        slot->removeChangeListener (this);
}

// A processor given at construction takes precedence over the slot. Null means an empty slot or
// nothing to follow, and callers have to handle it.
juce::AudioProcessor* PresetsComboBox::getProcessor() const
{
    if (processor != nullptr)
        return processor;

    if (slot != nullptr && slot->effect != nullptr)
        return slot->effect->getProcessor();

    return nullptr;
}

void PresetsComboBox::refreshPresets()
{
    // No lock of the slot's effect: its processor is only swapped on this thread,
    // and the audio thread, which takes that lock every block, must never wait on
    // the preset scans below.
    auto* current = getProcessor();

    // The old displayText may stay, because paint does not use it while there is no processor.
    if (current == nullptr)
    {
        setEnabled (false);
        repaint();
        return;
    }

    // The menu is rebuilt from nothing; without clearing, each refresh would append the entries
    // again.
    menu.clear();
    setEnabled (true);

    if (auto* plugin = dynamic_cast<InternalPlugin*> (current))
        fillPresetMenu (*plugin);
    else
        fillProgramMenu (*current);

    repaint();
}

// Item ids come from a preset's place in presetFileNames, not from its place in the submenu, since
// loadPresetAt is later given that index.
void PresetsComboBox::fillPresetMenu (InternalPlugin& plugin)
{
    displayText = plugin.getCurrentPresetName();

    // The marks tell a named preset's changes apart; around no name they would read
    // "**", so an unnamed one keeps the placeholder, changed or not.
    if (plugin.isDirty() && displayText.isNotEmpty())
        displayText = "*" + displayText + "*";

    if (sharedData->debugMode)
        displayText << " - " << plugin.getStateTree()[presetBoxVersionId].toString();

    if (! plugin.presetsScanned)
    {
        // The flag belongs to the plugin, so a second box on the same one does not scan again. It
        // is set before the scans, so a refresh entered during them would not start them anew.
        plugin.presetsScanned = true;
        plugin.rescanPresets (true);
        plugin.rescanPresets (false);
    }

    const auto allNames = plugin.presetFileNames;
    auto packs = plugin.getPackFolders();
    // The empty name stands for presets outside the packs. Added last, it forms the final submenu,
    // titled "No Pack".
    packs.add ({});

    if (packs.size() == 1)
        return;

    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());

    for (const auto& pack : packs)
    {
        const auto files = plugin.getPresetFilesInPack (pack);

        // A pack without presets gets no submenu.
        if (files.isEmpty())
            continue;

        juce::PopupMenu submenu;

        for (const auto& file : files)
        {
            const int index = allNames.indexOf (file, true);

            // A file missing from the full list has no index that could be loaded, so it is left
            // out. One at index 4 gets id 5.
            if (index < 0)
                continue;

            submenu.addCustomItem (index + 1, std::make_unique<PresetMenuItem> (plugin.createPresetTree (file)),
                                   nullptr, file);
        }

        // The menu takes ownership of its icon, hence a copy for each submenu. Under a look and
        // feel other than StyleSheet there is no icon.
        menu.addSubMenu (pack.isEmpty() ? juce::String ("No Pack") : pack, submenu, true,
                         sheet != nullptr ? sheet->packIcon.createCopy() : nullptr, false, 0);
    }
}

void PresetsComboBox::fillProgramMenu (juce::AudioProcessor& other)
{
    const int currentProgram = other.getCurrentProgram();
    displayText = other.getProgramName (currentProgram);

    for (int i = 0; i < other.getNumPrograms(); ++i)
    {
        auto name = other.getProgramName (i);

        if (name.isEmpty())
            name = "program";

        // The hue drifts down the list: program 50 is a tenth of a turn away from light blue.
        menu.addColouredItem (i + 1, name, juce::Colour (presetBoxProgramColour).withRotatedHue ((float) i / 500.0f),
                              true, i == currentProgram, nullptr);
    }
}

// Runs after the menu has closed. The box is null if it was deleted while the menu was open.
void PresetsComboBox::handleMenuResult (int result, PresetsComboBox* box)
{
    if (result == 0 || box == nullptr)
        return;

    // Asked for again now, as a slot may have lost its effect while the menu was open; nothing is
    // loaded then.
    if (auto* current = box->getProcessor())
    {
        if (auto* plugin = dynamic_cast<InternalPlugin*> (current))
            plugin->loadPresetAt (result - 1);
        else
            current->setCurrentProgram (result - 1);
    }

    box->repaint();
}

juce::PopupMenu::Options PresetsComboBox::getMenuOptions()
{
    // Rows follow the height of the box within limits: a box 40 high gets rows of 24, one 8 high
    // gets rows of 12.
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withMinimumWidth (getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (juce::jlimit (12, 24, getHeight()));
}

void PresetsComboBox::mouseDown (const juce::MouseEvent&)
{
    // Returns at once; the choice arrives later in handleMenuResult. Binding the callback to the
    // component is what turns a deleted box into a null pointer there.
    menu.showMenuAsync (getMenuOptions(), juce::ModalCallbackFunction::forComponent (&PresetsComboBox::handleMenuResult, this));
}

void PresetsComboBox::resized()
{
    // The box keeps to at most half as high as wide.
    if ((float) getHeight() > 0.5f * (float) getWidth())
        setBounds (getX(), getY(), getWidth(), (int) ((float) getWidth() * 0.5f));
}

void PresetsComboBox::paint (juce::Graphics& g)
{
    shiftColors();

    const int w = getWidth(), h = getHeight();
    g.setColour (findColour (StyleSheet::backgroundColorId));
    g.fillRect (1, 1, w - 2, h - 2);

    const auto textColour = findColour (StyleSheet::textColorId);
    const juce::Rectangle<int> textArea (4, 3, w - 8, h - 6);
    auto arrowColour = textColour;

    if (getProcessor() != nullptr)
    {
        auto text = displayText;

        // An empty name means the preset or program has none; the italic type sets the placeholder
        // apart from a real name.
        if (text.isEmpty())
        {
            text = presetBoxPlaceholder;
            g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::italic));
        }

        // A changed preset shows between stars, in the text colour turned a little.
        if (text.containsChar ('*'))
            arrowColour = textColour.withRotatedHue (0.1f);

        g.setColour (arrowColour);
        g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);
    }
    else
    {
        g.setColour (textColour);
        g.drawText (presetBoxPlaceholder, textArea, juce::Justification::centredLeft, true);
    }

    // The arrows come last and so lie over text that reaches them. In a box of 120 × 20 they take
    // the rightmost 20 pixels, in the same colour as the text.
    drawChooserArrows (g, getLocalBounds().toFloat(), arrowColour);
}

// Serves both the plugin and the slot. The sender is not examined, as refreshPresets works
// everything out again.
void PresetsComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshPresets();
}

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // The notice may come on a thread other than the message thread, while refreshPresets changes
    // the component and its menu, so the work is posted. The safe pointer covers a box deleted
    // before the posted call runs.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PresetsComboBox> (this)]
                                     {
                                         if (safe != nullptr)
                                             safe->refreshPresets();
                                     });
}
