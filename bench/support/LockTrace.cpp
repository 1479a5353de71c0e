/*
 * Puts its own pthread mutex lock, trylock and unlock in front of the C library's, so that every
 * such call in the binary passes through here and on to the real one. While tracing is on, the
 * audio thread's blocking locks are timed for waits and entered in a shared table, and other
 * threads keep a private list of what they hold. At release, a hold counts only if its mutex is in
 * that table. Results gather in atomics, because taking a mutex here would re-enter the code. A
 * run goes start, mark on the audio thread, work, stop, then the stack text.
 */
#include "support/LockTrace.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KETTLERUN_TRACE_LOCKS 0
#else
 #define KETTLERUN_TRACE_LOCKS 1
#endif

#if KETTLERUN_TRACE_LOCKS
namespace
{
using MutexCall = int (*) (pthread_mutex_t*);

// The C library's own calls, found past this binary's stand-ins.
MutexCall realCall (const char* name) noexcept
{
    // RTLD_NEXT makes the search begin after this binary; a plain call by name would come back to
    // the functions defined below and recurse.
    return reinterpret_cast<MutexCall> (dlsym (RTLD_NEXT, name));
}

// Plain pointers, filled before main and on first use: a guarded static
// would itself take a mutex.
MutexCall lockCall = nullptr, unlockCall = nullptr, tryLockCall = nullptr;

// Priority 101 runs this ahead of constructors with default priority. Locks taken earlier still
// are covered by the null checks in the three wrappers below.
__attribute__ ((constructor (101))) void findRealCalls() noexcept
{
    lockCall = realCall ("pthread_mutex_lock");
    unlockCall = realCall ("pthread_mutex_unlock");
    tryLockCall = realCall ("pthread_mutex_trylock");
}

int realLock (pthread_mutex_t* m) noexcept
{
    if (lockCall == nullptr)
        findRealCalls();
    return lockCall (m);
}

int realUnlock (pthread_mutex_t* m) noexcept
{
    if (unlockCall == nullptr)
        findRealCalls();
    return unlockCall (m);
}

int realTryLock (pthread_mutex_t* m) noexcept
{
    if (tryLockCall == nullptr)
        findRealCalls();
    return tryLockCall (m);
}

std::atomic<bool> tracing { false };
// Raised by each start, so an audio mark from an earlier trace stops matching without touching
// that thread's own variables.
std::atomic<int> generation { 0 };
std::atomic<std::int64_t> longestWaitNs { 0 }, longestHoldNs { 0 }, longestOtherHoldNs { 0 };
std::atomic<std::uint64_t> audioLocks { 0 }, longWaits { 0 }, longOtherHolds { 0 };
std::atomic<std::uint64_t> contendedLocks { 0 }, failedTries { 0 };

// The audio thread's stack at its first contended lock.
constexpr int maxWaitFrames = 32;
void* firstWaitFrames[maxWaitFrames] {};
std::atomic<int> firstWaitDepth { 0 };
std::atomic<const void*> longestWaitLock { nullptr }, longestHoldLock { nullptr }, longestOtherHoldLock { nullptr };

// The locks the audio thread has taken, a fixed table filled without a lock
// (a chain of every effect type takes a few hundred).
constexpr int maxAudioLocks = 4096;
std::atomic<const void*> audioLockTable[maxAudioLocks] {};
std::atomic<int> audioLockCount { 0 };

enum class Role
{
    unknown,
    audio,
    analysis,
    other
};

thread_local Role role = Role::unknown;
// Starts at -1, which generation, counting up from 0, does not match.
thread_local int roleGeneration = -1;

// Locks a thread other than the audio thread holds, outermost acquisitions
// only (the locks are recursive).
struct Held
{
    const void* mutex;
    int depth;
    std::int64_t since, cpuSince;
};

// One list per thread, so recording a hold needs no synchronisation.
thread_local Held held[32];
thread_local int heldCount = 0;

std::int64_t nowNs() noexcept
{
    timespec ts;
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return (std::int64_t) ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// This clock stands still while the thread is preempted or asleep, unlike nowNs.
std::int64_t threadCpuNs() noexcept
{
    timespec ts;
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (std::int64_t) ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// Lock-free maximum: a failed exchange reloads old, so the loop tries again only while value is
// still the larger. The mutex is stored only by a thread whose value went in.
void raise (std::atomic<std::int64_t>& maximum, std::int64_t value, std::atomic<const void*>& which, const void* mutex) noexcept
{
    for (auto old = maximum.load (std::memory_order_relaxed); value > old;)
    {
        if (maximum.compare_exchange_weak (old, value))
        {
            which = mutex;
            break;
        }
    }
}

Role currentRole() noexcept
{
    if (role == Role::audio && roleGeneration == generation.load (std::memory_order_relaxed))
        return role;

    // Only the analysis role is kept for good. An unknown thread is looked up again at each call,
    // so one that gets its name after its first lock is still recognised, and an audio mark from
    // an older trace falls back to the name here.
    if (role == Role::unknown || role == Role::audio)
    {
        char name[32] = {};
        pthread_getname_np (pthread_self(), name, sizeof (name));
        role = std::strcmp (name, "KF Allocator") == 0 ? Role::analysis : Role::unknown;
    }

    return role;
}

void noteAudioLock (const void* mutex) noexcept
{
    const int count = audioLockCount.load();

    // The count goes on rising once the table is full, so the scan is bounded by the table size as
    // well.
    for (int i = 0; i < count && i < maxAudioLocks; ++i)
        if (audioLockTable[i].load() == mutex)
            return;

    const int slot = audioLockCount.fetch_add (1);

    if (slot < maxAudioLocks)
        audioLockTable[slot] = mutex;
}

// The table fills as the trace runs, so a hold is judged by what the audio thread has locked up to
// the moment of release.
bool audioTakes (const void* mutex) noexcept
{
    const int count = audioLockCount.load();

    for (int i = 0; i < count && i < maxAudioLocks; ++i)
        if (audioLockTable[i].load() == mutex)
            return true;

    return false;
}

void acquired (const void* mutex) noexcept
{
    for (int i = 0; i < heldCount; ++i)
    {
        if (held[i].mutex == mutex)
        {
            // A nested lock keeps the first start time: lock, lock, unlock, unlock takes depth
            // through 1, 2, 1, 0, and the hold is measured once, from the first lock to the last
            // unlock.
            ++held[i].depth;
            return;
        }
    }

    // With 32 locks held, a further one is not recorded, and its release finds no entry and
    // changes nothing.
    if (heldCount < 32)
        held[heldCount++] = { mutex, 1, nowNs(), threadCpuNs() };
}

void released (const void* mutex) noexcept
{
    for (int i = 0; i < heldCount; ++i)
    {
        if (held[i].mutex != mutex)
            continue;

        if (--held[i].depth == 0)
        {
            if (tracing.load (std::memory_order_relaxed) && audioTakes (mutex))
            {
                if (role == Role::analysis)
                    raise (longestHoldNs, nowNs() - held[i].since, longestHoldLock, mutex);

                // Taken for the analysis thread too, which therefore adds to both its wall-time
                // figure and this one.
                const auto cpu = threadCpuNs() - held[i].cpuSince;
                raise (longestOtherHoldNs, cpu, longestOtherHoldLock, mutex);

                if (cpu > 100000)
                    longOtherHolds.fetch_add (1, std::memory_order_relaxed);
            }

            // The last entry fills the gap, so the list stays dense but not in order of locking.
            held[i] = held[--heldCount];
        }

        return;
    }
}
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (! tracing.load (std::memory_order_relaxed))
    {
        if (heldCount > 0)
            heldCount = 0; // a trace ended while locks were held: forget them
        return realLock (mutex);
    }

    const auto who = currentRole();

    if (who == Role::audio)
    {
        // Only a lock another thread holds is a wait; timing an uncontended
        // call would count this thread's own preemption on a busy machine.
        if (realTryLock (mutex) == 0)
        {
            audioLocks.fetch_add (1, std::memory_order_relaxed);
            noteAudioLock (mutex);
            return 0;
        }

        // fetch_add returns the old count, so only the first contended lock after a start sees 0
        // and captures the stack.
        if (contendedLocks.fetch_add (1, std::memory_order_relaxed) == 0)
            firstWaitDepth = ::backtrace (firstWaitFrames, maxWaitFrames);

        const auto start = nowNs();
        const int result = realLock (mutex);
        const auto waited = nowNs() - start;
        raise (longestWaitNs, waited, longestWaitLock, mutex);
        audioLocks.fetch_add (1, std::memory_order_relaxed);

        // In nanoseconds: a wait of 150000 counts here and is reported as 150.0 microseconds.
        if (waited > 100000)
            longWaits.fetch_add (1, std::memory_order_relaxed);

        noteAudioLock (mutex);
        return result;
    }

    const int result = realLock (mutex);

    if (result == 0)
        acquired (mutex);

    return result;
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    const int result = realTryLock (mutex);

    if (tracing.load (std::memory_order_relaxed))
    {
        const auto who = currentRole();

        // A lock the audio thread only tries is one it never waits on.
        if (result == 0 && who != Role::audio)
            acquired (mutex);
        else if (result != 0 && who == Role::audio)
            failedTries.fetch_add (1, std::memory_order_relaxed);
    }

    return result;
}

extern "C" int pthread_mutex_unlock (pthread_mutex_t* mutex)
{
    // Tests the list and not the tracing flag, so a lock taken during a trace and released after
    // it still leaves the list. It runs before the real unlock, while the mutex is still held.
    if (heldCount > 0)
        released (mutex);

    return realUnlock (mutex);
}

namespace bench_support
{
bool isLockTraceAvailable() noexcept
{
    return true;
}

void startLockTrace()
{
    longestWaitNs = 0;
    longestHoldNs = 0;
    longestOtherHoldNs = 0;
    audioLocks = 0;
    longWaits = 0;
    longOtherHolds = 0;
    contendedLocks = 0;
    failedTries = 0;
    firstWaitDepth = 0;
    audioLockCount = 0;
    // The unwinder's first use loads it, allocating: not on the audio thread.
    void* frames[2];
    ::backtrace (frames, 2);
    longestWaitLock = nullptr;
    longestHoldLock = nullptr;
    longestOtherHoldLock = nullptr;
    // Any mark made before this point goes stale, so markAudioThread must be called after the
    // start, on the audio thread itself.
    generation.fetch_add (1);
    // Switched on last, after the figures are cleared.
    tracing = true;
}

void markAudioThread()
{
    role = Role::audio;
    roleGeneration = generation.load();
}

LockTraceResult stopLockTrace()
{
    tracing = false;
    LockTraceResult result;
    result.longestAudioWaitUs = (double) longestWaitNs.load() / 1000.0;
    result.longestAnalysisHoldUs = (double) longestHoldNs.load() / 1000.0;
    result.audioLocks = audioLocks.load();
    result.audioWaitsOver100Us = longWaits.load();
    result.audioContendedLocks = contendedLocks.load();
    result.audioFailedTries = failedTries.load();
    result.longestWaitLock = longestWaitLock.load();
    result.longestHoldLock = longestHoldLock.load();
    result.longestOtherHoldCpuUs = (double) longestOtherHoldNs.load() / 1000.0;
    result.otherHoldsOver100UsCpu = longOtherHolds.load();
    result.longestOtherHoldLock = longestOtherHoldLock.load();
    return result;
}

std::string firstAudioWaitStack()
{
    std::string text;
    const int depth = firstWaitDepth.load();

    if (depth <= 0)
        return text;

    if (char** lines = ::backtrace_symbols (firstWaitFrames, depth))
    {
        for (int i = 0; i < depth; ++i)
            text.append (lines[i]).append ("\n");

        // backtrace_symbols allocates the array and its strings as one block, so this single free
        // releases them all.
        std::free (lines);
    }

    return text;
}
} // namespace bench_support
#else
namespace bench_support
{
// The same interface with tracing compiled out: callers still link, and get zero figures and an
// empty stack.
bool isLockTraceAvailable() noexcept { return false; }
void startLockTrace() {}
void markAudioThread() {}
LockTraceResult stopLockTrace() { return {}; }
std::string firstAudioWaitStack() { return {}; }
} // namespace bench_support
#endif
