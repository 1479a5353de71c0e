// A maintenance job on one processor's presets, run on its own thread "TH
// Content RESCANNER": 0 refresh the current preset, 1 refresh all presets,
// 2 download all pack presets, 3 export the current preset, 4 export all packs.
// The processor owns it (InternalPlugin::startMaintenanceJob) and joins it
// before it goes. The jobs' work comes with the content library.
#pragma once

#include <juce_core/juce_core.h>

class InternalPlugin;

class Preset_Scanner : public juce::Thread
{
public:
    explicit Preset_Scanner (InternalPlugin* processor);
    ~Preset_Scanner() override;

    void run() override {}

    // Set before the thread starts.
    int mode = 0;

private:
    InternalPlugin* processor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Preset_Scanner)
};
