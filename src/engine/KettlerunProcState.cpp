// The main processor's parts of the saved state: the "session" child (record
// switch, pad fingerprints and the beat clip's notes), one "Sampler" + i child
// per sample player, and the "effectsChain" of its thru and beats slots with
// their "slotRouting".
// Save hooks run on the message thread (the base hands the save to it); load
// hooks on the base's load-save thread while the output is kept silent.
#include "engine/KettlerunProc.h"

#include "core/MessageThreadJob.h"
#include "effects/host/EffectsHost.h"

#include "plugin/MySharedData.h"
#include "sampler/SampleUploadRound.h"

namespace
{
const juce::Identifier recMidiId ("recMidi");
const juce::Identifier beatClipId ("beatClip");
const juce::Identifier effectsChainId ("effectsChain");
const juce::Identifier slotRoutingId ("slotRouting");

constexpr int numRoutedSlots = 2; // slot 0 and slot 1 of the effects host

// Per effect slot: true when it processes the thru path, false for the beats path.
juce::Identifier slotRoutingKey (int slot)
{
    return juce::Identifier ("slot" + juce::String (slot));
}

juce::Identifier samplerChildId (int index)
{
    return juce::Identifier ("Sampler" + juce::String (index));
}
} // namespace

void KettlerunProc::saveSessionState (juce::ValueTree& session)
{
    session.setProperty (recMidiId, beatClip.recording.load(), nullptr);
    correlator.saveState (session);

    // The beat as the user built it, by recording or by hand in the step grid.
    auto clipTree = session.getOrCreateChildWithName (beatClipId, nullptr);
    beatClip.saveNotes (clipTree);
}

void KettlerunProc::loadSessionState (juce::ValueTree session)
{
    // Sessions from before the switch existed recorded all the time.
    beatClip.recording = session.hasProperty (recMidiId) ? (bool) session[recMidiId] : true;
    correlator.loadState (session);

    // Sessions saved before the beat was kept leave the clip as it is.
    if (const auto clipTree = session.getChildWithName (beatClipId); clipTree.isValid())
        beatClip.loadNotes (clipTree);
}

void KettlerunProc::saveExtraState (juce::ValueTree& tree)
{
    // The pads' uploads this save starts are told of together: one pop-up for the save.
    const SampleUploadRound::Scope uploads;

    for (int i = 0; i < numPads; ++i)
    {
        auto child = tree.getOrCreateChildWithName (samplerChildId (i), nullptr);
        auto* player = players[i];

        // A maintainer's pack preset takes its players into the pack.
        if (sharedData->isAdminUser())
        {
            const auto pack = getPresetPack();

            if (player->getPresetPack() == "User" && pack != "User")
                player->setPresetPack (pack);
        }

        // One player state per child, also when saving into a tree saved before.
        for (auto old = child.getChildWithName (player->getStateIdentifier()); old.isValid();
             old = child.getChildWithName (player->getStateIdentifier()))
            child.removeChild (old, nullptr);

        player->saveStateInto (child);
    }

    // The effects chosen for the thru and beats slots, in the form a player saves its chain,
    // and which path each slot processes.
    getEffectsHost()->saveState (tree);

    auto routing = tree.getOrCreateChildWithName (slotRoutingId, nullptr);

    for (int slot = 0; slot < numRoutedSlots; ++slot)
        routing.setProperty (slotRoutingKey (slot), slotRouting[slot].load(), nullptr);
}

void KettlerunProc::loadExtraState (juce::ValueTree tree)
{
    // States saved before the chain was part of them leave the slots as they are.
    if (tree.getChildWithName (effectsChainId).isValid())
        getEffectsHost()->loadState (tree);

    // So do states saved before the routing was part of them.
    const auto routing = tree.getChildWithName (slotRoutingId);

    for (int slot = 0; slot < numRoutedSlots; ++slot)
        if (const auto& thru = routing.getProperty (slotRoutingKey (slot)); thru.isBool() || thru.isInt() || thru.isInt64())
            slotRouting[slot] = (bool) thru;

    // Clearing and loading replace the players' "meta" and "state" trees, which the
    // message thread owns and listens to: each player's is a job for that thread. A
    // run told to stop (a newer state, or teardown) leaves the rest of the players
    // to the run that follows.
    for (int i = 0; i < numPads; ++i)
    {
        if (juce::Thread::currentThreadShouldExit())
            return;

        // A state without the child leaves the player cleared.
        auto child = tree.getOrCreateChildWithName (samplerChildId (i), nullptr);
        auto* player = players[i];

        // Each player keeps and listens to the tree it loads on its own thread: give it a
        // copy, so no tree object is shared (and its listener list changed) across threads.
        MessageThreadJob::run ([player, copy = child.createCopy()]
                               {
                                   player->clearSample();
                                   player->loadStateFrom (copy);
                               });
    }
}

bool KettlerunProc::isLoadingState()
{
    if (InternalPlugin::isLoadingState())
        return true;

    // The chains' effects take their states up on threads of their own once the
    // chain is loaded: an offline block before they are done would bounce their
    // defaults (or half of a state).
    if (auto* host = effectsHost.get(); host != nullptr && host->isLoadingEffects())
        return true;

    for (auto* player : players)
        if (player->isLoadingState() || player->getEffectsHost()->isLoadingEffects())
            return true;

    return false;
}
