// The least of the preset bookkeeping that the state road calls: the "dirty"
// flag and the hooks through which the content library files preset records.
#include "core/InternalPlugin.h"

namespace
{
const juce::Identifier dirtyId ("dirty");
}

bool InternalPlugin::isDirty() const
{
    return (bool) meta.getProperty (dirtyId, true);
}

void InternalPlugin::setDirty (bool shouldBeDirty)
{
    if (! meta.isValid())
        return;

    meta.setProperty (dirtyId, shouldBeDirty, nullptr);

    if (state.isValid())
        state.setProperty (dirtyId, shouldBeDirty, nullptr);

    sendChangeMessage();
}

void InternalPlugin::resetPresetTrees()
{
    meta = juce::ValueTree ("meta");
    state = juce::ValueTree ("state");
}

void InternalPlugin::mergePresetInfo (juce::ValueTree) {}
void InternalPlugin::applyAssetReply (juce::ValueTree) {}
void InternalPlugin::requestPresetInfo() {}
void InternalPlugin::handleApiReplies() {}
