#include "account/AutoUpdaterUI.h"

AutoUpdaterUI::AutoUpdaterUI (AutoUpdater* u, juce::ValueTree tree)
    : updater (u), userTree (tree)
{
    setSize (windowWidth, windowHeight);
}

AutoUpdaterUI::~AutoUpdaterUI() = default;
