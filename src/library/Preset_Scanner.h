// A maintainer's job on one processor's presets, run once on its own thread "TH
// Content RESCANNER": 0 refresh the current preset, 1 refresh all presets, 2
// download all pack presets, 3 export the current preset, 4 export all packs.
// The processor owns it (InternalPlugin::startMaintenanceJob) and stops it before
// its own hooks go.
//
// The job drives the processor from its thread: loads and every read of the
// processor's trees go to the message thread, which owns them; saves run here
// (they take pluginLock themselves). Every wait also ends when the thread is told
// to stop.
//
// Its files lie on the user's desktop: the log "broken clip list.txt" and the
// export folder, one folder per product and in it one per pack, mirroring
// userRoot, with a ".zip" of each pack folder beside it.
#pragma once

#include "web/API_Adaptor.h"

#include <juce_core/juce_core.h>

class InternalPlugin;

class Preset_Scanner : public juce::Thread
{
public:
    // Message thread. Empties the log (making the desktop when missing); starts nothing.
    explicit Preset_Scanner (InternalPlugin* processor);
    ~Preset_Scanner() override;

    void run() override;

    // Loads the preset and waits until the processor and its downloads are quiet.
    // True when that preset is the current one afterwards (at once when it already
    // was); a load that never begins, or a stop, gives false.
    bool loadAndWait (const juce::String& name);
    // Saves the current preset, waits for the processor, and uploads the file written.
    void saveCurrentAndUpload (bool upload);

    void refreshCurrentPreset();
    void refreshAllPresets();
    void downloadAllPackPresets();
    // Copies the preset's file and its clip into its pack's export folder, unless the
    // file is there already or the preset belongs to no pack.
    void exportPreset (const juce::String& name);
    void exportAllPacks();
    void zipExportFolder();

    juce::File getLogFile() const { return logFile; }
    juce::File getExportFolder() const { return exportFolder; }
    // The export folder's folder of this processor's product.
    juce::File getProductFolder() const;

    // Set before the thread starts.
    int mode = 0;

    static constexpr int pollMs = 100;
    // About three seconds for a load to show.
    static constexpr int maxBeginPauses = 31;
    // Quiet polls in a row that end the settling after a load.
    static constexpr int settledPolls = 25;

private:
    // Runs job on the message thread; false when this thread was told to stop first.
    bool onMessageThread (std::function<void()> job);
    bool processorIsLoading() const;
    // Polls until the processor is neither loading nor restoring; false on a stop.
    bool waitUntilIdle();
    juce::String currentPresetName();
    void appendToLog (const juce::String& line);

    InternalPlugin* processor = nullptr;
    // Its own client, for the pack list.
    API_Adaptor apiClient;
    juce::File desktop, logFile, exportFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Preset_Scanner)
};
