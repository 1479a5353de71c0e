// Starting and ending the voice, presses, play modes, loop entrance and sync.
#include "sampler/SamplePlayer.h"
#include "core/ParameterNotifier.h"

#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
// A press that comes less than this long after the last press or release of a looping pad switches
// layering on or off.
constexpr juce::uint32 doublePressMs = 300;
constexpr juce::uint32 longPressMinMs = 2000;
constexpr juce::uint32 longPressMaxMs = 2500;
constexpr double droppedOffset = -10000.0; // history points further back are stale

// Counts a bar as numerator quarter notes and returns how far into it the host is, from 0 up to
// but not including 1. In 4/4 a position of 5 quarters gives fmod 1, so 0.25. A missing position,
// or a negative one such as a count-in, gives 0.
double barFraction (const juce::AudioPlayHead::PositionInfo& position)
{
    const auto ppq = position.getPpqPosition().orFallback (0.0);
    const auto numerator = juce::jlimit (2, 20, position.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {}).numerator);
    auto r = std::fmod (ppq, (double) numerator) / numerator;
    return (r < 0.0 || r >= 1.0) ? 0.0 : r;
}
} // namespace

//==============================================================================
float SamplePlayer::velocityToGain (float velocity) noexcept
{
    // The log divided by five is a fifth root, laid over an 80 dB range. Velocity 1 gives 0 dB,
    // velocity 0.5 gives 0.87 * 80 - 80, about -10.4 dB or a gain of 0.30, and velocity 0 gives
    // -80 dB, a gain of 0.0001.
    const auto c = juce::jlimit (0.0f, 1.0f, std::exp (std::log (velocity) / 5.0f));
    const auto db = c * 80.0f - 80.0f;

    // Written as a negated test so that NaN, which the log of a negative velocity yields, also
    // ends up as silence.
    if (! (db > -100.0f))
        return 0.0f;

    return (float) std::pow (10.0, (double) db * 0.05);
}

// The methods that change the voice branch on this: on the audio thread they act at once,
// elsewhere they queue a Command for drainCommands.
bool SamplePlayer::isOnAudioThread() const noexcept
{
    return audioThreadId.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

void SamplePlayer::notifyChange() noexcept
{
    // Off the message thread the framework's post would lock its queue and may allocate.
    if (ParameterNotifier::isMessageThread())
        sendChangeMessage();
    else
        changeFromOtherThreads.mark();
}

bool SamplePlayer::postCommand (const Command& command)
{
    // The FIFO allows one writer at a time, so the lock keeps several posting threads apart. The
    // reader does not take it. When the queue is full the command is dropped and the result is
    // false.
    const juce::SpinLock::ScopedLockType sl (producerLock);
    const auto scope = commandFifo.write (1);

    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;

    // One slot was asked for, so it lies in either the first or the second block, depending on
    // where the ring wraps.
    commandStorage[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = command;
    return true;
}

void SamplePlayer::drainCommands()
{
    // The scope hands the slots back only when it ends, after each command has run, so a writer
    // cannot overwrite one in use. Call this on the audio thread: elsewhere resync and computeSync
    // would just queue themselves again.
    const auto scope = commandFifo.read (commandFifo.getNumReady());
    scope.forEach ([this] (int index) { runCommand (commandStorage[(size_t) index]); });
}

void SamplePlayer::runCommand (const Command& command)
{
    switch (command.type)
    {
        case Command::startNote: startVoice (command.position, command.velocity); break;
        case Command::startNoteAt:
        {
            if (getClipLength() <= 0)
                break;

            // Starts at the beginning of the clip, offset samples into the block. Unlike
            // startVoice it adds a trigger and leaves the sync target alone.
            shifter.addTrigger (0.0f, (float) juce::jmax (0, command.offset), command.velocity);
            const auto g = velocityToGain (command.velocity);
            velocityGain = g;
            voiceActive = true;
            loopRunning = true;

            // Offline, a start inside the coming block changes the gain there
            // (the block does it), wherever the host's blocks begin.
            if (command.offset > 0 && AudioNode::runsOfflineBlocks())
            {
                // Negative means no change is pending. The earliest start in the block wins, so
                // offsets 300 and then 120 leave 120. Leaving the switch here keeps
                // node.gainFactor as it is until that sample.
                gainChangeAt = gainChangeAt < 0 ? command.offset : juce::jmin (gainChangeAt, command.offset);
                break;
            }

            node.gainFactor = g;
            node.updateGains();
            break;
        }
        case Command::noteOff:
            // Only sampleMode follows the key. In the other modes the note plays on, unless the
            // position has already reached the clip's end, where the progress is capped at 1.
            if (playMode.load() == sampleMode || getPlayProgress() >= 1.0)
                releaseVoice();
            break;
        case Command::releaseEnvelope: releaseVoice(); break;
        case Command::startRecording: startRecording(); break;
        case Command::setStacking: setStacking (command.flag); break;
        case Command::requestRecordStop: requestRecordStop(); break;
        case Command::clearVoice: clearVoice(); break;
        case Command::resync: resyncPosition(); break;
        case Command::computeSync: computeSyncPosition(); break;
        case Command::restartAt:
            // Moves the playback only: the voice flags and the gain stay as they are, and a
            // negative position becomes 0.
            if (getClipLength() > 0)
                shifter.triggerAt ((double) juce::jmax (0, command.position), 0.0, (float) prevSpeed);
            break;
        default: break;
    }
}

// Does not run the command itself. True means the caller is on the audio thread and must do the
// work now; false means the command was posted and the caller must leave the voice alone.
bool SamplePlayer::runOnAudioThread (Command::Type type)
{
    if (isOnAudioThread())
        return true;

    Command command;
    command.type = type;
    postCommand (command);
    return false;
}

//==============================================================================
void SamplePlayer::startNote (int startSample, float velocity)
{
    if (isOnAudioThread())
        startVoice (startSample, velocity);
    else
        postCommand ({ Command::startNote, startSample, 0, velocity, false });
}

void SamplePlayer::startNoteAt (int offsetInBlock, float velocity)
{
    if (isOnAudioThread())
        runCommand ({ Command::startNoteAt, 0, offsetInBlock, velocity, false });
    else
        postCommand ({ Command::startNoteAt, 0, offsetInBlock, velocity, false });
}

void SamplePlayer::restartAt (int clipSample)
{
    if (isOnAudioThread())
        runCommand ({ Command::restartAt, clipSample });
    else
        postCommand ({ Command::restartAt, clipSample });
}

void SamplePlayer::noteOff()
{
    if (isOnAudioThread())
        runCommand ({ Command::noteOff });
    else
        postCommand ({ Command::noteOff });
}

void SamplePlayer::releaseEnvelope()
{
    if (isOnAudioThread())
        releaseVoice();
    else
        postCommand ({ Command::releaseEnvelope });
}

void SamplePlayer::startVoice (int startSample, float velocity)
{
    const auto length = getClipLength();

    if (length <= 0)
        return;

    // -1 stands for the first cue point, which is stored as a fraction of the clip: 0.25 of 48000
    // samples starts at 12000.
    if (startSample == -1)
        startSample = (int) (getCuePoint (0) * (float) length);

    shifter.triggerAt ((double) startSample, 0.0, 1.0f);

    // With neither sync parameter set, the start is remembered so that a later resyncPosition
    // returns to it. Otherwise the target is left to the sync code.
    if (getParameterValue (syncPositionIndex) == 0.0f && getParameterValue (syncLockIndex) == 0.0f)
        shifter.syncTargetPosition = (float) startSample;

    const auto g = velocityToGain (velocity);
    velocityGain = g;
    node.gainFactor = g;
    // voiceActive says the voice sounds, loopRunning says it is meant to. They are set together
    // here because computeLaunchState shows a difference between them as changingState.
    voiceActive = true;
    loopRunning = true;
    node.updateGains();
}

// Clears the flags first and then lets the envelope fade, so isPlaying can stay true for the
// length of the tail although voiceActive is already false.
void SamplePlayer::releaseVoice()
{
    voiceActive = false;
    loopRunning = false;
    stacking = false;
    shifter.envelope.release (true);
}

//==============================================================================
bool SamplePlayer::isPlaying()
{
    // Off the audio thread this only reads what the last block published.
    if (! isOnAudioThread())
        return playingNow.load();

    // On the audio thread this is more than a query: it ends a voice that has run out and wakes
    // one for waiting triggers. A length of 0, which also happens when the clip's lock is taken,
    // returns before any of that.
    const auto length = getClipLength();

    if (length <= 0 || recording.load() || isLoopRecorderBusy())
        return false;

    const auto pos = (double) (int) shifter.position;
    const auto rate = currentSampleRate;

    if (voiceActive.load())
    {
        // The voice is kept from two seconds before the clip to four seconds after it. For a
        // one-second clip at 48000 Hz that is -96000 to 240000.
        if (-2.0 * rate < pos && pos < 4.0 * rate + length)
            return true;

        if (isLooping() || ! shifter.triggers.isEmpty())
            return true;

        voiceActive = false;
        loopRunning = false;

        // A release already under way is left to finish instead of being started again.
        if (! shifter.envelope.isReleasing())
            shifter.envelope.release (false);

        shifter.position = 0.0f;
        return false;
    }

    // A trigger can be added while the voice is off, as processTransport does. The flags are
    // raised here, so a plain press needs no startVoice.
    if (! shifter.triggers.isEmpty())
    {
        voiceActive = true;
        loopRunning = true;
        node.updateGains();
        return true;
    }

    // No voice and no triggers, but the release tail is still sounding.
    if (shifter.envelope.isActive())
        return true;

    shifter.position = 0.0f;
    return false;
}

double SamplePlayer::getPlayProgress()
{
    if (! isPlaying())
        return 0.0;

    const auto length = getClipLength();
    const auto pos = isOnAudioThread() ? shifter.position : publishedPosition.load();
    return length > 0 ? juce::jmin (1.0, (double) (int) pos / length) : 0.0;
}

bool SamplePlayer::isLooping() const
{
    return shifter.getParameter (BPMShifter::loopingIndex).getPlainValue() != 0.0f;
}

bool SamplePlayer::isTrack() const
{
    return getClipLength() > trackSeconds * sharedData->sampleRate;
}

bool SamplePlayer::isStacking()
{
    return launchState.load() == layeringState && isPlaying();
}

int SamplePlayer::getClipLength() const
{
    if (clip == nullptr || clip->loading.load())
        return 0;

    if (isOnAudioThread())
    {
        // Only tries the lock, so the audio thread never waits for it. If another thread holds the
        // clip the length reads as 0 for this call, and callers treat that like an empty pad.
        const AudioClip::ScopedTryAccess access (*clip);
        return access ? access.getBuffer().getNumSamples() : 0;
    }

    // Views must never hold the lock the audio thread needs.
    return clip->getNumSamples();
}

juce::String SamplePlayer::getClipPath() const
{
    const auto path = clip != nullptr ? clip->getPath() : juce::String();
    return juce::File (path).isDirectory() ? juce::String() : path;
}

float SamplePlayer::getCuePoint (int index) const
{
    return juce::isPositiveAndBelow (index, numCues) ? cuePoints[(size_t) index].load() : 0.0f;
}

void SamplePlayer::setCuePoint (int index, float fraction)
{
    if (juce::isPositiveAndBelow (index, numCues))
        cuePoints[(size_t) index].store (fraction);
}

// Takes the clip as one 4/4 bar and doubles or halves the tempo until it lies within 80 to 200.
// Five seconds give 48, then 96; half a second gives 480, 240, then 120. Clips long enough to be
// tracks return 0, and an unknown rate or an empty clip returns 120.
float SamplePlayer::estimateTempo() const
{
    const auto rate = sharedData->sampleRate.load();
    const auto length = (double) getClipLength();

    if (length > trackSeconds * rate)
        return 0.0f;

    const auto wholeRate = (int) rate;

    if (wholeRate == 0 || length == 0.0)
        return 120.0f;

    const auto seconds = length / wholeRate;
    auto t = 240.0 / seconds; // the tempo if the clip were one 4/4 bar
    int steps = 0;

    while (t < 80.0 && steps < 20)
    {
        t *= 2.0;
        ++steps;
    }

    while (t > 200.0 && steps < 20)
    {
        t *= 0.5;
        ++steps;
    }

    return (t >= 80.0 && t <= 200.0) ? (float) t : 120.0f;
}

//==============================================================================
void SamplePlayer::applyPlayMode()
{
    const auto rate = sharedData->sampleRate.load();

    if (rate == 0.0)
        return;

    if (getClipLength() / rate > trackSeconds)
    {
        // Looping off first: switching it sets the mode the track then replaces.
        setLooping (false);
        playMode = trackMode;
    }
    else
    {
        // The clip is short enough not to be a track, so a trackMode left from an earlier, longer
        // clip must go.
        if (playMode.load() == trackMode)
            playMode = drumMode;
        else if (isLooping() && playMode.load() != loopMode)
            playMode = loopMode;

        if (playMode.load() == loopMode)
        {
            setLooping (true);
            computeSyncPosition();
            shifter.envelope.setUseDecay (false);
        }
        else if (playMode.load() == drumMode || playMode.load() == sampleMode)
        {
            shifter.envelope.setUseDecay (true);
            useOneShotStageRanges();
        }
    }

    // While scrubbing the position belongs to the user, so a locked player is not pulled back to
    // the host.
    if (getParameterValue (syncLockIndex) != 0.0f && ! scrubbing.load())
        syncToHost();
}

void SamplePlayer::useOneShotStageRanges()
{
    for (int index : { (int) attackIndex, (int) releaseIndex })
    {
        auto& p = getPlayerParameter (index);
        auto* vo = p.getValueObject();

        // The plain value is read before the beat quantisation is switched off and written back
        // after it, so the stage keeps its length through the change of mode.
        if (vo->getMode() != ParameterValueObject::plainMode)
        {
            const auto v = p.getPlainValue();
            vo->setBeatQuantisation (0);
            p.setPlainValue (v);
        }

        p.setRange (0.1f, 6000.0f);

        p.setCurrentRange (0.1f, 6000.0f);
        // The value may come from a wider range, so it is brought inside the new one: 8000 becomes
        // 6000.
        p.setPlainValue (juce::jlimit (0.1f, 6000.0f, p.getPlainValue()));
    }
}

void SamplePlayer::setLooping (bool shouldLoop)
{
    // Returning early also protects playMode: without it, switching looping off on a pad in
    // sampleMode would turn it into drumMode.
    if (isLooping() == shouldLoop)
        return;

    playMode = shouldLoop ? loopMode : drumMode;
    shifter.getParameter (BPMShifter::loopingIndex).setNormalisedValue (shouldLoop ? 1.0f : 0.0f, true, 0.0);
    node.gainFactor = 1.0f;

    if (shouldLoop && getParameterValue (syncLockIndex) != 0.0f && isPlaying())
        setParameterPlain (tempoIndex, (float) getSyncSpeed());
}

void SamplePlayer::clearSample()
{
    resetForNewSample();
    clip->clear();
}

void SamplePlayer::resetForNewSample()
{
    markPresetDirty();
    getPlayerParameter (launchIndex).setNormalisedValue (0.0f, false, 0.0);

    // Off the audio thread the voice is cleared later, when the queue is drained, while the rest
    // of this reset takes effect at once.
    if (runOnAudioThread (Command::clearVoice))
        clearVoice();

    trackData = juce::ValueTree ("trackData");
    meta = juce::ValueTree ("meta");
    state = juce::ValueTree ("state");
    setParameterPlain (freqIndex, 1.0f);
    setParameterPlain (speedIndex, 0.0f);
    setParameterPlain (pitchIndex, 0.0f);
    setParameterPlain (tempoIndex, 1.0f);
    recordArmed = false;
    getPlayerParameter (recordIndex).setNormalisedValue (0.0f, false, 0.0);
    getPlayerParameter (stackIndex).setNormalisedValue (0.0f, false, 0.0);
    recording = false;
    stacking = false;

    if (launchState.load() != emptyState)
        setLaunchState (emptyState);
}

// Resets the envelope straight after the release, so the voice is cut instead of fading out.
void SamplePlayer::clearVoice()
{
    releaseVoice();
    shifter.envelope.reset();
    shifter.position = -1.0f;
}

//==============================================================================
void SamplePlayer::computeSyncPosition()
{
    if (! runOnAudioThread (Command::computeSync))
        return;

    if (! isLooping())
    {
        shifter.syncTargetPosition = 0.0f;
        return;
    }

    const auto position = sharedData->playHead.getStoredPosition();
    const auto ppq = position.getPpqPosition().orFallback (0.0);
    const auto num = sharedData->playHead.getTimeSigNumerator();
    const auto quarters = (double) getParameterValue (syncedLengthIndex) * num;

    // No synced length means no cycle to measure against. The old target stays, and the division
    // by zero below is avoided.
    if (quarters <= 0.0)
        return;

    // Maps the host position within the synced length onto the clip. With 2 bars of 4 quarters,
    // position 10 gives 2 / 8 = 0.25, which is sample 24000 of a 96000-sample clip.
    shifter.syncTargetPosition = (float) (int) (std::fmod (ppq, quarters) / quarters * getClipLength());
}

void SamplePlayer::resyncPosition()
{
    if (! runOnAudioThread (Command::resync) || getClipLength() <= 0)
        return;

    // Only a locked clip that is not a track follows the host here. Otherwise the trigger uses the
    // target that was stored last.
    if (getParameterValue (syncLockIndex) != 0.0f && ! isTrack())
        computeSyncPosition();

    shifter.triggerAt ((double) shifter.syncTargetPosition, 0.0, 1.0f);
}

void SamplePlayer::syncToHost()
{
    // The resync parameter doubles as a guard: it is set to 1 below and is still 1 on return, so
    // further calls do nothing until it has been put back.
    if (isBusyOrRestoring() || getParameterValue (resyncIndex) == 1.0f)
        return;

    setParameterPlain (resyncIndex, 1.0f);
    setParameterPlain (freqIndex, 1.0f);
    setParameterPlain (speedIndex, 0.0f);
    setParameterPlain (pitchIndex, shifter.getParameter (BPMShifter::keyIndex).getPlainValue());

    if (getClipLength() > 0 && ! recording.load() && getPlayHead() != nullptr)
    {
        if (isTrack())
        {
            const auto bpm = sharedData->playHead.getStoredPosition().getBpm().orFallback (120.0);
            // A track plays at its own speed at 120 BPM, so a host at 90 BPM gives 0.75. A
            // reported tempo of 0 falls back to 1 instead of stopping playback.
            setParameterPlain (tempoIndex, bpm == 0.0 ? 1.0f : (float) (bpm / 120.0));
        }
        else if (isLooping())
        {
            setParameterPlain (tempoIndex, (float) getSyncSpeed());

            if (getParameterValue (syncLockIndex) != 0.0f)
                resyncPosition();
        }
        else
        {
            setParameterPlain (tempoIndex, 1.0f);
        }
    }

    if (isLooping() || isTrack())
        resyncPosition();
}

//==============================================================================
void SamplePlayer::onClipLoaded()
{
    if (clip->loading.load() || getClipLength() <= 0 || recording.load())
        return;

    if (! juce::File (clip->getPath()).existsAsFile())
        return;

    readFileMetadata();

    if (isLooping())
        setLengthFromClip ((double) getClipLength());

    queueClipInfoRequests();

    if (! juce::File (clip->getPath()).existsAsFile())
        return;

    // Tracks lose the sync lock, loops gain it, and one-shots keep what they had. This has to come
    // before applyPlayMode, which reads the lock to decide whether to sync.
    if (isTrack())
        setParameterPlain (syncLockIndex, 0.0f);
    else if (isLooping())
        setParameterPlain (syncLockIndex, 1.0f);

    shifter.setClip (&clip->buffer, clip.get());
    applyPlayMode();
    sendChangeMessage();
}

//==============================================================================
void SamplePlayer::processTransport (int numSamples)
{
    juce::ignoreUnused (numSamples);

    auto& launch = getPlayerParameter (launchIndex);
    getPlayerParameter (playIndex).getValueObject()->takeHistory (historyScratch);
    launch.getValueObject()->takeHistory (launchHistoryScratch);

    const auto now = juce::Time::getMillisecondCounter();
    const auto pressTime = millisecondCounter();
    const auto length = getClipLength();
    const auto looping = isLooping();
    bool releaseNoted = false;

    auto handlePoint = [&] (const ParameterValueObject::HistoryPoint& point)
    {
        const auto v = point.value;
        auto k = point.time;
        auto p = getCuePoint (0) * (float) length;

        // A negative time means the press came before this block. The start moves forward in the
        // clip by the same amount: with the cue at 0, a time of -64 starts at sample 64 at offset
        // 0, where playback would be by now.
        if (k < 0.0)
        {
            p = p - (float) k;
            k = 0.0;
        }

        if (looping && v > 0.0f && pressTime - lastPressTime < doublePressMs)
        {
            const auto layering = launchState.load() == layeringState && isPlaying();
            setParameterPlain (recordIndex, layering ? 0.0f : 1.0f);
            setStacking (! layering);
        }

        lastPressTime = pressTime;

        // Releases matter only in sampleMode. They are noted and carried out after both histories
        // have been read, so that a later press that triggers the clip cancels them.
        if (v == 0.0f)
        {
            if (playMode.load() == sampleMode)
                releaseNoted = true;

            return;
        }

        // The order of the branches gives one press its meaning: end a recording, arm an empty
        // pad, end layering, toggle a loop, stop a playing track, and only then trigger the clip.
        if (recording.load())
        {
            requestRecordStop();
        }
        else if (length <= 0)
        {
            if (armToRec)
                postMessageJob (prepareRecordingJob);
        }
        else if (launchState.load() == layeringState && isPlaying())
        {
            setStacking (false);
        }
        else if (looping)
        {
            if (v > 0.0f)
            {
                // Only states the wish. updateEntrance starts the voice at the entry point or ends
                // it at the "Out" point, and until then the two flags differ.
                loopRunning = ! loopRunning.load();
                node.updateGains();

                if (loopRunning.load())
                    postMessageJob (focusJob);
            }
        }
        else if (isPlaying() && isTrack())
        {
            releaseVoice();
        }
        else if (v > 0.0f)
        {
            shifter.addTrigger (p, (float) k, v);
            postMessageJob (focusJob);
            releaseNoted = false;
        }
    };

    for (const auto& point : historyScratch)
        handlePoint (point);

    for (const auto& point : launchHistoryScratch)
        handlePoint (point);

    // Long press on a loop pad clears it; the clear itself runs on the message thread.
    if (launch.getPlainValue() != 0.0f && playMode.load() == loopMode)
    {
        const auto held = now - launch.getValueObject()->getLastChangeTime();

        if (held > longPressMinMs && held < longPressMaxMs)
        {
            // Setting the parameter back to 0 makes the test above fail in the next block, so one
            // long press asks for a single clear. A hold found only after the window has passed
            // does nothing.
            launch.setNormalisedValue (0.0f, false, 0.0);

            if (! isBusy())
                postMessageJob (clearJob);
        }
    }

    if (releaseNoted)
        releaseVoice();

    for (int c = 0; c < numCues; ++c)
    {
        auto* cue = getPlayerParameter (firstCueIndex + c).getValueObject();
        cue->takeHistory (historyScratch);
        bool cueRelease = false;

        for (const auto& point : historyScratch)
        {
            auto off = (int) point.time;
            auto start = (int) (getCuePoint (c) * (float) length);

            // A negative cue point is one not set yet. Using it stores the current position as a
            // fraction, or 0 when nothing plays, and triggers nothing. On an empty pad start comes
            // out as 0, so no cue is set.
            if (start < 0)
            {
                const auto fraction = isPlaying() && length > 0
                                          ? juce::jmin (1.0f, (float) (int) shifter.position / (float) length)
                                          : 0.0f;
                setCuePoint (c, fraction);
                notifyChange();
                getPlayerParameter (firstCueIndex + c).postChangeMessage();
                continue;
            }

            if (point.time < droppedOffset)
                continue;

            if (off < 0)
            {
                // As for the play presses, lateness becomes a later start: a cue at 1000 with time
                // -64 starts at 1064 at offset 0.
                start -= off;
                off = 0;
            }

            if (point.value == 0.0f)
            {
                if (playMode.load() == sampleMode)
                    cueRelease = true;
            }
            else
            {
                shifter.addTrigger ((float) start, (float) off, point.value);
                cueRelease = false;
            }
        }

        if (cueRelease)
            releaseVoice();
    }
}

void SamplePlayer::updateEntrance (const juce::AudioPlayHead::PositionInfo& position, int numSamples)
{
    const auto f = barFraction (position);
    const auto spb = (double) sharedData->getSamplesPerBar();
    const auto barPos = (double) (int) (spb * f);
    // How many samples the position moves in this block at the current speed. It is the width of
    // the windows below, so a point passed between two blocks is still noticed.
    const auto span = numSamples * (double) getParameterValue (freqIndex) * shifter.getEffectiveTempo();
    const auto length = getClipLength();
    const auto in = (double) loopPoints[0]->getPlainValue();
    // The entry point within one bar, whichever bar of the loop it is in. An "in" of 0.25 over 2
    // synced bars gives 0.5, so 48000 when a bar has 96000 samples.
    const auto entry = std::fmod (in * getParameterValue (syncedLengthIndex), 1.0) * spb;

    if (recording.load())
        checkArmedStop (barPos, span, spb);

    const auto looping = isLooping();

    // Type 0 starts at once from the loop's start point. The other types wait until the bar
    // position reaches the entry.
    if (entranceType.load() == 0)
    {
        if (looping && loopRunning.load() && ! voiceActive.load())
        {
            shifter.triggerAt (length * in, 0.0, 1.0f);
            voiceActive = true;
            notifyChange();
        }
    }
    else if (entry <= barPos && barPos <= entry + span)
    {
        if (looping && loopRunning.load() && ! voiceActive.load() && length > 0)
        {
            // Raised first, so the next block does not start the voice again. The bar position is
            // the target that syncToHost triggers from, unless the sync lock makes it work one out
            // from the host.
            voiceActive = true;
            shifter.syncTargetPosition = (float) barPos;
            syncToHost();
            notifyChange();
        }
        else if (isTrack())
        {
            if (loopRunning.load() && ! voiceActive.load())
            {
                voiceActive = true;
                const auto start = length * in;
                shifter.triggerAt (start, 0.0, 1.0f);
                shifter.syncTargetPosition = (float) start;
                notifyChange();
            }
            else if (! loopRunning.load() && voiceActive.load())
            {
                voiceActive = false;
                shifter.envelope.release (true);
                notifyChange();
            }
        }
    }

    // A loop switched off plays on until it passes its "Out" point.
    if (length > 0 && isPlaying())
    {
        // The modulo folds an "Out" point at the very end of the clip onto sample 0, where the
        // loop wraps.
        auto out = (int) (length * (double) loopPoints[1]->getPlainValue()) % length;
        auto pos = (int) shifter.position;

        if (entranceType.load() == 1 && (int) spb > 0)
        {
            // With type 1 the point counts in each bar, not just once per loop. With 96000 samples
            // per bar, position 250000 is compared as 58000.
            out %= (int) spb;
            pos %= (int) spb;
        }

        if (looping && pos >= out && out + span >= pos && voiceActive.load() && ! loopRunning.load())
        {
            voiceActive = false;
            shifter.envelope.release (true);
            notifyChange();
        }
    }
}

void SamplePlayer::setLaunchState (int newState)
{
    if (launchState.exchange (newState) != newState)
        notifyChange();
}

// The first match wins, so arming hides recording, and recording hides layering. A recording shows
// as armed while the host stands still, and a voice waiting to start, waiting to stop or fading
// shows as changing.
int SamplePlayer::computeLaunchState()
{
    if (recordArmed.load())
        return armedState;

    if (recording.load())
        return sharedData->playHead.getStoredPosition().getIsPlaying() ? recordingState : armedState;

    if (stacking.load())
        return layeringState;

    if (loopRunning.load() != voiceActive.load() || shifter.envelope.isReleasing())
        return changingState;

    if (isPlaying())
        return isLooping() ? loopingState : (isTrack() ? trackPlayingState : playingState);

    return hasAudio() ? loadedState : emptyState;
}
