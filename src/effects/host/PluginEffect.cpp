#include "effects/host/PluginEffect.h"

#include "core/InternalPlugin.h"
#include "core/InternalPluginSupport.h"
#include "core/MessageThreadJob.h"
#include "effects/host/EffectsHost.h"
#include "effects/host/EffectRowUI.h"
#include "effects/host/PluginWindow.h"
#include "plugin/MySharedData.h"

#include <thread>

namespace
{
const juce::Colour enabledColour { 0x80ffd700 }; // gold at half alpha
const juce::Colour liveColour { 0xffadd8e6 };

constexpr double lowestEffectRate = 44100.0; // effects are never prepared below this
constexpr size_t midiReserveBytes = 4096;

// A mirror shows the name of what it mirrors; until then "p" + index.
juce::String mirrorName (int index) { return "plugEffectParam" + juce::String (index); }
} // namespace

PluginEffect::PluginEffect (EffectsHost* ownerHost)
    : owner (ownerHost),
      enabledParam ("enabled", MidiParam::Range (0.0f, 1.0f)),
      mixParam ("Mix", MidiParam::Range (0.0f, 1.0f)),
      liveParam ("Live", MidiParam::Range (0.0f, 1.0f))
{
    wetRamp.reset (wetRampSamples);
    wetRamp.setCurrentAndTargetValue (0.0f);

    enabledParam.setPlainValue (1.0f);
    enabledParam.setDefaultValue (1.0f, true);
    enabledParam.buttonMode = 1;
    enabledParam.getValueObject()->setColour (enabledColour);
    enabledParam.setHeld (true);

    mixParam.setCurrentRange (0.0f, 100.0f);
    mixParam.setPlainValue (100.0f);
    mixParam.setDefaultValue (1.0f, true);
    mixParam.setUnits ("%");

    liveParam.setPlainValue (0.0f);
    liveParam.buttonMode = 1;
    liveParam.getValueObject()->setColour (liveColour);
    liveParam.setHeld (false);

    for (int i = 0; i < numMirrors; ++i)
    {
        auto* mirror = new MidiParam (mirrorName (i), MidiParam::Range (0.0f, 1.0f));
        mirror->setName ("p" + juce::String (i));
        parameters.add (mirror);
        mirror->addChangeListener (this);
    }

    enabledParam.addChangeListener (this);
    liveParam.addChangeListener (this);

    localMidi.ensureSize (midiReserveBytes);
    fadeMidi.ensureSize (midiReserveBytes);
}

PluginEffect::~PluginEffect()
{
    enabledParam.removeChangeListener (this);
    liveParam.removeChangeListener (this);

    for (auto* mirror : parameters)
        mirror->removeChangeListener (this);

    // The effect's windows may still be open when its whole chain goes (a sample
    // player deleted with its processor): they go first, while it exists.
    if (processor != nullptr && juce::MessageManager::existsAndIsLockedByCurrentThread())
        closeWindows();

    const SwapUnderWay going (*this);

    if (processor != nullptr && owner != nullptr)
    {
        processor->removeListener (this);
        processor->suspendProcessing (true);
        processor->releaseResources();
    }

    processor.reset();
}

//==============================================================================
void PluginEffect::process (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();

    // The message thread holds the lock only for the moment it swaps or
    // removes the effect; a block that finds it taken passes the slot's input
    // and MIDI through as they are rather than wait.
    const juce::ScopedTryLock sl (effectLock);

    if (! sl.isLocked())
        return;

    localMidi.clear();
    localMidi.addEvents (midi, 0, -1, 0);
    midi.clear();

    {
        // A refresh that rebinds the mirrors holds this lock: the block's MIDI
        // then passes them by, while the effect plays on.
        const juce::ScopedTryLock bindings (bindingLock);

        if (bindings.isLocked())
            processMidiControls (midi);
    }

    if (processor == nullptr)
        return;

    // One size for the block's and the effect's channels. Nothing in the
    // buffer outlives a block: keeping its contents would make the framework
    // reallocate whenever a block grows, even within the prepared size.
    const int effectChannels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    const int workChannels = juce::jmax (channels, effectChannels);

    if (buffer.getNumSamples() != n || buffer.getNumChannels() != workChannels)
        buffer.setSize (workChannels, n, false, false, true);

    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, 0, block, ch, 0, n);

    for (int ch = channels; ch < workChannels; ++ch)
        buffer.clear (ch, 0, n);

    processor->processBlock (buffer, localMidi);
    midi.addEvents (localMidi, 0, n, 0);

    // The first block after a user's change of the effect plays the replaced
    // one too and crossfades from its output to the new one's, so the change
    // makes no step. Only this thread clears the flag; the message thread
    // frees the old effect once it sees it cleared.
    if (fadePending.load (std::memory_order_acquire))
    {
        const int fadeChannels = juce::jmax (outgoing->getTotalNumInputChannels(), outgoing->getTotalNumOutputChannels(), channels);
        fadeBuffer.setSize (fadeChannels, n, false, false, true);

        for (int ch = 0; ch < channels; ++ch)
            fadeBuffer.copyFrom (ch, 0, block, ch, 0, n);

        for (int ch = channels; ch < fadeChannels; ++ch)
            fadeBuffer.clear (ch, 0, n);

        fadeMidi.clear();
        outgoing->processBlock (fadeBuffer, fadeMidi);

        for (int ch = 0; ch < juce::jmin (channels, workChannels); ++ch)
        {
            auto* wetOut = buffer.getWritePointer (ch);
            const auto* old = fadeBuffer.getReadPointer (ch);

            for (int i = 0; i < n; ++i)
            {
                const float t = (float) (i + 1) / (float) n;
                wetOut[i] = old[i] + t * (wetOut[i] - old[i]);
            }
        }

        fadePending.store (false, std::memory_order_release);
    }

    playedSinceInstall.store (true, std::memory_order_relaxed);

    float wet = mixParam.getNormalisedValue();

    if (enabledParam.getValueObject() == nullptr || enabledParam.getPlainValue() == 0.0f)
        wet = 0.0f;

    if (internalEffect != nullptr && internalEffect->isBusy())
        wet = 0.0f;

    wetRamp.setTargetValue (wet);
    const int mixedChannels = juce::jmin (2, channels);

    if (wetRamp.isSmoothing())
    {
        // Sample by sample, so the ramp ends on its last sample whatever the
        // block size: sample i gets the ramp's value after i steps.
        for (int i = 0; i < n; ++i)
        {
            const float w = wetRamp.getCurrentValue();

            for (int ch = 0; ch < mixedChannels; ++ch)
                block.setSample (ch, i, block.getSample (ch, i) * (1.0f - w) + buffer.getSample (ch, i) * w);

            wetRamp.getNextValue();
        }
    }
    else
    {
        const float w = wetRamp.getCurrentValue();

        for (int ch = 0; ch < mixedChannels; ++ch)
        {
            applyLinearGain (block, ch, n, 1.0f - w, 1.0f - w);
            addWithLinearGain (block, ch, buffer, ch, n, w, w);
        }
    }

    meterOwnBuffer (n);
}

bool PluginEffect::isLoadingEffect()
{
    // A swap under way counts as loading: the state comes with the new effect.
    // Sequentially consistent throughout: an asker that finds no swap after
    // registering is one the swap's drain sees, and the reverse.
    if (swapsUnderWay.load() != 0)
        return true;

    loadingAskers.fetch_add (1);
    bool loading = true;

    if (swapsUnderWay.load() == 0)
        loading = internalEffect != nullptr && internalEffect->isLoadingState();

    loadingAskers.fetch_sub (1);
    return loading;
}

PluginEffect::SwapUnderWay::SwapUnderWay (PluginEffect& swapping) : node (swapping)
{
    // Askers already inside only read atomics of the effect they ask, so this
    // wait is short, and none of them ever waits for this thread.
    if (node.swapsUnderWay.fetch_add (1) == 0)
        while (node.loadingAskers.load() != 0)
            std::this_thread::yield();
}

PluginEffect::SwapUnderWay::~SwapUnderWay()
{
    node.swapsUnderWay.fetch_sub (1);
}

void PluginEffect::processMidiControls (juce::MidiBuffer& midi)
{
    // MIDI learn of the node's own controls, then of the mirrors. Under
    // bindingLock, because installing an effect rebinds their value objects.
    if (! localMidi.isEmpty())
    {
        const juce::String noDeviceName;
        constexpr float unknownValue = -1.0f;

        mixParam.processMidiMessage (localMidi, midi, noDeviceName, unknownValue);
        enabledParam.processMidiMessage (localMidi, midi, noDeviceName, unknownValue);

        for (auto* mirror : parameters)
            mirror->processMidiMessage (localMidi, midi, noDeviceName, unknownValue);
    }

    // Live mode: the effect is on exactly while one of its controls is touched,
    // unless the user is operating "enabled" itself. Under bindingLock,
    // because installing an effect rebinds the mirrors.
    if (liveParam.getPlainValue() != 0.0f && ! enabledParam.isGesturing())
    {
        auto* enabledValue = enabledParam.getValueObject();
        float touched = 0.0f;

        for (auto* mirror : parameters)
        {
            if (mirror->getValueObject() != enabledValue && mirror->isGesturing())
            {
                touched = 1.0f;
                break;
            }
        }

        if (enabledParam.getPlainValue() != touched)
            enabledParam.setPlainValue (touched);
    }
}

//==============================================================================
void PluginEffect::installInternalPlugin (InternalPlugin* effect, const juce::String& chosenIdentifier)
{
    std::unique_ptr<InternalPlugin> incoming (effect);

    if (incoming == nullptr)
        return;

    // The new effect is nobody else's yet, so it is prepared before the audio
    // thread is kept waiting on effectLock, for the largest block its chain
    // may hand it: its first block after a restore then allocates nothing.
    const double rate = juce::jmax (sharedData->sampleRate.load(), lowestEffectRate);
    const int blockSize = juce::jmax (sharedData->blockSize.load(), owner != nullptr ? owner->getPreparedBlockSize() : 0);
    incoming->setRateAndBufferSizeDetails (rate, blockSize);
    incoming->prepareToPlay (rate, blockSize);
    // The owner's play head from the first block: handed over later by a
    // message-thread job, the block where the effect switches heads would
    // depend on when that job runs, and a bounce would not repeat.
    auto* ownerHead = owner != nullptr ? owner->getPlayHead() : nullptr;
    incoming->setPlayHead (ownerHead != nullptr ? ownerHead : &sharedData->playHead);
    incoming->addListener (this);

    std::unique_ptr<juce::AudioPluginInstance> previous, stale;

    // An effect that has been playing is faded from over the next block, in
    // room made here, before the lock.
    juce::AudioBuffer<float> fadeRoom;
    const bool fade = processor != nullptr && playedSinceInstall.load (std::memory_order_relaxed);

    if (fade)
        fadeRoom.setSize (juce::jmax (2, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()),
                          juce::jmax (blockSize, buffer.getNumSamples()));

    // An earlier replaced effect that the audio thread has faded from goes now.
    freeFadedEffect();

    // The old effect's windows go while it is still hosted, before the audio
    // thread can be kept waiting on effectLock for an editor's teardown.
    closeWindows();

    {
        const SwapUnderWay swap (*this);
        const juce::ScopedLock sl (effectLock);
        const juce::ScopedLock bindings (bindingLock);

        if (processor != nullptr)
            previous = detachProcessor (fade);

        if (fade && previous != nullptr)
        {
            // An earlier replaced effect still waiting for its fade is dropped:
            // this block fades from the effect that plays now.
            stale = std::move (outgoing);
            outgoing = std::move (previous);
            std::swap (fadeBuffer, fadeRoom);
            fadePending.store (true, std::memory_order_release);
            fadeWaits = 0;
        }

        playedSinceInstall.store (false, std::memory_order_relaxed);
        enabledParam.setHeld (true);
        identifier = chosenIdentifier;

        // Room of its own for the effect's channels at the shared block size,
        // so blocks up to that size never reallocate the node buffer. Made
        // afresh: a resize to the same size keeps a view of the node's
        // storage, which owns nothing and reallocates at the first change.
        const int channels = juce::jmax (2, incoming->getTotalNumInputChannels(), incoming->getTotalNumOutputChannels());
        juce::AudioBuffer<float> room;
        room.setSize (channels, juce::jmax (blockSize, buffer.getNumSamples()));
        buffer = std::move (room);

        internalEffect = incoming.get();
        processor = std::move (incoming);
        ++installCount;
        hosting.store (true, std::memory_order_release);

        processor->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
        rebuildParameterMirrors();
    }

    // What the audio thread no longer sees is freed outside its lock.
    stale.reset();

    if (keepRetired)
        retired = std::move (previous);
    else
        previous.reset();
}

bool PluginEffect::freeFadedEffect()
{
    if (outgoing == nullptr)
        return false;

    // A host that stopped playing never fades: after this many polls the
    // effect goes under the lock, and a later block plays the new one alone.
    constexpr int pollsBeforeGivingUp = 400;
    std::unique_ptr<juce::AudioPluginInstance> faded;

    // Once the audio thread has cleared the flag it never reads outgoing
    // again until the next change sets it under the lock.
    if (! fadePending.load (std::memory_order_acquire))
    {
        faded = std::move (outgoing);
    }
    else if (++fadeWaits >= pollsBeforeGivingUp)
    {
        const juce::ScopedLock sl (effectLock);
        fadePending.store (false, std::memory_order_relaxed);
        faded = std::move (outgoing);
    }

    return outgoing != nullptr;
}

void PluginEffect::closeWindows()
{
    if (processor == nullptr)
        return;

    // Rows that embed the processor's editor drop it here too, while it is
    // still hosted and before effectLock is taken.
    EffectRowUI::releaseEditorsOf (processor.get());
    PluginWindow::closeWindowsFor (processor.get());
}

void PluginEffect::closeWindowsAndForget()
{
    PluginWindow::closeWindowsFor (processor.get());
    processor->removeListener (this);
}

std::unique_ptr<juce::AudioPluginInstance> PluginEffect::detachProcessor (bool replacing)
{
    const SwapUnderWay swap (*this);
    const juce::ScopedLock sl (effectLock);

    // The callers have closed the windows outside the locks; this finds none
    // unless a caller forgot, and then a window never outlives its processor.
    {
        const juce::ScopedLock processorLock (processor->getCallbackLock());
        closeWindowsAndForget();
    }

    if (! replacing)
        enabledParam.setPlainValue (0.0f);

    enabledParam.setHeld (false);

    hosting.store (false, std::memory_order_release);
    internalEffect = nullptr;
    identifier = {};
    sendChangeMessage();

    return std::move (processor);
}

void PluginEffect::removeProcessor()
{
    if (processor == nullptr)
        return;

    // Windows and listeners are the message thread's; off it, the removal is
    // a job for that thread, which a load-save thread told to stop takes back.
    MessageThreadJob::run ([this]
                           {
                               // Deleted after effectLock is left, so the audio thread never waits for
                               // the effect's teardown.
                               std::unique_ptr<juce::AudioPluginInstance> removed;
                               closeWindows();

                               {
                                   const SwapUnderWay swap (*this);
                                   const juce::ScopedLock sl (effectLock);

                                   if (processor != nullptr)
                                       removed = detachProcessor();
                               }

                               if (keepRetired)
                                   retired = std::move (removed);
                           });
}

void PluginEffect::rebuildParameterMirrors()
{
    if (processor == nullptr)
        return;

    // The audio thread reads the enabled control's value object under
    // effectLock, and the mirrors' under bindingLock.
    const juce::ScopedLock sl (effectLock);
    const juce::ScopedLock bindings (bindingLock);
    const juce::ScopedLock processorLock (processor->getCallbackLock());

    if (internalEffect != nullptr)
    {
        enabledParam.copySettingsFrom (&internalEffect->enabledParam, true);
        mixParam.copySettingsFrom (&internalEffect->mixParam, true);
        mirrorParameters (internalEffect);
        internalEffect->sendChangeMessage();
    }

    processor->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
}

bool PluginEffect::mirrorsFollowProcessor()
{
    if (internalEffect == nullptr)
        return processor == nullptr;

    return enabledParam.getValueObject() == internalEffect->enabledParam.getValueObject()
           && mixParam.getValueObject() == internalEffect->mixParam.getValueObject() && isMirroring (internalEffect);
}

bool PluginEffect::hostsInternalPlugin() const
{
    return processor != nullptr && getPluginDescription().category == "Native";
}

juce::PluginDescription PluginEffect::getPluginDescription() const
{
    return processor != nullptr ? processor->getPluginDescription() : juce::PluginDescription();
}

//==============================================================================
void PluginEffect::loadExternalPlugin()
{
    const auto found = sharedData->knownPluginList.getTypeForIdentifierString (identifier);

    if (found == nullptr)
        return;

    if (processor != nullptr)
        closeWindowsAndForget();

    juce::String error;
    auto made = formatManager.createPluginInstance (*found, sharedData->sampleRate, sharedData->blockSize, error);
    jassert (made == nullptr); // no format is registered, so this always fails

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "Error",
                                                "Sorry, Plugin cannot load.\n\n" + error);
}

void PluginEffect::setLive (bool live)
{
    liveParam.setPlainValue (live ? 1.0f : 0.0f);
    enabledParam.buttonMode = live ? 2 : 1;

    if (auto* value = enabledParam.getValueObject())
        value->setColour (live ? liveColour : enabledColour);

    enabledParam.sendChangeMessage();
}

int PluginEffect::getSlotIndex() const
{
    return owner != nullptr ? owner->indexOfNode (this) : -1;
}

ParameterValueObject* PluginEffect::getValueObjectById (int index)
{
    if (processor == nullptr)
        return nullptr;

    auto* mirror = parameters[index];
    return mirror != nullptr ? mirror->getValueObject() : nullptr;
}

void PluginEffect::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &liveParam)
    {
        setLive (liveParam.getPlainValue() != 0.0f);
    }
    else if (source == &enabledParam)
    {
        const bool on = enabledParam.getPlainValue() != 0.0f;

        for (auto* mirror : parameters)
            mirror->setHeld (on);
    }
}

//==============================================================================
void PluginEffect::saveState (juce::ValueTree effectTree)
{
    for (auto* p : { &enabledParam, &mixParam, &liveParam })
        p->saveState (effectTree);

    if (processor == nullptr)
    {
        effectTree.setProperty ("pluginName", juce::String(), nullptr);
        return;
    }

    if (identifier.isEmpty())
        return;

    effectTree.setProperty ("pluginName", identifier, nullptr);

    juce::MemoryBlock data;
    processor->getStateInformation (data);
    effectTree.setProperty ("state", juce::String::toHexString (data.getData(), (int) data.getSize(), 1), nullptr);
}

void PluginEffect::loadState (juce::ValueTree effectTree)
{
    // Values only: the controls' value objects are atomic and the effect takes
    // its state as from a host, so the audio thread plays on meanwhile.
    if (processor == nullptr)
        return;

    for (auto* p : { &enabledParam, &mixParam, &liveParam })
        p->loadState (effectTree);

    setLive (liveParam.getPlainValue() != 0.0f);

    const auto hex = effectTree["state"].toString();

    if (hex.isEmpty())
        return;

    juce::MemoryBlock data;
    data.loadFromHexString (hex);

    if (data.getSize() > 0)
        processor->setStateInformation (data.getData(), (int) data.getSize());
}
