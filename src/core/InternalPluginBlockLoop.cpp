// The block loop every processor runs: prepareToPlay, processBlock, the MIDI
// and automation step and the root's dry/wet mix.
#include "core/InternalPlugin.h"
#include "core/ParameterNotifier.h"
#include "core/ParameterAutomator.h"
#include "core/InternalPluginSupport.h"

#include "browser/AudioPlayer.h"
#include "plugin/MySharedData.h"

namespace
{
constexpr float outputGuard = 20.0f;      // a root channel above this (or NaN) is silenced
constexpr int loadThreshold = 64;         // blocks this short are not timed
constexpr int programChangeWindow = 10;   // program numbers this close step through presets
constexpr size_t midiReserveBytes = 4096; // a few hundred short events per block
} // namespace

void InternalPlugin::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    {
        const juce::ScopedLock hostSl (hostNotifyLock);
        hostReleased = false;
    }

    // What the parameters kept for the host while it was away goes out now.
    ParameterNotifier::markPending();

    const juce::ScopedLock sl (getCallbackLock());

    setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);

    // Room for every channel the buses may carry, so the dry copy never reallocates.
    const int dryChannels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());

    if (dryBuffer.getNumChannels() != dryChannels || dryBuffer.getNumSamples() != 2 * maximumBlockSize)
        dryBuffer.setSize (dryChannels, 2 * maximumBlockSize);

    for (auto* m : { &learnMidi, &scratchMidi })
        m->ensureSize (midiReserveBytes);

    node.prepare (maximumBlockSize);

    if (isRoot)
    {
        if (juce::PluginHostType().isBitwigStudio())
            sendGesturesDirectly = false;

        sharedData->sampleRate = sampleRate;
        sharedData->blockSize = maximumBlockSize;

        previewPlayer = sharedData->getAudioPlayer();
        previewPlayer->prepareToPlay (maximumBlockSize, sampleRate);

        // A prepare starts a render: a load that outlasted an earlier wait is
        // waited for again, or the render would run over what is left of it.
        offlineWaitSpent = false;
    }

    // The render's first block is taken where the host puts it.
    transportHead.reset();

    prepare (sampleRate, maximumBlockSize);
}

void InternalPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const ScopedProcessorFlags flags;

    if (getSampleRate() <= 0.0)
        return;

    const auto startTicks = juce::Time::getHighResolutionTicks();
    const int n = buffer.getNumSamples();

    // A call without samples (a host flushing parameters, or a split cycle's
    // empty part) has nowhere to place an event: what came in does not go
    // out again at a time the call does not have.
    if (n == 0)
    {
        midi.clear();
        return;
    }

    node.measureInputLevels (buffer);

    auto* hostPlayHead = getPlayHead();

    if (hostPlayHead == nullptr)
    {
        buffer.clear();
        return;
    }

    if (hostPlayHead == &transportHead)
        transportHead.follow (n, getSampleRate());

    if (isRoot)
    {
        AudioNode::setOfflineBlocks (isNonRealtime());

        // Once, and never after the host restored a state.
        if (autoLoadDefaultPreset && ! stateRestored && ! isBusyOrRestoring() && getCurrentPresetName().isEmpty())
        {
            stateRestored = true;
            postFromBlock (loadDefaultPresetJob);
        }

        if (olderNoticeWindowOpen.load (std::memory_order_relaxed))
            postFromBlock (olderNoticeWindowJob);

        if (wrapperType == wrapperType_Standalone)
            sharedData->playHead.advance (n, (float) getSampleRate());
        else
            sharedData->playHead.copyFrom (hostPlayHead);
    }

    // The MIDI step reads the host's buffer and works on a copy of its short
    // messages; the hook then gets the host's buffer itself, so every message
    // (system exclusive ones of any length too) passes on without a copy.
    processMidiAndAutomation (n, midi);

    // An offline render has no deadline: it waits for a state being loaded
    // rather than bounce the load's silence.
    if (isRoot && isNonRealtime())
        waitForLoadWhileOffline();

    // In real time never wait for the load-save thread: the host hears silence meanwhile.
    if (isBusyOrRestoring())
    {
        node.getBuffer().clear();
        buffer.clear();
        midi.clear();
        return;
    }

    if (isRoot)
        guardOutput (buffer, n);

    dryBuffer.makeCopyOf (buffer, true);

    process (buffer, midi);

    if (isRoot)
    {
        guardOutput (buffer, n);
        applyDryWetMix (buffer);
    }

    // Nothing leaves the call past its end (no work unless something lies there).
    midi.clear (n, std::numeric_limits<int>::max() - n);

    midiOutLevel.store (MidiActivity::levelAfterBlock (midiOutLevel.load (std::memory_order_relaxed), midi),
                        std::memory_order_relaxed);

    if (isRoot && previewPlayer != nullptr)
        previewPlayer->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, n));

    node.measureOutputLevels (buffer);

    const auto elapsedTicks = juce::Time::getHighResolutionTicks() - startTicks;

    if (n > loadThreshold)
        cpuLoad.exchange ((float) (juce::Time::highResolutionTicksToSeconds (elapsedTicks) / (n / getSampleRate())));
}

void InternalPlugin::guardOutput (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.hasBeenCleared())
        return;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            // Written so that NaN fails the test too.
            if (! (std::abs (data[i]) <= outputGuard))
            {
                buffer.clear (ch, 0, numSamples);
                break;
            }
        }
    }
}

void InternalPlugin::processMidiAndAutomation (int numSamples, juce::MidiBuffer& midi)
{
    // The learners look at short messages only: a long one (system exclusive)
    // is not copied, so its length never grows the reserved copy.
    learnMidi.clear();
    addShortMidiMessages (learnMidi, midi);

    scratchMidi.clear();

    const bool hasEvents = ! midi.isEmpty();
    float candidate = 0.0f;

    for (const auto metadata : midi)
    {
        // Only short messages are looked at here: a longer one (system
        // exclusive) would be copied to the heap just to be read, and it moves
        // no level, changes no program and stays out of the shared ring.
        if (metadata.numBytes > longestCopiedMidiMessage)
            continue;

        const auto message = metadata.getMessage();
        candidate = MidiActivity::candidateAfter (message, candidate);

        if (! isRoot)
            continue;

        if (message.isProgramChange())
        {
            const int program = message.getProgramChangeNumber();

            if (lastProgramNumber != -1)
            {
                const int step = program - lastProgramNumber;

                if (step >= 1 && step <= programChangeWindow)
                    postFromBlock (nextPresetJob);
                else if (step <= -1 && step >= -programChangeWindow)
                    postFromBlock (previousPresetJob);
            }

            lastProgramNumber = program;
        }

        // Short messages keep their bytes in place: storing one in the ring
        // allocates nothing, and the monitor reading it never meets a buffer the
        // audio thread is freeing. Every instance writes to the one ring, so a
        // slot is claimed atomically.
        auto& shared = *sharedData;
        shared.midiHistory[(size_t) shared.claimMidiHistorySlot()] = message;
    }

    midiInLevel.store (MidiActivity::levelAfter (midiInLevel.load (std::memory_order_relaxed), candidate, hasEvents),
                       std::memory_order_relaxed);

    // Only what the framework knows of takes part, in list order.
    const int registered = juce::jmin (getParameters().size(), parameters.size());
    const juce::String noDeviceName;

    if (hasEvents)
        for (int i = 0; i < registered; ++i)
            if (auto* p = parameters.getUnchecked (i))
                p->processMidiMessage (learnMidi, scratchMidi, noDeviceName, p->getValue());

    scratchMidi.clear();

    for (int i = 0; i < registered; ++i)
    {
        auto* p = parameters.getUnchecked (i);

        if (p == nullptr)
            continue;

        if (auto* automator = p->getExistingAutomator())
            if (automator->getTarget() != nullptr && automator->isEnabled())
                automator->advance (numSamples, getPlayHead());

        p->advanceModulation (numSamples);
    }
}

void InternalPlugin::applyDryWetMix (juce::AudioBuffer<float>& buffer)
{
    if (isBusy() || isRestoring() || dryBuffer.getNumChannels() == 0)
        return;

    const int n = juce::jmin (buffer.getNumSamples(), dryBuffer.getNumSamples());

    float mix = mixParam.getNormalisedValue();

    if (enabledParam.getPlainValue() == 0.0f)
        mix = 0.0f;

    // The ramp has no length, so a change of the mix spreads over exactly one block.
    const float g0 = mixRamp.current;
    mixRamp.setTarget (mix);
    mixRamp.skip (n);
    const float g1 = mixRamp.current;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        if (! buffer.hasBeenCleared())
            applyLinearGain (buffer, ch, n, g0, g1);

        if (ch < dryBuffer.getNumChannels())
            addWithLinearGain (buffer, ch, dryBuffer, ch, n, 1.0f - g0, 1.0f - g1);
    }

    node.updateGains();
    node.applyGainTo (buffer);
}
