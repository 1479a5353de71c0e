/*
 * Moves one change-listener registration from host to host, so that the referencer hears only the
 * host it points at and leaves nothing behind when either goes.
 */
#include "effects/host/EffectsReferencer.h"

EffectsReferencer::EffectsReferencer (EffectsHost* hostToUse) : host (hostToUse)
{
    for (int i = 0; i < numMetaParameters; ++i)
        parameters.add (new MidiParam ("FXmeta" + juce::String (i), MidiParam::Range (0.0f, 1.0f)));

    if (auto* h = host.get())
        h->addChangeListener (this);
}

EffectsReferencer::EffectsReferencer() = default;

EffectsReferencer::~EffectsReferencer()
{
    if (auto* h = host.get())
        h->removeChangeListener (this);

    masterReference.clear();
}

void EffectsReferencer::setEffectsHost (EffectsHost* newHost)
{
    if (newHost == host.get())
        return;

    // Null when the old host has already been destroyed, which leaves nothing to unregister from.
    auto* previous = host.get();

    if (previous != nullptr)
        previous->removeChangeListener (this);

    host = newHost;

    if (newHost != nullptr)
    {
        newHost->addChangeListener (this);
        // Bound before the message below, so listeners find the new host's parameters in place.
        mirrorParameters (newHost);
    }

    if (previous != nullptr)
        previous->sendChangeMessage();

    sendChangeMessage();
}

juce::String EffectsReferencer::getHostName() const
{
    if (auto* h = host.get())
        return h->getDisplayName();

    return "none";
}
