// The creation function that the format wrappers call for each new instance, through
// the framework's createPluginFilterOfType, which records the wrapper type first.
#include "browser/PresetBrowserLayout.h"
#include "effects/host/EffectsHost.h"
#include "engine/KettlerunProc.h"

#include <memory>

namespace
{
// The main processor routes "thru" and "beats" through slots 0 and 1; the rest are the user's.
constexpr int rootEffectSlots = 4;
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // A host may build the plug-in on a thread that is not the framework's message
    // thread (a VST3 on Linux without an editor runs that loop on a thread of its
    // own). The building then holds the message manager lock, so the parameter
    // notifier and posted set-up work never meet half-built processors.
    std::unique_ptr<juce::MessageManagerLock> messageLock;

    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        messageManager != nullptr && ! messageManager->currentThreadHasLockedMessageManager())
        messageLock = std::make_unique<juce::MessageManagerLock>();

    // A pad's "Browse Online" opens the store's browser; the players do not know it.
    static const bool browseOnlineInstalled = []
    {
        PresetBrowserLayout::installBrowseOnline();
        return true;
    }();
    juce::ignoreUnused (browseOnlineInstalled);

    auto processor = std::make_unique<KettlerunProc>();

    // Before anything that behaves differently for the root, the first prepareToPlay included.
    processor->isRoot = true;

    auto* host = processor->getEffectsHost();
    host->setHostIdentifier ("FXHost");
    host->setDisplayName ("Effects Host");

    while (host->getNumSlots() < rootEffectSlots)
    {
        const auto before = host->getNumSlots();
        host->addSlot();

        if (host->getNumSlots() == before)
            break; // the message-thread lock could not be had
    }

    // The settings file and the first state are applied on the load-save thread.
    processor->beginInitialLoad();
    processor->registerParameters();
    return processor.release();
}
