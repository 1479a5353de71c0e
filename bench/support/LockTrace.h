// Times the mutex calls of the threads of interest, by standing in for the
// C library's pthread_mutex_lock/unlock in the binary that links it (the
// benchmarks and the tests; every juce::CriticalSection is one): how long the
// marked audio thread waited to get a lock another thread held, how long the
// analysis thread ("KF Allocator") held a lock that the audio thread also
// takes (wall time: a holder preempted on a busy machine counts), and how long
// any other thread held such a lock in its own CPU time (a holder preempted
// does not count, so the figure is the work done under the lock and a test
// can hold it to a bound). A lock the audio thread only ever tries (and skips
// when taken) is not one it takes here. Costs a relaxed load per call while off. Sanitizer
// builds own the mutex calls: there nothing is traced (isAvailable is false).
#pragma once

#include <cstdint>
#include <string>

namespace bench_support
{
struct LockTraceResult
{
    double longestAudioWaitUs = 0.0;
    double longestAnalysisHoldUs = 0.0; // of a lock the audio thread takes
    std::uint64_t audioLocks = 0;
    std::uint64_t audioWaitsOver100Us = 0;
    // Counted on the audio thread's side: blocking calls that found the lock
    // held by another thread (each a wait, however short), and tries that
    // found it held (the work under it was skipped for that call).
    std::uint64_t audioContendedLocks = 0;
    std::uint64_t audioFailedTries = 0;
    const void* longestWaitLock = nullptr; // the mutex, the address of its juce::CriticalSection
    const void* longestHoldLock = nullptr;
    // Any thread but the audio thread, in that thread's CPU time.
    double longestOtherHoldCpuUs = 0.0;
    std::uint64_t otherHoldsOver100UsCpu = 0;
    const void* longestOtherHoldLock = nullptr;
};

bool isLockTraceAvailable() noexcept;

// Clears the figures and starts timing; the calling thread is not marked.
void startLockTrace();
// Marks the calling thread as the audio thread until the trace stops.
void markAudioThread();
LockTraceResult stopLockTrace();
// The audio thread's stack at its first contended lock of the last trace, one
// frame a line (empty if none). Allocates: call it once the trace has stopped.
std::string firstAudioWaitStack();
} // namespace bench_support
