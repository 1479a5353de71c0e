// The preset browser of a processor. Its lists and search come with the
// content store. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

class InternalPlugin;

class PresetBrowserLayout : public ColorShiftingComponent
{
public:
    explicit PresetBrowserLayout (InternalPlugin* processor);
    ~PresetBrowserLayout() override;

    InternalPlugin* getProcessor() const noexcept { return processor; }

private:
    InternalPlugin* processor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
