// The update window on the shared update checker; the user tree holds what it
// remembers between sessions. Its views come with the update checker's.
// Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_data_structures/juce_data_structures.h>

class AutoUpdater;

class AutoUpdaterUI : public ColorShiftingComponent
{
public:
    AutoUpdaterUI (AutoUpdater* updater, juce::ValueTree userTree);
    ~AutoUpdaterUI() override;

    AutoUpdater* getUpdater() const noexcept { return updater; }

    static constexpr int windowWidth = 400, windowHeight = 300;

private:
    AutoUpdater* updater = nullptr;
    juce::ValueTree userTree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoUpdaterUI)
};
