// The beat analysis of the main processor: the analysis geometry, the audio
// thread's feed, the "KF Allocator" thread with its frame-ring rebuild, and the
// analysis pass that turns frames into onsets, hits, clip notes and MIDI.
//
// Lock order: callback lock, frame-ring lock, analysisEngineLock, the
// correlator's engine lock, a pad's padLock. The audio thread takes the
// callback lock (held by the host), the frame-ring lock (once per playing
// block, or try-locked for the input reset while stopped) and, on a bar
// change, analysisEngineLock. The analysis thread holds the frame-ring lock
// and analysisEngineLock only to read the geometry and copy a frame's audio
// out of the ring; every transform and feature is computed outside them, on
// the thread's own engines, so the audio thread never waits for analysis work.
#include "engine/KettlerunProc.h"

#include "core/BrokenPipes.h"
#include "engine/BarPosition.h"
#include "plugin/MySharedData.h"

namespace
{
constexpr int analysisThreadSleepMs = 2;
constexpr int threadStopTimeoutMs = 100;
constexpr int swapRetryMs = 1;              // between tries of the callback lock for a rebuild's swap
// An offline block waits this long at most for the analysis; beyond it the
// analysis is taken to be stuck and the render goes on as in real time.
constexpr juce::uint32 offlineAnalysisWaitMs = 10000;
constexpr int offlineWaitSliceMs = 5;
constexpr int ringStorageThreshold = 1000;
constexpr int ringStorageReserve = 1504;
constexpr int stepsPerBar = StepGrid::numSteps;
constexpr float clipUnitsPerBar = MidiClip::barLength;
constexpr float recordedNoteLength = 0.125f; // clip units
constexpr float noteEndLevelRatio = 0.75f;   // a sounding pad ends below this share of its peak
constexpr float bandJumpFraction = 0.2f;     // of the mel band count: a run restarts beyond it
constexpr double fftFractionOfBar = 0.015625; // N = L/64
constexpr float defaultBeatSize = 0.0078125f; // 128 frames per bar
constexpr int pendingInputMinimum = 8192;      // samples of input kept while the ring is busy
constexpr int pendingInputBlocks = 8;

int wrapIndex (int index, int count) noexcept
{
    return count > 0 ? ((index % count) + count) % count : 0;
}

// Snaps a bar position down to the clip's grid (a fraction of the bar); 0 = no snapping.
double snapToGrid (double position, float grid) noexcept
{
    return grid != 0.0f ? std::trunc (position / grid) * grid : position;
}
} // namespace

//==============================================================================
KettlerunProc::KF_Allocator::KF_Allocator (KettlerunProc& ownerToUse)
    : juce::Thread ("KF Allocator"), owner (ownerToUse)
{
}

KettlerunProc::KF_Allocator::~KF_Allocator()
{
    stop();
}

void KettlerunProc::KF_Allocator::stop()
{
    signalThreadShouldExit();

    // The pass tests the exit flag before every frame, so this ends within one frame.
    if (! waitForThreadToExit (threadStopTimeoutMs))
        waitForThreadToExit (-1);
}

void KettlerunProc::KF_Allocator::run()
{
    ignoreBrokenPipesOnThisThread();

    while (! threadShouldExit())
    {
        // Read first: the pass below sees every block counted up to here.
        const auto fed = owner.analysisBlocksFed.load (std::memory_order_acquire);

        if (rebuildRequested.load())
            rebuildFrames();

        if (owner.analyseFrames() && ! rebuildRequested.load())
            owner.analysisBlocksDone.store (fed, std::memory_order_release);

        owner.analysisProgress.signal();

        if (const int runOut = owner.offlineAnalysisWaitsRunOut.exchange (0); runOut > 0)
            juce::Logger::writeToLog ("Offline render: the beat analysis fell behind; "
                                      + juce::String (runOut) + " block(s) went on without waiting for it");

        // An offline block that waits wakes the thread at once.
        wait (analysisThreadSleepMs);
    }
}

void KettlerunProc::KF_Allocator::rebuildFrames()
{
    auto rebuild = buildFrames();
    swapInFrames (rebuild);
    owner.sendChangeMessage();
    // The retired frames are deleted here, after the callback lock.
}

KettlerunProc::KF_Allocator::FrameRebuild KettlerunProc::KF_Allocator::buildFrames()
{
    FrameRebuild rebuild;
    rebuild.fraction = frameFraction.load();
    rebuild.size = frameSize.load();

    auto& frames = owner.frames;
    const float count = 1.0f / rebuild.fraction;
    const int n = rebuild.size;
    const int oldCount = frames.size();

    rebuild.ring.ensureStorageAllocated ((int) std::ceil (count));

    // Only this thread changes the ring, so the old frames stay put until the swap.
    int i = 0;

    for (; (float) i < count; ++i)
    {
        auto* frame = frames[i];

        // A frame of the right size is kept (its resize allocates nothing); any
        // other is replaced by a new one, built here rather than under the lock.
        if (frame != nullptr && frame->getSize() == n && frame->getMelBins() == AnalysisFrame::defaultMelBins)
        {
            const juce::ScopedLock fl (frames.getLock());
            frame->resize (n, AnalysisFrame::defaultMelBins);
        }
        else
        {
            if (frame != nullptr)
                rebuild.retired.emplace_back (frame);

            frame = new AnalysisFrame (n);
        }

        rebuild.ring.add (frame);
    }

    for (; i < oldCount; ++i)
        if (auto* frame = frames[i])
            rebuild.retired.emplace_back (frame);

    owner.correlator.resizeFrames (n);
    return rebuild;
}

void KettlerunProc::KF_Allocator::swapInFrames (FrameRebuild& rebuild)
{
    auto& handOver = owner.rebuildHandOver;
    owner.offeredRebuild = &rebuild;
    handOver = rebuildOffered;
    owner.analysisProgress.signal();

    for (;;)
    {
        // Swapped in by a block that waits offline: the block is done with it.
        if (handOver.load() == rebuildSwapped)
            break;

        auto& lock = owner.getCallbackLock();

        if (lock.tryEnter())
        {
            int offered = rebuildOffered;

            if (handOver.compare_exchange_strong (offered, noRebuildOffered))
                swapInFramesLocked (rebuild);

            lock.exit();

            // Else a block took it meanwhile, and has swapped it in since, as
            // it held the lock until now.
            break;
        }

        // Leaving: the offer is withdrawn and the lock waited for, as no block
        // may be waiting for it any more.
        int offered = rebuildOffered;

        if (threadShouldExit() && handOver.compare_exchange_strong (offered, noRebuildOffered))
        {
            const juce::ScopedLock sl (lock);
            swapInFramesLocked (rebuild);
            break;
        }

        juce::Thread::sleep (swapRetryMs);
    }

    handOver = noRebuildOffered;
    owner.offeredRebuild = nullptr;
}

void KettlerunProc::KF_Allocator::swapInFramesLocked (FrameRebuild& rebuild)
{
    owner.selectedPad = nullptr;
    owner.frames.swapContents (rebuild.ring);

    // The audio of every frame is gone with the input reset below.
    for (int i = owner.frames.size(); --i >= 0;)
        if (auto* frame = owner.frames[i])
            frame->ready = false;

    owner.nextFrame = 0;
    owner.displayFrame = 0;
    owner.markedFrame = 0;
    owner.analysisRestarted = true;
    owner.onsetRun = 0;
    owner.lastStepPosition = 0.0f;
    owner.stepPositionValid = false;
    owner.tryResetAnalysisInput (owner.barLength.load());

    // A request made while the frames were built asks for another rebuild.
    if (frameFraction.load() == rebuild.fraction && frameSize.load() == rebuild.size)
        rebuildRequested = false;
}

//==============================================================================
float KettlerunProc::getParameterPlainValue (int index) const noexcept
{
    auto* p = parameters[index];
    return p != nullptr && p->getValueObject() != nullptr ? p->getPlainValue() : 0.0f;
}

void KettlerunProc::setPadPlayer (int pad, PadPlayer* player) noexcept
{
    if (juce::isPositiveAndBelow (pad, BeatCorrelator::numPads))
        padPlayers[(size_t) pad] = player;
}

//==============================================================================
void KettlerunProc::prepareAnalysis (double sampleRate, int samplesPerBlock)
{
    analysisSampleRate = sampleRate;
    const int samplesPerBar = sharedData->getSamplesPerBar();
    barLength = samplesPerBar;

    if (frames.size() < ringStorageThreshold)
        frames.ensureStorageAllocated (ringStorageReserve);

    // Room for the blocks of a few milliseconds of a busy frame-ring lock.
    pendingInput.setSize (2, juce::jmax (pendingInputMinimum, pendingInputBlocks * samplesPerBlock));
    numPendingBlocks = 0;
    pendingSamples = 0;

    // The analysis thread may be reading the geometry or copying a frame's
    // audio. The cepstrum engine is the analysis thread's own: it sets the
    // size it needs before every use.
    {
        const juce::ScopedLock es (analysisEngineLock);
        analysisEngine.prepareToPlay (sampleRate, samplesPerBlock);
    }

    setFFTSize ((int) (samplesPerBar * fftFractionOfBar));
    setBeatSize (defaultBeatSize);
}

void KettlerunProc::setFFTSize (int samples)
{
    const juce::ScopedLock sl (getCallbackLock());

    changeAnalysisGeometry ([samples] (FFTProcessor& engine, int samplesPerBar)
                            {
                                engine.setFFTSize (samples);
                                return engine.getHop() / (float) samplesPerBar;
                            });

    // Reports the change to the host, and only a change.
    setLatencySamples (analysisThread.frameSize.load());
}

void KettlerunProc::setBeatSize (float fractionOfBar)
{
    const juce::ScopedLock sl (getCallbackLock());

    changeAnalysisGeometry ([fractionOfBar] (FFTProcessor& engine, int samplesPerBar)
                            {
                                engine.setHop ((float) samplesPerBar * fractionOfBar);
                                return fractionOfBar;
                            });
}

void KettlerunProc::changeAnalysisGeometry (const std::function<float (FFTProcessor&, int)>& change)
{
    const int samplesPerBar = juce::jmax (1, sharedData->getSamplesPerBar());
    barLength = samplesPerBar;

    int n;
    float fraction;

    {
        const juce::ScopedLock es (analysisEngineLock);
        fraction = change (analysisEngine, samplesPerBar);
        n = analysisEngine.getFFTSize();
    }

    analysisThread.frameFraction = fraction;
    analysisThread.frameSize = n;
    analysisThread.rebuildRequested = true;

    if (! analysisThread.isThreadRunning())
        analysisThread.startThread();

    rewindRequested = true;
    markedFrame = 0;
    analysisRestarted = true;
    tryResetAnalysisInput (samplesPerBar);
}

bool KettlerunProc::tryResetAnalysisInput (int barSamples)
{
    // The analysis copies from the ring only under the frame-ring lock, so
    // holding it here means no frame is being filled from the ring that is re-made.
    const juce::ScopedTryLock fl (frames.getLock());

    if (! fl.isLocked())
    {
        inputResetPending = true;
        return false;
    }

    static const juce::AudioBuffer<float> noSamples (2, 0);
    analysisEngine.writeInput (noSamples, juce::jmax (1, barSamples));
    analysisEngine.resetInput();
    inputResetPending = false;

    // Blocks kept before this are from before the start over.
    ++inputResets;
    return true;
}

bool KettlerunProc::keepPendingInput (const juce::AudioBuffer<float>& block, int ringPosition, int barSamples) noexcept
{
    const int n = block.getNumSamples();

    if (n == 0 || block.getNumChannels() == 0)
        return true;

    if (numPendingBlocks >= (int) pendingBlocks.size() || pendingSamples + n > pendingInput.getNumSamples())
        return false;

    // Both channels, a mono block on both, as the ring takes it.
    for (int c = 0; c < 2; ++c)
        pendingInput.copyFrom (c, pendingSamples, block, juce::jmin (c, block.getNumChannels() - 1), 0, n);

    pendingBlocks[(size_t) numPendingBlocks++] = { ringPosition, pendingSamples, n, barSamples, inputResets.load() };
    pendingSamples += n;
    return true;
}

void KettlerunProc::writePendingInput (int barSamples)
{
    for (int i = 0; i < numPendingBlocks; ++i)
    {
        const auto& kept = pendingBlocks[(size_t) i];

        // A block of another bar length, or from before a reset, belongs to a ring that is gone.
        if (kept.barSamples != barSamples || kept.resets != inputResets.load())
            continue;

        const juce::AudioBuffer<float> view (pendingInput.getArrayOfWritePointers(), 2, kept.start, kept.length);
        analysisEngine.writeInput (view, barSamples, kept.ringPosition);
    }

    numPendingBlocks = 0;
    pendingSamples = 0;
}

//==============================================================================
void KettlerunProc::processAnalysisInput (const juce::AudioBuffer<float>& buffer,
                                          const juce::AudioPlayHead::PositionInfo& position)
{
    if (! position.getIsPlaying())
    {
        rewindRequested = true;
        markedFrame = 0;

        // Nothing writes the ring while stopped, so one clear at the stop suffices.
        if (analysisWasPlaying)
        {
            inputResetPending = true;
            analysisRestarted = true;
        }

        analysisWasPlaying = false;

        if (inputResetPending.load())
            tryResetAnalysisInput (analysisEngine.getInputRing().getNumSamples());

        return;
    }

    analysisWasPlaying = true;
    const int samplesPerBar = juce::jmax (1, sharedData->getSamplesPerBar());

    // Frames read the ring at their bar position, so the block lands where the
    // host's bar phase puts it: a reset mid-bar (a frame rebuild or a start
    // after a stop) would otherwise shift every hit by the phase it came at.
    const int ringPosition = barSampleAt (barPositionFraction (position), samplesPerBar);

    // One hold of the frame-ring lock per block. The analysis copies a frame's
    // audio out of the ring under it, so no block lands in a stretch being
    // read, even when the analysis has fallen a bar behind; the marking below
    // shares the hold. When the analysis has it (a copy: microseconds, unless
    // its thread is preempted meanwhile) the block is kept for the next one
    // and this block marks nothing: the audio thread does not wait.
    // Offline the block waits for the copy instead: kept for later, it would
    // reach the analysis a block late, by how the threads met.
    const juce::ScopedTryLock attempt (frames.getLock());

    if (! attempt.isLocked() && ! isNonRealtime() && keepPendingInput (buffer, ringPosition, samplesPerBar))
        return;

    // Already held when the attempt succeeded (the lock is re-entrant); waited
    // for only when the kept blocks fill their room.
    const juce::ScopedLock fl (frames.getLock());

    // A new bar length re-makes the ring: the one allocation here.
    if (inputResetPending.load() || analysisEngine.getInputRing().getNumSamples() != samplesPerBar)
        tryResetAnalysisInput (samplesPerBar);

    writePendingInput (samplesPerBar);
    analysisEngine.writeInput (buffer, samplesPerBar, ringPosition);

    const int count = frames.size();

    if (count == 0)
        return;

    const int target = wrapIndex ((int) (count * (float) barPositionFraction (position)), count);

    if (markedFrame.load() >= count)
        markedFrame = 0;

    for (;;)
    {
        const int index = markedFrame.load();

        if (auto* frame = frames[index])
        {
            frame->ready = true;
            frame->isOnset = false;
        }

        if (index == target)
            break;

        markedFrame = (index + 1) % count;
    }
}

//==============================================================================
void KettlerunProc::takeOfferedRebuild()
{
    int offered = rebuildOffered;

    if (! rebuildHandOver.compare_exchange_strong (offered, rebuildTaken))
        return;

    if (auto* rebuild = offeredRebuild.load())
        analysisThread.swapInFramesLocked (*rebuild);

    rebuildHandOver = rebuildSwapped;
}

bool KettlerunProc::waitForAnalysisWhileOffline (bool fed)
{
    // Blocks counted while the wait is spent too, so that catching up is seen.
    const auto request = fed ? analysisBlocksFed.fetch_add (1, std::memory_order_release) + 1
                             : analysisBlocksFed.load();

    if (! analysisThread.isThreadRunning())
        return false;

    if (offlineAnalysisWaitSpent)
    {
        // Caught up by itself: later blocks wait again.
        if (analysisBlocksDone.load (std::memory_order_acquire) != request - (fed ? 1u : 0u))
            return false;

        offlineAnalysisWaitSpent = false;
    }

    analysisThread.notify();
    const auto started = juce::Time::getMillisecondCounter();

    for (;;)
    {
        // The analysis thread cannot take the callback lock this thread holds.
        takeOfferedRebuild();

        const bool rebuilt = ! analysisThread.rebuildRequested.load() && rebuildHandOver.load() != rebuildOffered;
        // Counts wrap: the difference tells which is ahead.
        const bool analysed = ! fed || (juce::int32) (analysisBlocksDone.load (std::memory_order_acquire) - request) >= 0;

        if (rebuilt && analysed)
            return true;

        if (juce::Time::getMillisecondCounter() - started > offlineAnalysisWaitMs)
        {
            offlineAnalysisWaitSpent = true;
            ++offlineAnalysisWaitsRunOut;
            return false;
        }

        analysisProgress.wait (offlineWaitSliceMs);
    }
}

//==============================================================================
bool KettlerunProc::analyseFrames()
{
    const auto position = sharedData->playHead.getStoredPosition();
    const double barPhase = barPositionFraction (position);
    const int count = frames.size();

    if (count == 0)
        return true;

    int target = wrapIndex ((int) (count * barPhase), count);
    const bool recording = beatClip.recording.load();
    const double sampleRate = analysisSampleRate.load();

    // Pads with audio but no features: loaded, or refilled after a resize.
    // Built on this thread's own transform, at the analysis size.
    {
        int size;

        {
            const juce::ScopedLock es (analysisEngineLock);
            size = analysisEngine.getFFTSize();
        }

        frameTransform.setFFTSize (size);

        for (int i = 0; i < BeatCorrelator::numPads; ++i)
            correlator.rebuildLoadedPad (i, frameTransform, sampleRate);
    }

    for (;;)
    {
        // The request is cleared only once the start over is in place: whoever
        // sees it cleared (a block that follows, a view) finds nextFrame at 0,
        // not the frame of the run before. A request made meanwhile asks for
        // the same start over.
        if (rewindRequested.load())
        {
            nextFrame = 0;
            displayFrame = 0;
            stepPositionValid = false;
            rewindRequested = false;

            // A start over taken mid-pass (the transport stopped meanwhile): the
            // position the pass began with is the old run's, and the frames up to
            // it hold the old run's audio.
            target = wrapIndex ((int) (count * barPositionFraction (sharedData->playHead.getStoredPosition())), count);
        }

        if (analysisThread.threadShouldExit() || analysisThread.rebuildRequested.load())
            return false;

        if (nextFrame.load() == target)
            return true;

        const int index = nextFrame.load();

        if (index >= count)
        {
            nextFrame = 0;
            continue;
        }

        const int samplesPerBar = juce::jmax (1, barLength.load());
        double hop;
        int n, start;
        bool complete;
        AnalysisFrame* frame;

        {
            const juce::ScopedLock fl (frames.getLock());
            const juce::ScopedLock es (analysisEngineLock);
            hop = analysisEngine.getHop();
            n = analysisEngine.getFFTSize();
            start = (int) (index * hop);
            complete = analysisEngine.isFrameComplete (start, n);
            frame = frames[index];
            // Views skip this frame from here on: its features are written outside the lock.
            analysingFrame = index;
        }

        // Released once the frame is written (or not analysed after all).
        const struct AnalysingFrameReset
        {
            std::atomic<int>& frameIndex;
            ~AnalysingFrameReset() { frameIndex = -1; }
        } analysingFrameReset { analysingFrame };

        if (! complete)
            return true;

        // Complete but not yet marked: the audio thread is about to, or, after
        // a stop, will once play reaches it. The next pass looks again.
        if (frame == nullptr || ! frame->ready.load())
            return true;

        const bool onset = computeFrame (index);
        handleOnset (index, onset);

        const int end = start + n;
        // The notes of this frame leave, offline, where its audio ends.
        analysedFrameEnd = end % samplesPerBar;
        const float barFraction = (float) start / (float) samplesPerBar;
        double endPosition = (double) end / samplesPerBar;

        if (recording)
        {
            // Erase the previous bar's notes that start within the last hop of this frame.
            double from = ((double) end - hop) / samplesPerBar;

            if (from > 1.0)
            {
                from -= 1.0;
                endPosition -= 1.0;
            }

            beatClip.clearRange ((float) (clipUnitsPerBar * from),
                                 (float) juce::jmax (clipUnitsPerBar * endPosition, clipUnitsPerBar * from));

            if (endPosition > 1.0)
                beatClip.clearRange (0.0f, (float) juce::jmax (clipUnitsPerBar * (endPosition - 1.0), 0.0));

            if (stepPositionValid)
                recordHits (barFraction, samplesPerBar);
        }

        endSoundingPads (endPosition, recording);

        lastStepPosition = barFraction > 1.0f ? barFraction - 1.0f : barFraction;
        stepPositionValid = true;
        nextFrame = (index + 1) % count;
    }
}

bool KettlerunProc::computeFrame (int index)
{
    const int count = frames.size();
    auto* current = frames[index];
    auto* previous = frames[wrapIndex (index - 1, count)];

    if (current == nullptr || previous == nullptr)
        return false;

    int n;

    // Only the copy of the frame's audio out of the ring holds the locks: the
    // audio thread writes the ring under the frame-ring lock, and a geometry
    // change re-makes the engine under analysisEngineLock.
    {
        const juce::ScopedLock fl (frames.getLock());
        const juce::ScopedLock es (analysisEngineLock);

        n = analysisEngine.getFFTSize();

        // Not rebuilt for the new size yet.
        if (current->getSize() != n)
            return false;

        // The first frame after a restart is compared with itself: the previous
        // frame holds another run's bands, or none, whose difference would read
        // as an onset across the whole spectrum. A new run of onsets starts.
        if (analysisRestarted.exchange (false))
        {
            previous = current;
            onsetRun = 0;
        }

        current->clear();
        analysisEngine.copyFrameInput ((int) (index * (double) analysisEngine.getHop()), n, *current);
    }

    const double sampleRate = analysisSampleRate.load();

    frameTransform.setFFTSize (n);
    frameTransform.transformFrame (*current);
    current->computeSpectrumStats();
    current->computeMel (sampleRate);
    cepstrumEngine.setFFTSize (FrameEngine::cepstrumSize);
    FrameEngine::computeCepstrum (*current, cepstrumEngine, current->mel, 0);
    current->computeFlux (*previous);
    current->computeMelChange (*previous);
    cepstrumEngine.setFFTSize (FrameEngine::cepstrumSize);
    FrameEngine::computeCepstrum (*current, cepstrumEngine, current->melChange, 1);

    return current->melChangeStats.positiveLevelDb >= getParameterPlainValue (magThresholdIndex)
        && current->melStats.flatnessDb >= getParameterPlainValue (varThresholdIndex);
}

void KettlerunProc::handleOnset (int index, bool onset)
{
    const int count = frames.size();
    auto* current = frames[index];
    auto* previous = frames[wrapIndex (index - 1, count)];

    if (current == nullptr || previous == nullptr || count == 0)
        return;

    const int step = ((int) std::ceil ((double) index / count * stepsPerBar) + 1) % stepsPerBar;
    correlator.setOnsetFlag (step, onset);

    if (onset)
    {
        ++onsetRun;

        // Only this thread writes a frame's features; the flag is the audio thread's to clear.
        current->findOnsetPosition();
        current->isOnset = true;

        const auto bands = (float) previous->melChange.size();

        if (onsetRun > 1 && bands > 0.0f
            && std::abs (current->melChangeStats.powerCentroid - previous->melChangeStats.powerCentroid) / bands > bandJumpFraction)
            onsetRun = 1;

        // Frames change only on this thread, so the match reads them unlocked.
        correlator.matchOnset (*current);
    }
    else
    {
        // A run of one frame is matched once more after it has ended.
        if (onsetRun == 1)
            correlator.matchOnset (*previous);

        onsetRun = 0;
    }

    for (int k = 0; k < BeatCorrelator::numPads; ++k)
        if (auto* pad = correlator.getPad (k); pad != nullptr && pad->sounding.load())
            correlator.updatePadLevel (*current, k);
}

//==============================================================================
void KettlerunProc::queueNote (bool on, int note, float velocity)
{
    const auto vel = (juce::uint8) juce::jlimit (0, 127, (int) std::nearbyint (velocity * 127.0f));
    auto message = on ? juce::MidiMessage::noteOn (1, note, vel) : juce::MidiMessage::noteOff (1, note, (juce::uint8) 0);

    // The collector's own time base: a small constant would put the message
    // far in the past and overflow its sample position on a long-running machine.
    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    midiCollector.addMessageToQueue (message, analysedFrameEnd);
}

void KettlerunProc::recordHits (float position, int barSamples)
{
    const int first = (int) std::floor (lastStepPosition * stepsPerBar);
    int last = (int) std::floor (position * stepsPerBar);

    if (last == 0)
        last = stepsPerBar;

    const float grid = beatClip.grid.load();

    for (int w = first; w < last; ++w)
    {
        const double stepPosition = (double) w / stepsPerBar;

        for (const int k : correlator.getPadsHitAt (stepPosition))
        {
            auto* pad = correlator.getPad (k);

            if (pad == nullptr)
                continue;

            StepHit hit;
            int onsetIndex;

            {
                const juce::ScopedLock sl (pad->padLock);
                hit = pad->steps.get (w);
                onsetIndex = pad->learnedFrame.onsetIndex;
            }

            double start = stepPosition + ((double) hit.lag + onsetIndex) / barSamples;

            if (start >= 1.0)
                start -= 1.0;

            start = snapToGrid (start, grid);

            if (auto* row = beatClip.getRow (firstPadNote + k))
                row->addNote ((float) (clipUnitsPerBar * start), recordedNoteLength, hit.gain);

            queueNote (true, firstPadNote + k, hit.gain);

            // The audio thread starts the player, where this note leaves.
            // Should the hand-over be full, the player starts at its next block.
            const auto scope = padStartFifo.write (1);

            if (scope.blockSize1 + scope.blockSize2 > 0)
                padStarts[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = { k, analysedFrameEnd, hit.gain };
            else if (auto* player = padPlayers[(size_t) k].load())
                player->startNote (0, hit.gain);
        }
    }
}

void KettlerunProc::endSoundingPads (double endPosition, bool recording)
{
    for (int k = 0; k < BeatCorrelator::numPads; ++k)
    {
        auto* pad = correlator.getPad (k);

        if (pad == nullptr || ! pad->sounding.load())
            continue;

        const float peak = pad->peakLevel.load();

        // Without a peak the ratio is undefined and the note goes on.
        if (peak == 0.0f || pad->level.load() / peak >= noteEndLevelRatio)
            continue;

        // Released whether or not the clip records, so the pad can hit again.
        pad->sounding = false;

        if (! recording)
            continue;

        const double end = snapToGrid (endPosition, beatClip.grid.load());

        if (auto* row = beatClip.getRow (firstPadNote + k))
            row->endNoteAt ((float) (clipUnitsPerBar * end));

        queueNote (false, firstPadNote + k, 0.0f);

        if (auto* player = padPlayers[(size_t) k].load())
            if (player->getPlayMode() == PadPlayer::sampleMode || player->getPlayProgress() >= 1.0)
                player->releaseEnvelope();
    }
}
