// Times the mutex calls of two threads of interest, by standing in for the
// C library's pthread_mutex_lock/unlock in the benchmark binary (every
// juce::CriticalSection is one): how long the marked audio thread waited to
// get a lock another thread held, and how long the analysis thread ("KF
// Allocator") held a lock that the audio thread also takes (wall time: a
// holder preempted on a busy machine counts). Costs a relaxed load per call
// while off.
#pragma once

#include <cstdint>

namespace bench_support
{
struct LockTraceResult
{
    double longestAudioWaitUs = 0.0;
    double longestAnalysisHoldUs = 0.0; // of a lock the audio thread takes
    std::uint64_t audioLocks = 0;
    std::uint64_t audioWaitsOver100Us = 0;
    const void* longestWaitLock = nullptr; // the mutex, the address of its juce::CriticalSection
    const void* longestHoldLock = nullptr;
};

// Clears the figures and starts timing; the calling thread is not marked.
void startLockTrace();
// Marks the calling thread as the audio thread until the trace stops.
void markAudioThread();
LockTraceResult stopLockTrace();
} // namespace bench_support
