#include "library/PresetSavePanel.h"

PresetSavePanel::PresetSavePanel (InternalPlugin* p)
    : processor (p)
{
}

PresetSavePanel::~PresetSavePanel() = default;
