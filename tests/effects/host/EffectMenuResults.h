// The effect menu's result for an effect of the known list, as the slot's menus number it.
#pragma once

#include "effects/host/PluginReferencer.h"
#include "plugin/MySharedData.h"

namespace testing_support
{
// -1 when no effect of that name is listed.
inline int effectMenuResultFor (const MySharedData& sharedData, const juce::String& name)
{
    const auto list = sharedData.getEffectPluginList();

    for (int i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return PluginReferencer::firstMenuItemId + i;

    return -1;
}
} // namespace testing_support
