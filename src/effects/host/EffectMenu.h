// The one menu through which a slot's panel and an effect row choose an
// effect: the known effects, "Manage Plugins" and "Sort By". The sort method
// is shared by every menu of the process and is not saved. Message thread.
#pragma once

#include "effects/host/PluginReferencer.h"

#include <juce_audio_processors/juce_audio_processors.h>

class MySharedData;

namespace EffectMenu
{
    static constexpr int sortByIdBase = 1000;
    static constexpr int sortByIdEnd = 1100;

    juce::KnownPluginList::SortMethod getSortMethod() noexcept;
    void setSortMethod (juce::KnownPluginList::SortMethod method) noexcept;

    juce::PopupMenu create (MySharedData& sharedData);

    // 0 and 204 do nothing; 1000..1100 change the sort method; any other
    // result goes to the slot.
    void handleResult (int result, PluginReferencer* slot);

    // Shows the menu asynchronously at target; the handler keeps the slot alive.
    void show (juce::Component& target, PluginReferencer::Ptr slot, MySharedData& sharedData);
}
