// The player's block: transport, entrance, voice, node, effects and meters.
#include "sampler/SamplePlayer.h"

#include "effects/host/EffectsHost.h"
#include "plugin/MySharedData.h"
#include "sampler/LoopRecordHelper.h"

namespace
{
constexpr int midiPassLimit = 100; // events at or after this sample are not passed on
}

// Runs one block in a fixed order: commands, triggers, entrance, voice, gain, effects, meters.
// Sound is built in the node's buffer, while "block" holds the input until render has taken it for
// recording.
void SamplePlayer::process (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    audioThreadId.store (std::this_thread::get_id(), std::memory_order_relaxed);
    const int n = block.getNumSamples();
    auto& nodeBuffer = node.getBuffer();

    // Ahead of the early returns, so a start posted by prepareRecording is taken up even if the
    // clip is still busy.
    drainCommands();
    recordHelper->startPendingPass();

    if (clip->loading.load() || clip->isThreadRunning())
    {
        // The clip's buffer may be replaced during a load, so the block is silent and nothing
        // below touches it.
        nodeBuffer.clear();
        block.clear();
        playingNow = false;
        return;
    }

    localMidi.clear();
    localMidi.addEvents (midi, 0, -1, 0);
    // A view of the node's prepared storage, so a short block allocates nothing.
    node.setBlockLength (n);

    if (n == 0 || getPlayHead() == nullptr)
        return;

    nodeBuffer.clear();

    if (auto* host = getEffectsHost())
        host->processMidiLearn (localMidi, midi);

    const auto position = sharedData->playHead.getStoredPosition();

    // A loop follows the host's transport: silence while the host stands.
    if (isLooping() && ! position.getIsPlaying())
    {
        nodeBuffer.clear();
        return;
    }

    // Slice: the stretch that began where "Slice Trigger" went on repeats.
    if (isPlaying() && getParameterValue (sliceTriggerIndex) > 0.0f)
    {
        // A negative start means no slice is held. It is latched once, on a whole sample, and
        // stays until the trigger goes off.
        if (sliceStart < 0.0)
            sliceStart = (double) (int) shifter.position;

        auto tempo = (double) estimateTempo();

        // The slice length divides by the tempo.
        if (tempo == 0.0)
            tempo = 120.0;

        // 240 / tempo is the seconds in four beats, so the length counts groups of four beats:
        // 0.25 at 120 BPM and 48 kHz is 0.5 s, or 24000 samples.
        const auto len = getParameterValue (sliceLengthIndex) / (tempo / 240.0) * 1000.0 * (currentSampleRate / 1000.0);
        auto q = (double) (int) shifter.position;

        for (int i = 0; i < n; ++i)
        {
            // q predicts the position at one clip sample per output sample, so the jump lands
            // inside the block: start 1000, length 24000 and position 24900 put a trigger at
            // offset 100.
            if (q < sliceStart || q >= sliceStart + len)
            {
                shifter.addTrigger ((float) sliceStart, (float) i, 1.0f);
                q = sliceStart;
            }

            q += 1.0;
        }
    }
    else if (getParameterValue (sliceTriggerIndex) <= 0.0f)
    {
        sliceStart = -1.0;
    }

    processTransport (n);

    // Velocity of the starts scheduled inside this block.
    if (! shifter.triggers.isEmpty() && ! isLooping() && ! isTrack() && getClipLength() > 0
        && (playMode.load() == drumMode || playMode.load() == sampleMode))
    {
        float b = 0.0f;

        for (const auto& t : shifter.triggers)
        {
            // In sample mode velocity 0 is a release, and it also cancels a start earlier in the
            // list. In drum mode it is ignored and the hit plays on.
            if (t.velocity == 0.0f && playMode.load() == sampleMode)
            {
                voiceActive = false;
                shifter.envelope.release (true);
                b = 0.0f;
            }
            else if (t.velocity != 0.0f)
            {
                b = t.velocity;
            }
        }

        // Zero means no start survived, so the former velocity gain stays.
        if (b != 0.0f)
            velocityGain = velocityToGain (b);

        // A negative gainChangeAt means no change is due inside the block. Otherwise the new gain
        // waits for its sample, after rendering.
        if (gainChangeAt < 0)
            node.gainFactor = velocityGain.load();
    }

    updateEntrance (position, n);
    render (block);

    // Tempo follow: a synced loop keeps fitting the host's bar.
    if (isLooping() && isPlaying() && getParameterValue (syncLockIndex) != 0.0f && ! recording.load()
        && ! (launchState.load() == layeringState) && launchState.load() != armedState
        && position.getBpm().orFallback (120.0) > 0.0)
    {
        const auto s = getSyncSpeed();

        // The tolerance keeps tiny differences from rewriting the parameter: 1.005 against 1.0 is
        // left alone, 1.02 is not.
        if (std::abs (shifter.getEffectiveTempo() - s) > 0.01)
            setParameterPlain (tempoIndex, (float) s);
    }

    if (gainChangeAt > 0 && gainChangeAt < n)
    {
        // The old gain covers the samples before the change, the new one the rest: a change at 200
        // in a block of 512 splits it into 200 and 312. updateGains must follow the new factor
        // before applyGain uses it.
        node.updateGains();
        node.applyGain (0, gainChangeAt);
        node.gainFactor = velocityGain.load();
        node.updateGains();
        node.applyGain (gainChangeAt, n - gainChangeAt);
    }
    else
    {
        // A change at offset 0, or past the end, applies to the whole block.
        if (gainChangeAt >= 0)
            node.gainFactor = velocityGain.load();

        node.updateGains();
        node.applyGain();
    }

    // Cleared so that the next block does not apply the same change again.
    gainChangeAt = -1;

    if (auto* host = getEffectsHost())
    {
        // Refilled so the effects get the block's events whatever earlier steps did to the copy.
        // What they leave in it feeds the loop at the end.
        localMidi.clear();
        localMidi.addEvents (midi, 0, -1, 0);
        host->processBlock (nodeBuffer, localMidi);
    }

    node.measureLevels();

    publishedPosition = shifter.position;
    publishedRecordPosition = shifter.startPosition;
    publishedRate = (float) prevSpeed;
    playingNow = isPlaying();
    setLaunchState (computeLaunchState());

    // Only the events early in the block leave the player.
    midi.clear();

    for (const auto metadata : localMidi)
    {
        if (metadata.samplePosition < 0)
            continue;

        // A MidiBuffer is ordered by sample position, so no later event can qualify.
        if (metadata.samplePosition >= midiPassLimit)
            break;

        midi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
    }
}

void SamplePlayer::computeSpeedRamp (int numSamples)
{
    // The speed is in semitones: +12 doubles the rate, -12 halves it.
    const auto x = (double) getParameterValue (freqIndex) * std::pow (2.0, getParameterValue (speedIndex) / 12.0);

    if (scrubbing.load())
    {
        setParameterPlain (resyncIndex, 0.0f);
        targetSpeed = x;
    }
    else
    {
        // Closes half the gap per block, so a step from 1.0 to 2.0 runs 1.5, 1.75, 1.875.
        // Scrubbing skips this and follows at once.
        targetSpeed += 0.5 * (x - targetSpeed);
    }

    if ((int) speedRamp.size() < numSamples)
        speedRamp.resize ((size_t) numSamples, 0.0f);

    // Using i + 1 makes the last entry the target itself, so the next block continues without a
    // step: four samples from 1.0 to 1.5 give 1.125, 1.25, 1.375, 1.5.
    for (int i = 0; i < numSamples; ++i)
        speedRamp[(size_t) i] = (float) (prevSpeed + (targetSpeed - prevSpeed) * (double) (i + 1) / numSamples);

    prevSpeed = targetSpeed;
}

void SamplePlayer::render (juce::AudioBuffer<float>& block)
{
    const int n = block.getNumSamples();
    auto& nodeBuffer = node.getBuffer();

    // An empty clip has nothing to play, but a recording may still be about to fill it.
    if (getClipLength() <= 0 && ! recording.load())
    {
        block.clear();
        return;
    }

    const auto playing = isPlaying();

    if (shifter.rendered && ! playing && ! recording.load())
    {
        shifter.rendered = false;
        nodeBuffer.clear();
    }

    // The shifter gets a bare pointer to the ramp, so its size has to match the block beforehand.
    if ((int) speedRamp.size() != n)
        speedRamp.resize ((size_t) n, 0.0f);

    computeSpeedRamp (n);

    if (recording.load() || (launchState.load() == layeringState && playing))
    {
        // A mono input feeds both channels. This copy must come before block.clear(), which
        // discards the input.
        for (int ch = 0; ch < 2; ++ch)
            nodeBuffer.copyFrom (ch, 0, block, juce::jmin (ch, block.getNumChannels() - 1), 0, n);

        // recordBlock clears the buffer when done, so the shifter renders into silence and not
        // over the input.
        recordBlock (nodeBuffer);
    }

    block.clear();

    if (playing)
        shifter.process (speedRamp.data(), nodeBuffer);
}

float SamplePlayer::getLevelAt (int start, int step, int channel)
{
    if (clip->loading.load())
        return 0.0f;

    return clip->getLevel (start, step, channel);
}
