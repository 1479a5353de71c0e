// The convolution stage of the impulse-response effects: opens a response
// file, checks it, trims, resamples and normalises it, builds a
// PartitionedConvolution for it and hands that to the audio thread, which fades
// from the engine it plays to the new one over 50 ms. Files are opened and read
// and engines built and freed on the "Convolution background loader" thread,
// which the destructor stops (an opening under way ends at its next block or
// frame); the audio thread only try-locks for a finished engine and never
// allocates.
//
// Threads: prepare on the thread that prepares the host, never while process
// runs; process on the audio thread; loadImpulseResponse and reset on any
// thread (a reset is carried out at the start of the next block).
#pragma once

#include "effects/dynamics/PartitionedConvolution.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class ImpulseConvolver : private juce::Thread
{
public:
    ImpulseConvolver();
    ~ImpulseConvolver() override;

    // Builds the engine for the rate at once, from the response last read
    // (a load still queued is read first), and clears every running state.
    void prepare (double sampleRate, int maximumBlockSize);

    // What became of a file asked for: read and handed to the engine; refused
    // when opened (its header beyond the bounds of outside audio, or the
    // response longer than the clip limit at the rate), with a line in the log;
    // or not read (no reader takes it, or its decoder gave up).
    enum class Outcome
    {
        taken,
        refused,
        unreadable
    };

    struct Load
    {
        juce::File file;
        double rate = 0.0;       // the rate the response is for; 0: the file's own
        double maxSeconds = 4.0; // at most this much of it, at that rate
        // Told the outcome on the thread that read the file, one load at a time.
        std::function<void (Outcome)> finished;
    };

    // Opens and reads a file's first two channels on the loader thread (or in the
    // next prepare, whichever comes first); the next blocks fade over to it. A
    // newer load asked for before the loader took this one replaces it. A file
    // refused or not read leaves the response in use as it is.
    void loadImpulseResponse (Load load);

    // Clears the running state at the start of the next block; the response stays.
    void reset() noexcept { resetRequested = true; }

    // Convolves two channels in place, at most the prepared block size. Audio thread.
    void process (float* const* channels, int numSamples) noexcept;

    // The length of the response in use, in samples; 0 before the first prepare.
    int getCurrentIRSize() const noexcept { return currentSize.load(); }

    // Built for the unit tests: the trimmed, resampled and normalised response
    // an engine for the rate would hold. Any thread but audio.
    static juce::AudioBuffer<float> prepareResponse (const juce::AudioBuffer<float>& source, double sourceRate,
                                                     double sampleRate, bool normalise);

private:
    struct Source
    {
        juce::AudioBuffer<float> buffer; // at most two channels, trimmed, at its own rate
        double sampleRate = 44100.0;
        bool normalise = false;
    };

    using Request = Load;

    void run() override;
    bool readRequest (const Request& request); // under buildLock; tells the request's outcome
    Outcome readResponse (const Request& request); // under buildLock
    std::unique_ptr<PartitionedConvolution> buildEngine() const; // under buildLock
    void takeRequests();
    void freeRetired();
    void retire (std::unique_ptr<PartitionedConvolution>& engine) noexcept; // audio thread

    // The response and the rate engines are built for.
    std::mutex buildLock;
    Source source;
    double rate = 44100.0;

    // Loads asked for and not yet read; only the latest counts.
    juce::CriticalSection requestLock;
    std::unique_ptr<Request> pendingRequest;

    // A finished engine for the audio thread to take.
    juce::SpinLock pendingLock;
    std::unique_ptr<PartitionedConvolution> pendingEngine;

    // Engines the audio thread is done with, freed by the loader thread.
    static constexpr int retiredCapacity = 8;
    juce::AbstractFifo retiredFifo { retiredCapacity };
    PartitionedConvolution* retired[retiredCapacity] {};

    // The audio thread's.
    std::unique_ptr<PartitionedConvolution> currentEngine, previousEngine;
    juce::LinearSmoothedValue<float> fade;
    juce::AudioBuffer<float> fadeBuffer, previousOutput;
    int maxBlock = 0;

    std::atomic<bool> resetRequested { false };
    std::atomic<int> currentSize { 0 };

    JUCE_DECLARE_NON_COPYABLE (ImpulseConvolver)
};
