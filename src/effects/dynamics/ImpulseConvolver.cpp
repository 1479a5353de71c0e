/*
 * Reads impulse-response files into convolution engines on a loader thread and plays them on the
 * audio thread. A load waits in pendingRequest until run or prepare takes it, reads it into source
 * and builds an engine, both under buildLock. run leaves the engine in pendingEngine for process
 * to pick up, whereas prepare installs its own directly. process crossfades from the old engine to
 * the new one and sends the old one back through the retired FIFO, so the audio thread frees no
 * engine. Until the first prepare, process leaves its input as it is.
 */
#include "effects/dynamics/ImpulseConvolver.h"

#include "core/OutsideAudio.h"
#include "core/OutsideFiles.h"

#include <limits>
#include <numeric>

namespace
{
constexpr double fadeSeconds = 0.05;
constexpr int loaderPollMs = 20; // how soon the loader frees what the audio thread retired

// Cuts what lies below -80 dB in every channel at both ends; all of it below
// gives one silent sample.
juce::AudioBuffer<float> trimResponse (const juce::AudioBuffer<float>& buffer)
{
    const auto threshold = juce::Decibels::decibelsToGain (-80.0f);
    const int channels = buffer.getNumChannels();
    const int length = buffer.getNumSamples();
    // Both shrink to the shortest quiet run of any channel, so the channels stay aligned: if the
    // left starts at sample 100 and the right at 120, both are cut at 100.
    int lead = length, tail = length;

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        const auto loud = [threshold] (float s) { return std::abs (s) >= threshold; };
        lead = juce::jmin (lead, (int) std::distance (data, std::find_if (data, data + length, loud)));
        tail = juce::jmin (tail, (int) std::distance (std::make_reverse_iterator (data + length),
                                                      std::find_if (std::make_reverse_iterator (data + length),
                                                                    std::make_reverse_iterator (data), loud)));
    }

    if (lead == length)
    {
        juce::AudioBuffer<float> silent (channels, 1);
        silent.clear();
        return silent;
    }

    juce::AudioBuffer<float> result (channels, juce::jmax (1, length - lead - tail));

    for (int ch = 0; ch < channels; ++ch)
        result.copyFrom (ch, 0, buffer.getReadPointer (ch, lead), result.getNumSamples());

    return result;
}

juce::AudioBuffer<float> resampleResponse (const juce::AudioBuffer<float>& buffer, double from, double to)
{
    if (from == to)
        return buffer;

    // Input samples used per output sample: 44100 to 88200 gives 0.5, so 1000 samples become 2000.
    // The memory source refers to the samples of original, which has to outlive the resampler.
    const auto ratio = from / to;
    juce::AudioBuffer<float> original (buffer);
    juce::MemoryAudioSource memory (original, false);
    juce::ResamplingAudioSource resampler (&memory, false, buffer.getNumChannels());

    const auto length = juce::roundToInt (juce::jmax (1.0, buffer.getNumSamples() / ratio));
    resampler.setResamplingRatio (ratio);
    resampler.prepareToPlay (length, from);

    juce::AudioBuffer<float> result (buffer.getNumChannels(), length);
    resampler.getNextAudioBlock ({ &result, 0, length });
    return result;
}

// The loudest channel's energy to 1/64 (an amplitude of 1/8).
void normaliseResponse (juce::AudioBuffer<float>& buffer)
{
    const int length = buffer.getNumSamples();
    float loudest = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        loudest = juce::jmax (loudest, std::accumulate (data, data + length, 0.0f, [] (float sum, float s) { return sum + s * s; }));
    }

    // One gain for all channels keeps their balance. An energy of 4 gives 0.125 / 2 = 0.0625, and
    // 4 * 0.0625 * 0.0625 is 1/64. A nearly silent response keeps its level, which also avoids a
    // division by zero.
    const float gain = loudest < 1.0e-8f ? 1.0f : 0.125f / std::sqrt (loudest);
    buffer.applyGain (gain);
}
} // namespace

ImpulseConvolver::ImpulseConvolver()
    : juce::Thread ("Convolution background loader")
{
    // Until a file is read: a unit impulse at 44.1 kHz.
    source.buffer.setSize (1, 1);
    source.buffer.setSample (0, 0, 1.0f);
    startThread();
}

ImpulseConvolver::~ImpulseConvolver()
{
    // notify cuts short a wait in run, and -1 waits without limit. After the join no loader is
    // left to read the FIFO, so this thread may empty it.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
    freeRetired();
}

juce::AudioBuffer<float> ImpulseConvolver::prepareResponse (const juce::AudioBuffer<float>& buffer, double sourceRate,
                                                            double sampleRate, bool normalise)
{
    auto resampled = resampleResponse (buffer, sourceRate, sampleRate);

    // Without normalising, the rate ratio makes up for the changed number of samples: from 44100
    // to 88200 there are twice as many, so each is halved.
    if (normalise)
        normaliseResponse (resampled);
    else
        resampled.applyGain ((float) (sourceRate / sampleRate));

    return resampled;
}

std::unique_ptr<PartitionedConvolution> ImpulseConvolver::buildEngine() const
{
    return std::make_unique<PartitionedConvolution> (prepareResponse (source.buffer, source.sampleRate, rate, source.normalise));
}

bool ImpulseConvolver::readRequest (const Request& request)
{
    const auto outcome = readResponse (request);

    // Called with buildLock held and before an engine is built. The callback may ask for another
    // load, which takes requestLock alone, but calling prepare from it would deadlock on the
    // mutex.
    if (request.finished)
        request.finished (outcome);

    return outcome == Outcome::taken;
}

ImpulseConvolver::Outcome ImpulseConvolver::readResponse (const Request& request)
{
    // Held to the bounds of outside audio; a response whose decoder gave up leaves
    // the one in use.
    OutsideAudioVerdict opening;
    const auto reader = openOutsideAudio (request.file, &opening);
    auto verdict = juce::Result::ok();
    juce::int64 maxSamples = 0;

    if (reader != nullptr)
    {
        // The limit is never 0 and never more than the file holds; before the first
        // prepare it is counted at the file's own rate.
        const auto seconds = (request.rate > 0.0 ? request.rate : reader->sampleRate) * request.maxSeconds;
        // seconds holds a number of samples, such as 48000 * 4 = 192000.
        maxSamples = (juce::int64) juce::jmin (seconds, (double) outsideAudioFramesToRead (*reader, request.file.getSize()));
        verdict = checkOutsideAudioLength (maxSamples, reader->sampleRate, request.rate);
    }
    else if (opening.refusal == OutsideAudioVerdict::Refusal::beyondBounds)
    {
        verdict = juce::Result::fail (opening.why);
    }

    if (verdict.failed())
    {
        juce::Logger::writeToLog ("Impulse response not loaded: " + request.file.getFileName() + ": " + verdict.getErrorMessage());
        return Outcome::refused;
    }

    if (reader == nullptr)
        return Outcome::unreadable;

    maxSamples = juce::jlimit ((juce::int64) 1, (juce::int64) std::numeric_limits<int>::max(), maxSamples);
    const auto length = (int) juce::jmin (maxSamples, reader->lengthInSamples);
    juce::AudioBuffer<float> data (juce::jlimit (1, 2, (int) reader->numChannels), juce::jmax (0, length));

    // source is written after the whole read has succeeded, so the early returns leave the
    // response in use untouched.
    if (! reader->read (data.getArrayOfWritePointers(), data.getNumChannels(), 0, data.getNumSamples()) || reader->hasFailed())
        return Outcome::unreadable;

    if (data.getNumSamples() == 0)
    {
        data.setSize (1, 1);
        data.setSample (0, 0, 1.0f);
    }

    source.buffer = trimResponse (data);
    source.sampleRate = reader->sampleRate;
    source.normalise = true;
    return Outcome::taken;
}

void ImpulseConvolver::takeRequests()
{
    std::unique_ptr<PartitionedConvolution> engine;

    {
        // Held across reading and building, so prepare cannot change the rate in between; a
        // prepare called meanwhile waits.
        const std::lock_guard<std::mutex> lock (buildLock);
        std::unique_ptr<Request> request;

        {
            const juce::ScopedLock sl (requestLock);
            request = std::move (pendingRequest);
        }

        if (request == nullptr || ! readRequest (*request))
            return;

        engine = buildEngine();
        const juce::SpinLock::ScopedLockType sl (pendingLock);
        std::swap (pendingEngine, engine);
    }

    // An engine the audio thread never took goes here, off the spin lock.
    engine.reset();
}

void ImpulseConvolver::freeRetired()
{
    // The read is committed when scope ends, after the slots are cleared, so retire cannot fill a
    // slot that is still being freed.
    const auto scope = retiredFifo.read (retiredFifo.getNumReady());

    scope.forEach ([this] (int index)
                   {
                       delete retired[index];
                       retired[index] = nullptr;
                   });
}

void ImpulseConvolver::run()
{
    while (! threadShouldExit())
    {
        takeRequests();
        freeRetired();
        // Ends early when loadImpulseResponse notifies. The timeout is what gets retired engines
        // freed, as retire sends no signal.
        wait (loaderPollMs);
    }
}

void ImpulseConvolver::loadImpulseResponse (Load load)
{
    {
        const juce::ScopedLock sl (requestLock);
        // A request replaced here is destroyed without a call to its finished callback.
        pendingRequest = std::make_unique<Request> (std::move (load));
    }

    notify();
}

void ImpulseConvolver::prepare (double sampleRate, int maximumBlockSize)
{
    std::unique_ptr<PartitionedConvolution> engine, untaken;

    {
        const std::lock_guard<std::mutex> lock (buildLock);
        std::unique_ptr<Request> request;

        {
            const juce::ScopedLock sl (requestLock);
            request = std::move (pendingRequest);
        }

        // The outcome does not matter here: after a failed read, source still holds the last good
        // response, and the new rate needs an engine either way.
        if (request != nullptr)
            readRequest (*request);

        rate = sampleRate;
        engine = buildEngine();

        const juce::SpinLock::ScopedLockType sl (pendingLock);
        // Built before this call, perhaps for another rate, so process must not pick it up. It is
        // destroyed when prepare returns, after the locks are released.
        untaken = std::move (pendingEngine);
    }

    maxBlock = juce::jmax (1, maximumBlockSize);
    fadeBuffer.setSize (1, maxBlock);
    previousOutput.setSize (2, maxBlock);
    fade.reset (sampleRate, fadeSeconds);
    fade.setCurrentAndTargetValue (1.0f);

    previousEngine.reset();
    currentEngine = std::move (engine);
    currentSize = currentEngine->getResponseLength();
    resetRequested = false;
}

void ImpulseConvolver::retire (std::unique_ptr<PartitionedConvolution>& engine) noexcept
{
    if (engine == nullptr)
        return;

    // When the loader is behind, the engine waits here for the next block.
    auto scope = retiredFifo.write (1);

    if (scope.blockSize1 + scope.blockSize2 == 0)
        return;

    // The slot is filled before scope commits the write, so the loader finds a valid pointer. Of
    // the 8 slots one stays free, so at most 7 engines wait.
    retired[scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2] = engine.release();
}

void ImpulseConvolver::process (float* const* channels, int numSamples) noexcept
{
    if (currentEngine == nullptr || numSamples <= 0)
        return;

    jassert (numSamples <= maxBlock);
    numSamples = juce::jmin (numSamples, maxBlock);

    // exchange reads and clears the flag in one step, so a reset asked for later in this block is
    // kept for the next. A running fade is cut off and the current engine plays alone.
    if (resetRequested.exchange (false))
    {
        fade.setCurrentAndTargetValue (1.0f);
        currentEngine->reset();
        retire (previousEngine);
    }

    if (previousEngine != nullptr && ! fade.isSmoothing())
        retire (previousEngine);

    // With two engines already in a fade, a finished one waits. A failed try-lock leaves it for a
    // later block.
    if (previousEngine == nullptr)
    {
        const juce::SpinLock::ScopedTryLockType sl (pendingLock);

        if (sl.isLocked() && pendingEngine != nullptr)
        {
            previousEngine = std::move (currentEngine);
            currentEngine = std::move (pendingEngine);
            currentSize = currentEngine->getResponseLength();
            fade.setCurrentAndTargetValue (1.0f);
            fade.setTargetValue (0.0f);
        }
    }

    // previousEngine may still be set here if the FIFO was full; with the fade over it is no
    // longer heard.
    if (! fade.isSmoothing() || previousEngine == nullptr)
    {
        currentEngine->process (channels, channels, numSamples);
        return;
    }

    // The old engine fades out while the new one fades in.
    float* gains = fadeBuffer.getWritePointer (0);

    for (int i = 0; i < numSamples; ++i)
        gains[i] = fade.getNextValue();

    // The old engine has to run first, because the new one overwrites the input in place.
    float* const* old = previousOutput.getArrayOfWritePointers();
    previousEngine->process (channels, old, numSamples);
    currentEngine->process (channels, channels, numSamples);

    // The two weights add up to 1: at a gain of 0.25 the output is three quarters new and one
    // quarter old. At 48 kHz the fade lasts 2400 samples.
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::FloatVectorOperations::multiply (old[ch], gains, numSamples);

        for (int i = 0; i < numSamples; ++i)
            channels[ch][i] = channels[ch][i] * (1.0f - gains[i]) + old[ch][i];
    }

    if (! fade.isSmoothing())
        retire (previousEngine);
}
