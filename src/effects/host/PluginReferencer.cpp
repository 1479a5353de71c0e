#include "effects/host/PluginReferencer.h"

#include "core/InternalPlugin.h"
#include "effects/host/PluginWindow.h"
#include "plugin/MySharedData.h"

#include <optional>

namespace
{
constexpr int refreshRetryMs = 5;

// Runs fn while holding the plug-in lock of the node's internal effect, if it
// hosts one, so that a load of that effect's state ends first. An effect that
// fn replaces or removes is deleted only after its lock is left.
template <typename Fn>
void underEffectPluginLock (PluginEffect& node, Fn&& fn)
{
    if (auto* hosted = node.getInternalPlugin())
    {
        // A load of the effect holds that lock while it waits for a job on the
        // message thread, which this is: told to stop, it takes the job back and
        // ends, so the wait below cannot be for ever. The effect goes anyway.
        if (hosted->loadSaveThread != nullptr)
            hosted->loadSaveThread->stopRun (-1);

        {
            const juce::ScopedLock sl (hosted->pluginLock);
            node.keepRetired = true;
            fn();
            node.keepRetired = false;
        }

        node.retired.reset();
    }
    else
    {
        fn();
    }
}
// The known-effects entry a saved slot names. An internal effect whose own
// name differs from its list name (the four-band equaliser) was saved under
// its own name, so an internal entry with the same type code stands in.
std::optional<juce::PluginDescription> findSavedEffect (const juce::Array<juce::PluginDescription>& types,
                                                         const juce::String& identifier)
{
    for (const auto& type : types)
        if (type.matchesIdentifierString (identifier))
            return type;

    const auto internalFormat = juce::String ("custom");

    if (! identifier.startsWith (internalFormat + "-"))
        return std::nullopt;

    // "custom-<name>-<hash>-<code>", hash and code in hexadecimal: a code with
    // more digits than an int holds, or a sign, names no effect.
    const auto isHexNumber = [] (const juce::String& text)
    { return text.isNotEmpty() && text.length() <= 8 && text.containsOnly ("0123456789abcdefABCDEF"); };

    const auto code = identifier.fromLastOccurrenceOf ("-", false, false);
    const auto hash = identifier.upToLastOccurrenceOf ("-", false, false).fromLastOccurrenceOf ("-", false, false);

    if (! isHexNumber (code) || ! isHexNumber (hash))
        return std::nullopt;

    const int uniqueId = (int) code.getHexValue32();

    for (const auto& type : types)
        if (type.pluginFormatName == internalFormat && type.uniqueId == uniqueId)
            return type;

    return std::nullopt;
}
} // namespace

PluginReferencer::PluginReferencer (EffectsHost* host, int number)
    : effect ([host]
              {
                  const juce::MessageManagerLock mml;
                  return new PluginEffect (host);
              }()),
      sharedData (MySharedData::getInstance()),
      slotNumber (number)
{
    const juce::MessageManagerLock mml;

    for (int i = 0; i < numMacros; ++i)
    {
        const auto suffix = juce::String (slotNumber) + "." + juce::String (i);
        auto* macro = new MidiParam ("FX" + suffix, MidiParam::Range (0.0f, 1.0f));
        macro->setName ("Param " + suffix);
        parameters.add (macro);
    }

    descriptionChanged.addChangeListener (this);
    effect->addChangeListener (this);
}

PluginReferencer::~PluginReferencer()
{
    const juce::MessageManagerLock mml;

    stopTimer();
    masterReference.clear();
    descriptionChanged.removeChangeListener (this);
    effect->removeChangeListener (this);
}

//==============================================================================
void PluginReferencer::selectPlugin (const juce::PluginDescription& chosen, bool enable)
{
    if (chosen.name.isEmpty())
        return;

    if (enable)
    {
        effect->resetNodeTree();
        effect->enabledParam.setPlainValue (1.0f);
    }

    description = chosen;
    choiceToApply = true;

    if (chosen.uniqueId == 0 && chosen.category == "Native")
        sharedData->resetPluginList();

    askForUpdate();
}

void PluginReferencer::selectPluginFromMenu (int menuResult)
{
    const int index = menuResult - firstMenuItemId;
    const auto types = sharedData->getEffectPluginList();

    if (juce::isPositiveAndBelow (index, types.size()))
        selectPlugin (types.getReference (index), true);
}

void PluginReferencer::clearPlugin()
{
    if (! effect->hostsProcessor())
        return;

    pendingClear = true;
    effect->enabledParam.setNormalisedValue (0.0f, true, 0.0);
    description = {};
    effect->resetNodeTree();
    askForUpdate();
}

void PluginReferencer::clearProcessor()
{
    // Outside effectLock: the audio thread never waits while an editor goes.
    effect->closeWindows();

    const juce::ScopedLock sl (effect->effectLock);

    if (! effect->hostsProcessor())
        return;

    effect->removeProcessor();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* macro = parameters[i];
        macro->setName ("p." + juce::String (i));

        if (auto* value = macro->getValueObject())
        {
            value->setRange (0.0f, 1.0f);
            value->setCurrentRange (0.0f, 1.0f);
        }

        macro->setCurrentRange (0.0f, 1.0f);
        macro->setUnits ({});
        macro->sendChangeMessage();
    }

    sendChangeMessage();
    pendingClear = false;
}

//==============================================================================
void PluginReferencer::updateEffect()
{
    // Whichever way this ends, the changes asked for so far have been brought
    // in (a refresh left for a retry counts on its own).
    const auto inHand = changesAsked.load (std::memory_order_acquire);
    const juce::ScopeGuard settled { [this, inHand] { changesSettled.store (inHand, std::memory_order_release); } };
    const auto current = effect->getPluginDescription();

    if (description.uniqueId != current.uniqueId)
    {
        if (description.uniqueId == 0)
        {
            underEffectPluginLock (*effect, [this] { clearProcessor(); });
            return;
        }

        if (description.category != "Native")
        {
            const auto id = description.createIdentifierString();

            if (id != effect->identifier)
            {
                effect->identifier = id;
                effect->loadExternalPlugin();
                effect->rebuildParameterMirrors();

                if (auto* hosted = effect->getInternalPlugin())
                    effect->liveParam.copySettingsFrom (&hosted->liveParam, false);

                effect->enabledParam.setPlainValue (1.0f);
            }
        }
        else
        {
            auto* made = InternalPlugin::createInternalEffect (description.uniqueId);

            // A code the factory does not know loads nothing: the slot is emptied,
            // not left with the effect it had.
            if (made == nullptr)
            {
                description = {};
                underEffectPluginLock (*effect, [this] { clearProcessor(); });
                finishUpdate();
                return;
            }

            underEffectPluginLock (*effect, [this, made]
                                   { effect->installInternalPlugin (made, description.createIdentifierString()); });
        }

        if (! effect->hostsProcessor())
            return;
    }

    // The audio thread may hold the node's lock right now: then try again
    // shortly rather than leave a restored effect at its defaults.
    refreshPending = ! refresh();
    keepPolling();
    finishUpdate();
}

bool PluginReferencer::refresh()
{
    // Rebinding swaps the value objects that the audio thread's MIDI learn
    // reads, so it needs the node's locks; it is needed only after the effect
    // changed. A refresh of a slot whose bindings stand takes no lock, and
    // the slot plays on through it.
    if (! effect->mirrorsFollowProcessor())
    {
        const juce::ScopedTryLock tryLock (effect->effectLock);

        if (! tryLock.isLocked())
            return false;

        effect->rebuildParameterMirrors();
    }

    if (! isMirroring (effect.get()))
    {
        // The host's MIDI learn walks the macros under bindingLock.
        const juce::ScopedTryLock tryLock (effect->bindingLock);

        if (! tryLock.isLocked())
            return false;

        mirrorParameters (effect.get());
    }

    // The saved state or the default preset goes to an effect once per
    // choice, restore or new tree: again, it would reset a playing effect.
    auto* hosted = effect->getInternalPlugin();
    const bool nothingNew = ! choiceToApply && effect->installCount == appliedToInstall && effect->nodeTree == appliedTree;
    choiceToApply = false;
    appliedToInstall = effect->installCount;
    appliedTree = effect->nodeTree;

    if (hosted != nullptr && ! nothingNew)
    {
        if (effect->nodeTree.isValid())
        {
            effect->loadState (effect->nodeTree);
        }
        else if (hosted->autoLoadDefaultPreset)
        {
            const auto name = hosted->getCurrentPresetName();
            hosted->loadPresetByName (name.isNotEmpty() ? name : hosted->defaultPresetName);
        }
    }

    effect->sendChangeMessage();
    return true;
}

void PluginReferencer::askForUpdate()
{
    changesAsked.fetch_add (1, std::memory_order_acq_rel);
    descriptionChanged.sendChangeMessage();
}

void PluginReferencer::finishUpdate()
{
    sendChangeMessage();
}

void PluginReferencer::keepPolling()
{
    const bool fading = effect->freeFadedEffect();

    if (refreshPending || fading)
    {
        if (! isTimerRunning())
            startTimer (refreshRetryMs);
    }
    else
    {
        stopTimer();
    }
}

void PluginReferencer::timerCallback()
{
    if (refreshPending && (! effect->hostsProcessor() || refresh()))
    {
        const bool refreshed = effect->hostsProcessor();
        refreshPending = false;

        if (refreshed)
            finishUpdate();
    }

    keepPolling();
}

void PluginReferencer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &descriptionChanged)
    {
        updateEffect();
    }
    else if (source == effect.get())
    {
        const bool held = effect->enabledParam.getPlainValue() != 0.0f && effect->hostsProcessor();

        for (auto* macro : parameters)
            macro->setHeld (held);
    }

    sendChangeMessage();
}

//==============================================================================
void PluginReferencer::saveState (juce::ValueTree effectTree)
{
    if (effect->hostsProcessor())
        effect->saveState (effectTree);

    auto linkages = effectTree.getOrCreateChildWithName ("linkages", nullptr);
    linkages.removeAllProperties (nullptr);
    linkages.removeAllChildren (nullptr);
}

void PluginReferencer::loadState (juce::ValueTree effectTree)
{
    // Kept for the effect's later refresh here: a tree of our own, not a part of
    // the caller's, which a load-save thread lets go of (and changes) on its own.
    effect->nodeTree = effectTree.createCopy();
    const auto name = effectTree["pluginName"].toString();

    // getTypes copies the list under its own lock. A name that finds no effect
    // empties the slot as a missing one does: the state names no effect there.
    const auto type = name.isNotEmpty() ? findSavedEffect (sharedData->knownPluginList.getTypes(), name) : std::nullopt;

    if (type.has_value())
    {
        selectPlugin (*type, false);
    }
    else
    {
        clearPlugin();

        // A choice still on its way to the message thread is dropped as well.
        if (description.uniqueId != 0 || description.name.isNotEmpty())
        {
            description = {};
            askForUpdate();
        }
    }

    if (! effect->hostsProcessor())
        effect->enabledParam.setNormalisedValue (0.0f, true, 0.0);
}
