/*
 * Builds the effect popup afresh for each showing and routes the id the user picks. The
 * asynchronous callback hands that id to handleResult(), which either stores a new sort method or
 * passes the id on to the slot. A changed sort method does not touch an open menu; create() reads
 * it when the next one is built.
 */
#include "effects/host/EffectMenu.h"

#include "plugin/MySharedData.h"

#include <atomic>

namespace
{
std::atomic<int> effectMenuSortMethod { juce::KnownPluginList::sortByManufacturer };
} // namespace

namespace EffectMenu
{
juce::KnownPluginList::SortMethod getSortMethod() noexcept
{
    return static_cast<juce::KnownPluginList::SortMethod> (effectMenuSortMethod.load());
}

void setSortMethod (juce::KnownPluginList::SortMethod method) noexcept
{
    effectMenuSortMethod = static_cast<int> (method);
}

juce::PopupMenu create (MySharedData& sharedData)
{
    // Read once, so the order of the list and the tick under "Sort By" agree within one menu.
    const auto method = getSortMethod();
    juce::PopupMenu menu;
    juce::KnownPluginList::addToMenu (menu, sharedData.getEffectPluginList(), method);

    menu.addSeparator();
    menu.addCommandItem (&sharedData.getCommandManager(), MySharedData::managePluginsCommand);

    juce::PopupMenu sortBy;
    // Each id is sortByIdBase plus the enum value, and handleResult() subtracts the same base to
    // get the enum back.
    sortBy.addItem (sortByIdBase + juce::KnownPluginList::sortAlphabetically, "ABC", true,
                    method == juce::KnownPluginList::sortAlphabetically);
    sortBy.addItem (sortByIdBase + juce::KnownPluginList::sortByCategory, "Category", true,
                    method == juce::KnownPluginList::sortByCategory);
    sortBy.addItem (sortByIdBase + juce::KnownPluginList::sortByManufacturer, "Manufacturer", true,
                    method == juce::KnownPluginList::sortByManufacturer);
    sortBy.addItem (sortByIdBase + juce::KnownPluginList::sortByFileSystemLocation, "Folder", true,
                    method == juce::KnownPluginList::sortByFileSystemLocation);
    menu.addSubMenu ("Sort By", sortBy);
    return menu;
}

void handleResult (int result, PluginReferencer* slot)
{
    // JUCE returns 0 for a dismissed menu, and the command manager performs a chosen command
    // itself.
    if (result == 0 || result == MySharedData::managePluginsCommand)
        return;

    if (result >= sortByIdBase && result <= sortByIdEnd)
    {
        setSortMethod (static_cast<juce::KnownPluginList::SortMethod> (result - sortByIdBase));
        return;
    }

    if (slot != nullptr)
        slot->selectPluginFromMenu (result);
}

void show (juce::Component& target, PluginReferencer::Ptr slot, MySharedData& sharedData)
{
    create (sharedData).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                                       [slot] (int result) { handleResult (result, slot.get()); });
}
} // namespace EffectMenu
