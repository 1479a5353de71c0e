/*
 * Presents a sample player as an effects host, with wrapped parameters, panels and fixed mixer
 * ids, and turns parameter notices into player actions. The host wraps the player's list once, at
 * construction, so parameters added later are not picked up. A notice goes from the parameter to
 * its forwarder, which supplies the list position, and on to a switch that calls the player
 * directly, posts a command or posts a message job. Both classes reach the player through a plain
 * reference, so neither may be used once it is gone.
 */
#include "sampler/SamplePlayerEffectsHost.h"
#include "core/ParameterNotifier.h"

#include "effects/host/AutomationControl.h"
#include "effects/host/ControlsContainer.h"
#include "effects/host/EffectRowUI.h"
#include "effects/host/EffectsRack.h"
#include "sampler/SamplePlayer.h"
#include "ui/sampler/ADSR_ControlUI.h"
#include "ui/sampler/AudioNodeUI.h"
#include "ui/sampler/CueControl.h"
#include "ui/sampler/LoopRoller.h"
#include "ui/sampler/SamplePlayerUI.h"
#include "ui/sampler/SimpleHolder.h"
#include "ui/sampler/SyncControl.h"

SamplePlayerEffectsHost::SamplePlayerEffectsHost (SamplePlayer& owner)
    : player (owner)
{
    for (auto* source : player.parameters)
    {
        const auto identifier = source->getParameterID();
        // A parameter without an id still gets an entry, under the id "invalid", because skipping
        // it would shift the positions of those after it.
        parameters.add (new MidiParam (identifier.isNotEmpty() ? identifier : juce::String ("invalid"), source));
    }
}

// A name's position is the index createSectionComponent switches on, so reorder or extend both
// together.
juce::StringArray SamplePlayerEffectsHost::getSectionNames()
{
    return { "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Effects Rack", "Automation", "ADSR" };
}

juce::Component* SamplePlayerEffectsHost::createSectionComponent (int index)
{
    switch (index)
    {
        case 0:
            return new AudioNodeUI (&player.node, getDisplayName());

        case 1:
            return new SamplePlayerUI (&player);

        case 2:
            return new SyncControl (&player);

        case 3:
            return new CueControl (&player);

        case 4:
            return new LoopRoller (&player);

        case 5:
            // The rack is the one panel built on this host; the others work on the player or its
            // members.
            return new EffectsRack (this);

        case 6:
        {
            auto* automation = new AutomationControl();
            automation->setPlugin (&player);
            return automation;
        }

        case 7:
            return new ADSR_ControlUI (player.shifter.envelope);

        default:
            return nullptr;
    }
}

juce::Array<juce::Component*> SamplePlayerEffectsHost::createControls()
{
    juce::Array<juce::Component*> controls;
    // The holder takes over the panel it is given, so the caller has only the holder to delete.
    controls.add (new SimpleHolder (std::make_unique<AudioNodeUI> (&player.node, getDisplayName())));
    controls.add (new SimpleHolder (std::make_unique<SamplePlayerUI> (&player)));
    controls.add (new ControlsContainer (this));

    for (int i = 0; i < getNumSlots(); ++i)
        if (auto* slot = getExistingSlot (i))
            controls.add (new EffectRowUI (slot));

    return controls;
}

void SamplePlayerEffectsHost::focusOwner()
{
    player.focus();
}

// The tests run in rising order and each relies on the ones before. Ids 1100 to 1199 give volume
// except 1102, 1200 to 1999 and those from 3000 up give null, and 2000 to 2999 go to the base
// class: 1150 is volume, 1500 is null. The volume and pan returned are members of the player's
// node, so the caller must not delete them.
MidiParam* SamplePlayerEffectsHost::getParameterById (int id)
{
    if (id < firstNodeId)
        return &player.node.volume;

    if (id < firstUnusedId)
        return id == panId ? &player.node.pan : &player.node.volume;

    if (id < firstSlotId || id >= firstIdPastSlots)
        return nullptr;

    return EffectsHost::getParameterById (id);
}

juce::String SamplePlayerEffectsHost::getParameterNameById (int id)
{
    if (id >= 1000 && id < firstSlotId)
    {
        if (id == 1101)
            return "Volume";

        return id == panId ? "Pan" : "none";
    }

    return EffectsHost::getParameterNameById (id);
}

//==============================================================================
SamplePlayerMidiAdaptor::SamplePlayerMidiAdaptor (SamplePlayer& owner)
    : player (owner)
{
    const int count = player.parameters.size();
    forwarders.reserve ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        // Parameters keep the raw address of their forwarder, so each one lives in its own
        // allocation and stays put whatever the vector does.
        forwarders.push_back (std::make_unique<Forwarder> (*this, i));
        player.parameters[i]->addListener (forwarders.back().get());
    }
}

// Detaches every forwarder before the vector frees them, or a later notice would reach a dead
// listener. The player's parameters must still exist here.
SamplePlayerMidiAdaptor::~SamplePlayerMidiAdaptor()
{
    for (int i = 0; i < (int) forwarders.size(); ++i)
        if (auto* param = player.parameters[i])
            param->removeListener (forwarders[(size_t) i].get());
}

void SamplePlayerMidiAdaptor::onRecord (float value)
{
    auto& record = player.getPlayerParameter (SamplePlayer::recordIndex);

    // hasAudio also answers true during a recording, even into an empty clip, so a press meant to
    // stop one gets past this branch.
    if (! player.hasAudio())
    {
        // The clip is emptied and sized on the message thread; the recording starts in the next block.
        if (record.getPlainValue() != 0.0f)
            player.postMessageJob (SamplePlayer::prepareRecordingJob);

        return;
    }

    if (player.recording.load())
    {
        SamplePlayer::Command stop;
        stop.type = SamplePlayer::Command::requestRecordStop;
        player.postCommand (stop);
        return;
    }

    // With audio present and no recording running, record and stack are set to the same value.
    if (record.getPlainValue() != value)
    {
        record.setNormalisedValue (value, false, 0.0);
        player.getPlayerParameter (SamplePlayer::stackIndex).setNormalisedValue (value, false, 0.0);
    }
}

void SamplePlayerMidiAdaptor::parameterValueChanged (int index, float value)
{
    // A restored value is no press: its notice arrives after the load that set it,
    // and acting on it then would undo what the load restored (a resync resets speed and pitch).
    if (auto* param = player.parameters[index]; param != nullptr && param->isDeliveringLoadedValue())
        return;

    switch (index)
    {
        case SamplePlayer::recordIndex:
            onRecord (value);
            return;

        case SamplePlayer::stopIndex:
            player.releaseEnvelope();
            return;

        case SamplePlayer::stackIndex:
        {
            SamplePlayer::Command stack;
            stack.type = SamplePlayer::Command::setStacking;
            // Any value but zero counts as on, so 0.5 switches stacking on too.
            stack.flag = value != 0.0f;
            player.postCommand (stack);
            return;
        }

        case SamplePlayer::clearIndex:
            if (value > 0.0f)
            {
                // Back to zero first, so that the next press is a change again. A notice of this
                // zero would fail the test above and clear nothing.
                player.getPlayerParameter (SamplePlayer::clearIndex).setValue (0.0f);

                if (ParameterNotifier::isMessageThread())
                    player.clearSample();
                else
                    player.postMessageJob (SamplePlayer::clearJob);
            }
            return;

        case SamplePlayer::tempoIndex:
        case SamplePlayer::pitchIndex:
        case SamplePlayer::speedIndex:
            player.applyPlayMode();
            return;

        case SamplePlayer::syncedLengthIndex:
            // The incoming value is normalised and only tested for zero; the length itself is read
            // as a plain value. setLengthFromClip, for example, stores 4 for a 10 second clip: 240
            // / 10 = 24, doubled twice to reach 96. Recording needs its own test because hasAudio
            // is true then as well.
            if (player.hasAudio() && value != 0.0f && ! player.recording.load())
                player.setSyncLength (player.getPlayerParameter (SamplePlayer::syncedLengthIndex).getPlainValue());
            return;

        case SamplePlayer::resyncIndex:
            if (value > 0.0f)
                player.syncToHost();
            else
                player.applyPlayMode();
            return;

        case SamplePlayer::syncLockIndex:
            // Acts only when the lock goes on; switching it off changes nothing here.
            if (player.getPlayerParameter (SamplePlayer::syncLockIndex).getPlainValue() != 0.0f
                && (player.isLooping() || player.isTrack()))
            {
                player.syncToHost();
                player.releaseStretchHolds();
            }
            return;

        default:
            break;
    }

    // Only indices the switch does not handle get this far. The offset from firstClearCueIndex is
    // the cue number, so firstClearCueIndex + 3 writes -1 to cue 3.
    if (index >= SamplePlayer::firstClearCueIndex && index < SamplePlayer::firstClearCueIndex + SamplePlayer::numCues)
    {
        player.setCuePoint (index - SamplePlayer::firstClearCueIndex, -1.0f);
        player.sendChangeMessage();
    }
}
