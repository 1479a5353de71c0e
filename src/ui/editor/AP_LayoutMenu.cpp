// The header's main menu and the panels it opens.
#include "ui/editor/AP_Layout.h"

#include "account/AccountUI.h"
#include "account/AutoUpdater.h"
#include "core/InternalPlugin.h"
#include "effects/host/AutomationControl.h"
#include "library/Preset_Scanner.h"
#include "plugin/MySharedData.h"
#include "ui/editor/Screen.h"
#include "ui/look/ColorShifter.h"
#include "ui/look/CustomMenuItem.h"
#include "ui/look/SettingsWindow.h"
#include "ui/look/StyleSheet.h"

namespace
{
// The hue step between the maintenance entries' colours.
constexpr float apLayoutMenuHueStep = 0.02f;

// Fetches one icon from the default look-and-feel for createMainMenu(). The sheet's drawable is
// copied on return, so the caller's icon is independent of the sheet's own.
juce::DrawablePath apLayoutMenuIcon (juce::DrawablePath& (*pick) (StyleSheet&))
{
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return pick (*sheet);

    // Under a look-and-feel that is not a StyleSheet the entry simply gets an empty drawable.
    return {};
}

// Builds an entry whose look comes from a CustomMenuItem while its id stays on the item, since
// that id is what the menu reports when the entry is chosen.
void apLayoutMenuAddIconItem (juce::PopupMenu& menu, int id, const juce::DrawablePath& icon,
                              const juce::String& text, const juce::String& accessibleTitle)
{
    juce::PopupMenu::Item item (text);
    item.itemID = id;
    auto* custom = new CustomMenuItem (icon, text, false);
    custom->setTitle (accessibleTitle);
    // customComponent is a reference-counted pointer, so the item keeps the new component alive
    // and nothing here may delete it.
    item.customComponent = custom;
    menu.addItem (item);
}
} // namespace

juce::PopupMenu AP_Layout::createMainMenu()
{
    juce::PopupMenu menu;

    apLayoutMenuAddIconItem (menu, accountId, apLayoutMenuIcon ([] (StyleSheet& s) -> juce::DrawablePath& { return s.userIcon; }),
                             "My Account", "Account");
    apLayoutMenuAddIconItem (menu, colorsId, apLayoutMenuIcon ([] (StyleSheet& s) -> juce::DrawablePath& { return s.colorsIcon; }),
                             "Change Colors", "Change Colors");
    apLayoutMenuAddIconItem (menu, automationId, apLayoutMenuIcon ([] (StyleSheet& s) -> juce::DrawablePath& { return s.automationIcon; }),
                             "Automation", "Automation");
    apLayoutMenuAddIconItem (menu, updatesId, apLayoutMenuIcon ([] (StyleSheet& s) -> juce::DrawablePath& { return s.downloadIcon; }),
                             "Get Updates", "Get Updates");

    if (sharedData->isAdminUser())
    {
        juce::PopupMenu admin;
        auto colour = findColour (StyleSheet::textColorId);
        const char* names[] = { "Show Debug", "Refresh Current Preset", "Refresh All Presets",
                                "Download All Pack Presets", "Export Current", "Export All Packs" };
        // Ids are handed out by position, so the names must keep the order of MenuIds: "Show
        // Debug" gets 6, "Refresh Current Preset" 7 and "Export All Packs" 11, which is
        // lastMaintenanceId.
        int id = showDebugId;

        for (auto* name : names)
        {
            admin.addColouredItem (id++, name, colour);
            colour = colour.withRotatedHue (apLayoutMenuHueStep);
        }

        auto icon = apLayoutMenuIcon ([] (StyleSheet& s) -> juce::DrawablePath& { return s.settingsIcon; });
        menu.addSubMenu ("Admin", admin, true, icon.createCopy(), false);
    }

    return menu;
}

void AP_Layout::handleMenuResult (int result, AP_Layout* header)
{
    if (header == nullptr || result == 0)
        return;

    // May be null; the debug and maintenance cases test it before they call into it.
    auto* processor = header->processor;

    switch (result)
    {
        case accountId:
            header->showAccountWindow();
            break;

        case colorsId:
        {
            auto* shifter = new ColorShifter (juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColorId));
            header->addAndMakeVisible (shifter);
            // Centres the panel horizontally at the header's top edge. It is made visible before
            // it asks for the keyboard focus, because a component can only take the focus while it
            // is showing.
            shifter->setBounds (header->getWidth() / 2 - ColorShifter::panelSize / 2, 0,
                                ColorShifter::panelSize, ColorShifter::panelSize);
            shifter->grabKeyboardFocus();
            break;
        }

        case automationId:
        {
            auto* automation = new AutomationControl();
            automation->setPlugin (processor);
            automation->drawBackground = false;
            new Screen (new SettingsWindow ("Automation", automation));
            break;
        }

        case updatesId:
            header->showUpdateWindow();
            break;

        case showDebugId:
            if (processor != nullptr)
            {
                // A processor may return no debug component; then no window opens, but the header
                // is still laid out again.
                if (auto* debugComponent = processor->createDebugComponent())
                    new Screen (new SettingsWindow ("DEBUG", debugComponent));

                header->resized();
            }
            break;

        default:
            if (result >= firstMaintenanceId && result <= lastMaintenanceId && processor != nullptr)
            {
                auto scanner = std::make_unique<Preset_Scanner> (processor);
                // The mode is the entry's place among the maintenance entries: id 7 gives 0 and id
                // 11 gives 4. Inserting a name earlier in the admin list therefore changes the
                // mode of those after it.
                scanner->mode = result - firstMaintenanceId;
                processor->startMaintenanceJob (std::move (scanner));
            }
            break;
    }
}

Screen* AP_Layout::showAccountWindow()
{
    return new Screen (new SettingsWindow ("My Account", new AccountUI (processor)));
}

void AP_Layout::showUpdateWindow()
{
    sharedData->getAutoUpdater()->showUpdatesWindow (sharedData->userData);
}
