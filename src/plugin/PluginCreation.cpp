// The creation function that the format wrappers call for each new instance, through
// the framework's createPluginFilterOfType, which records the wrapper type first.
#include "effects/host/EffectsHost.h"
#include "engine/KettlerunProc.h"

namespace
{
// The main processor routes "thru" and "beats" through slots 0 and 1; the rest are the user's.
constexpr int rootEffectSlots = 4;
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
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
