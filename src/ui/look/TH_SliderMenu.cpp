// The parameter context menu of a TH_Slider: what a user can change about the
// bound parameter besides its value. Message thread only.
#include "ui/look/TH_Slider.h"

#include "core/MidiParam.h"
#include "core/ObjectWithParamArray.h"
#include "core/ParameterEditor.h"
#include "core/ScaleMenu.h"
#include "ui/editor/Screen.h"
#include "ui/look/CustomMenuItem.h"
#include "ui/look/SettingsWindow.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Results of every submenu come back as one number, and handleParameterMenuResult tests the
// MidiLearner items and the parameter, beat and scale ranges before these ids. A new id must stay
// clear of all of them, or an earlier branch takes it.
constexpr int sliderMenuInvertItem = 11;
constexpr int sliderMenuEditParameterItem = 12;
constexpr int sliderMenuBaseKeyBaseId = 60000;

// Indexed by semitone from C, so entry k is the key whose menu id is sliderMenuBaseKeyBaseId + k.
const char* const sliderMenuBaseKeyNames[] = { "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " };

// Separators do not count, so a menu made only of them is treated as empty and gets no submenu
// entry.
bool sliderMenuHasItems (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            return true;

    return false;
}

// Hands out a copy because the menu takes ownership of its icon while the sheet keeps the
// original. Under a look and feel that is not a StyleSheet the result is null and the entry has no
// icon.
template <typename IconOf>
std::unique_ptr<juce::Drawable> sliderMenuIcon (StyleSheet* sheet, IconOf iconOf)
{
    if (sheet == nullptr)
        return {};

    return iconOf (*sheet).createCopy();
}
} // namespace

juce::PopupMenu TH_Slider::createParameterMenu()
{
    juce::PopupMenu menu;

    // With the parameter gone or without a value object the menu comes back empty, so the code
    // below may use both unchecked.
    if (param == nullptr || param->getValueObject() == nullptr)
        return menu;

    auto& vo = *param->getValueObject();
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());

    // The leading :: is needed: inside the class the plain name finds the member without
    // arguments, which hides the free function.
    auto parameterMenu = ::createParameterMenu (linkedObject, param);

    if (sliderMenuHasItems (parameterMenu))
        menu.addSubMenu ("Parameter", parameterMenu, true, sliderMenuIcon (sheet, [] (StyleSheet& sh) -> juce::DrawablePath& { return sh.settingsIcon; }));

    menu.addSubMenu ("Midi Learn", param->createMidiMenu(), true, sliderMenuIcon (sheet, [] (StyleSheet& sh) -> juce::DrawablePath& { return sh.midiIcon; }));

    // Each flag is read once, so both submenu titles agree: the longer names appear only when both
    // kinds are on offer.
    const bool tempo = vo.tempoSettings.available.load();
    const bool pitch = vo.pitchSettings.available.load();

    if (tempo)
        menu.addSubMenu (pitch ? "Beat Quantization" : "Quantization", createScaleMenu (vo.getBeatQuantisation(), false),
                         true, sliderMenuIcon (sheet, [] (StyleSheet& sh) -> juce::DrawablePath& { return sh.quantizeIcon; }));

    if (pitch)
    {
        menu.addSubMenu (tempo ? "Pitch Quantization" : "Quantization", createScaleMenu (vo.getPitchQuantisation(), true),
                         true, sliderMenuIcon (sheet, [] (StyleSheet& sh) -> juce::DrawablePath& { return sh.quantizeIcon; }));

        if (vo.pitchSettings.showBaseKey.load())
        {
            juce::PopupMenu keys;
            const auto current = vo.getBaseKey();

            // The hue turns by 0.02 per semitone, from the base blue at C to 0.22 further round at
            // B.
            for (int k = 0; k < 12; ++k)
                keys.addColouredItem (sliderMenuBaseKeyBaseId + k, sliderMenuBaseKeyNames[k],
                                      juce::Colour (0xffadd8e6).withRotatedHue (0.02f * (float) k), true, k == current);

            menu.addSubMenu ("Base Key", keys);
        }
    }

    const bool inverted = param->isOrientationInverted();

    if (getName().equalsIgnoreCase ("Crossfade"))
        menu.addItem (sliderMenuInvertItem, "Hamster Style (inverted)", true, inverted);
    else
    {
        juce::PopupMenu::Item item ("Invert");
        item.itemID = sliderMenuInvertItem;
        // The item holds its custom component by reference count, which takes charge of this new
        // object. Without a sheet an empty path stands in for the icon.
        item.customComponent = new CustomMenuItem (sheet != nullptr ? sheet->invertIcon : juce::DrawablePath(),
                                                   "Invert", inverted);
        item.isTicked = inverted;
        menu.addItem (std::move (item));
    }

    // The one way to the parameter editor.
    menu.addItem (sliderMenuEditParameterItem, "Edit Parameter");

    return menu;
}

// The menu is shown asynchronously and the slider may be deleted while it is open. The callback
// therefore captures a SafePointer, which turns null on deletion, instead of this.
std::function<void (int)> TH_Slider::createParameterMenuCallback()
{
    juce::Component::SafePointer<TH_Slider> safeThis (this);

    return [safeThis] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handleParameterMenuResult (result);
    };
}

void TH_Slider::showParameterMenu()
{
    createParameterMenu().showMenuAsync (juce::PopupMenu::Options(), createParameterMenuCallback());
}

void TH_Slider::handleParameterMenuResult (int result)
{
    // The parameter can also go away while the menu is open, so it is checked again here and not
    // only when the menu is built.
    if (result <= 0 || param == nullptr)
        return;

    auto* vo = param->getValueObject();

    if (result == MidiLearner::addTriggerItem)
    {
        param->startLearning();
    }
    else if (result == MidiLearner::clearShortcutsItem)
    {
        param->clearMappings();
    }
    else if (result >= parameterMenuBaseId && result < parameterMenuBaseId + 10000)
    {
        // Without a linked object there is nothing to look the chosen index up in, so the result
        // is dropped.
        if (linkedObject == nullptr)
            return;

        if (auto* source = linkedObject->getOrCreateParameter (result - parameterMenuBaseId))
        {
            // A modulation slot keeps its own name.
            param->copySettingsFrom (source, ! param->getName().startsWith ("Mod"));
            refresh();
        }
    }
    else if (result >= beatMenuBaseId && result < beatMenuBaseId + 10000)
    {
        if (vo != nullptr)
        {
            vo->setBeatQuantisation (result - beatMenuBaseId);
            refresh();
        }
    }
    else if (result >= scaleMenuBaseId && result < scaleMenuBaseId + 10000)
    {
        param->setPitchQuantisation (result - scaleMenuBaseId);
        refresh();
    }
    else if (result >= sliderMenuBaseKeyBaseId && result < sliderMenuBaseKeyBaseId + 10000)
    {
        // Subtracting 59988, which is 60000 less one octave, leaves the remainder unchanged: id
        // 60003 gives 15, and 15 % 12 is 3, the entry Eb.
        if (vo != nullptr)
            vo->setBaseKey ((result - 59988) % 12);
    }
    else if (result == sliderMenuInvertItem)
    {
        param->setInverted (! param->isInverted());
        repaint();
    }
    else if (result == sliderMenuEditParameterItem)
    {
        // The overlay owns the panel, and the panel the editor.
        new Screen (new SettingsWindow ("Parameter", new ParameterEditor (param)));
    }
}
