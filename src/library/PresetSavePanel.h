// The save-preset form of a processor. Its fields come with the preset files.
// Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

class InternalPlugin;

class PresetSavePanel : public ColorShiftingComponent
{
public:
    explicit PresetSavePanel (InternalPlugin* processor);
    ~PresetSavePanel() override;

    InternalPlugin* getProcessor() const noexcept { return processor; }

private:
    InternalPlugin* processor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
