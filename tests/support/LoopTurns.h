// Tools to see whether long work on the message thread leaves the loop free to
// serve a window's input between its slices.
#pragma once

#include "core/DisplayMessage.h"
#include "core/MessageSlices.h"
#include "support/ShownMessages.h"
#include "support/TestHelpers.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <iostream>
#include <memory>
#include <atomic>
#include <cstdlib>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace testing_support
{
// Jobs measured as they run in a running editor: the display is open and windows
// have been shown, so the process's first window (opening the display, ~100 ms of
// the thread's processor time) is not one of them. True once the pop-up shows.
inline bool showTheFirstWindow()
{
    runOnMessageThread ([] { showDisplayMessage ("Ready"); });
    return popUpShows ("Ready", 5000);
}

// The least slice budget for one test's life: one step per slice, so work that fits
// one slice on a fast machine takes many on any.
struct LeastSliceBudget
{
    LeastSliceBudget() { MessageSlices::setBudgetMs (0.0); }
    ~LeastSliceBudget() { MessageSlices::setBudgetMs (kept); }

    const double kept = MessageSlices::getBudgetMs();
};

// A source that is always ready, as a window's input would be: the Linux loop calls
// onTurn, on the message thread, each time it looks beyond its own queue of messages.
class LoopTurns
{
public:
    // Any thread but the message thread.
    explicit LoopTurns (std::function<void()> onTurn)
    {
        if (::pipe (ends) != 0 || ::write (ends[1], "x", 1) != 1)
            return;

        registered = runOnMessageThread ([this, turn = std::move (onTurn)]() mutable
        {
            juce::LinuxEventLoop::registerFdCallback (ends[0], [turn = std::move (turn), on = listening] (int)
            {
                if (*on)
                    turn();
            });
        });
    }

    ~LoopTurns()
    {
        // The loop calls a callback it took before the removal once more in the same
        // turn, when onTurn's captures may be gone: the flag turns it away.
        if (registered)
            runOnMessageThread ([this]
            {
                *listening = false;
                juce::LinuxEventLoop::unregisterFdCallback (ends[0]);
            });

        for (auto end : ends)
            if (end >= 0)
                ::close (end);
    }

    bool isListening() const noexcept { return registered; }

private:
    int ends[2] { -1, -1 };
    bool registered = false;
    std::shared_ptr<bool> listening = std::make_shared<bool> (true); // message thread

    JUCE_DECLARE_NON_COPYABLE (LoopTurns)
};

// The calling thread's clocks: its processor time, and the time it has been ready to
// run while other threads had the processors (the kernel's run delay, which a loaded
// machine stretches and which is no work of the thread's). Both in ms.
class ThreadClocks
{
public:
    // On the thread to be read.
    ThreadClocks()
        : schedStat (::open ("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC))
    {
    }

    ~ThreadClocks()
    {
        if (schedStat >= 0)
            ::close (schedStat);
    }

    double cpuMs() const
    {
        timespec t {};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    // 0 where the kernel keeps no such figure.
    double readyMs() const
    {
        char text[96] {};

        if (schedStat < 0 || ::pread (schedStat, text, sizeof (text) - 1, 0) <= 0)
            return 0.0;

        // "<on-cpu ns> <run-delay ns> <slices>"
        char* end = nullptr;
        std::strtoull (text, &end, 10);
        return (double) std::strtoull (end, nullptr, 10) / 1.0e6;
    }

private:
    int schedStat;

    JUCE_DECLARE_NON_COPYABLE (ThreadClocks)
};

// Samples the message thread's work: a timer on the thread's own processor clock
// interrupts it every 10 ms of that clock, and each interruption is one sample of
// the job it lands in. The samples measure a job's work as a profiler does, and a
// job past 40 ms prints its stack, so a job over the frame budget is named by what
// it runs. (A watching thread would be held off the processors on a loaded machine
// just when it is needed.)
//
// On this project's virtual machines, loaded, the thread's clock has been seen to
// step by 60 to 100 ms inside a single kernel call (thread creation, munmap,
// writev, the loop's own poll) with the thread never counted as waiting: time the
// host took from the machine's processors while one of them waited for another.
// Such a step is one interruption, not ten, so the samples leave it out where the
// clock's reading does not; work that runs does not fit in one.
class LongJobStacks
{
public:
    static constexpr double reportAfterCpuMs = 40.0;
    static constexpr int sampleEveryCpuMs = 10;

    LongJobStacks() = default;

    // Any thread.
    ~LongJobStacks()
    {
        if (armed)
            ::timer_delete (timer);

        LongJobStacks* self = this;
        current().compare_exchange_strong (self, nullptr);

        // A signal that took this object up before the exchange may still be sampling
        // it on the message thread: it goes only once that sample is done.
        while (inSignal().load() != 0)
            std::this_thread::yield();
    }

    // Message thread, at each turn of its loop.
    void turned (double cpuMs) noexcept
    {
        if (! armed)
            arm();

        cpuAtTurn = cpuMs;
        reports = 0;
        samples = 0;
    }

    // The samples taken in the job since the last turn. Message thread.
    int samplesSinceTurn() const noexcept { return samples; }

private:

    void arm()
    {
        armed = true;
        current() = this;
        ::backtrace (frames, 1); // loads the unwinder, which allocates

        struct sigaction action {};
        action.sa_handler = [] (int)
        {
            ++inSignal();

            if (auto* self = current().load())
                self->sample();

            --inSignal();
        };
        action.sa_flags = SA_RESTART;
        sigemptyset (&action.sa_mask);
        ::sigaction (SIGUSR2, &action, nullptr);

        clockid_t clock {};
        ::pthread_getcpuclockid (::pthread_self(), &clock);
        sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGUSR2;
        event._sigev_un._tid = (pid_t) ::gettid();

        if (::timer_create (clock, &event, &timer) != 0)
            return;

        itimerspec period {};
        period.it_interval.tv_nsec = period.it_value.tv_nsec = sampleEveryCpuMs * 1000000L;
        ::timer_settime (timer, 0, &period, nullptr);
    }

    // In the signal, on the message thread.
    void sample() noexcept
    {
        timespec t {};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        const auto cpuMs = (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
        samples = samples + 1;

        // One stack per further 40 ms of one job, three at most.
        if (reports >= 3 || cpuMs - cpuAtTurn <= reportAfterCpuMs * (reports + 1))
            return;

        ++reports;
        static constexpr char title[] = "[ STACK    ] a message-thread job past 40 ms of processor time:\n";
        [[maybe_unused]] auto written = ::write (STDERR_FILENO, title, sizeof (title) - 1);
        ::backtrace_symbols_fd (frames, ::backtrace (frames, maxFrames), STDERR_FILENO);
    }

    static std::atomic<LongJobStacks*>& current()
    {
        static std::atomic<LongJobStacks*> watched { nullptr };
        return watched;
    }

    // Signals inside the handler now, counted before they look at current().
    static std::atomic<int>& inSignal()
    {
        static std::atomic<int> count { 0 };
        return count;
    }

    static constexpr int maxFrames = 48;
    void* frames[maxFrames] {};
    bool armed = false;
    timer_t timer {};
    volatile double cpuAtTurn = 0.0;
    volatile int reports = 0;
    volatile sig_atomic_t samples = 0;

    JUCE_DECLARE_NON_COPYABLE (LongJobStacks)
};

// The longest message-thread jobs while it lives, each a time between two turns of
// the loop: the longest held (less the time the thread stood ready for a processor
// meanwhile, so that what it ran or waited for counts and another process's slice
// does not), the longest in wall time, the most processor time one took by the
// thread's clock, and the most work one was sampled doing (see LongJobStacks).
class LoopWatchdog
{
public:
    struct Job
    {
        double heldMs = 0.0; // wall less preemption: the job's work and its waits
        double wallMs = 0.0;
        double cpuMs = 0.0;  // the job's work alone, by the thread's clock
        double sampledMs = 0.0; // the job's work by its samples, 10 ms each
    };

    LoopWatchdog()
        : turns ([this]
                 {
                     const auto now = readClocks();
                     const auto sampledMs = (double) (stacks.samplesSinceTurn() * LongJobStacks::sampleEveryCpuMs);

                     if (last.wallMs > 0.0)
                         longest = { juce::jmax (longest.heldMs, now.heldMs - last.heldMs),
                                     juce::jmax (longest.wallMs, now.wallMs - last.wallMs),
                                     juce::jmax (longest.cpuMs, now.cpuMs - last.cpuMs),
                                     juce::jmax (longest.sampledMs, sampledMs) };

                     last = now;
                     ++count;
                     stacks.turned (now.cpuMs);
                 })
    {
    }

    bool isWatching() const { return turns.isListening(); }

    // Starts a new measure. Any thread but the message thread.
    void restart()
    {
        // From now: the rest of the loop's present turn, which may hold the flow's
        // first job, counts too.
        runOnMessageThread ([this]
        {
            last = readClocks();
            longest = {};
            count = 0;
        });
    }

    // The longest jobs so far and the number of turns. Any thread but the message thread.
    std::pair<Job, int> readJob()
    {
        std::pair<Job, int> result;
        runOnMessageThread ([&] { result = { longest, count }; });
        return result;
    }

    // The longest job's held time so far and the number of turns.
    std::pair<double, int> read()
    {
        const auto [job, turnCount] = readJob();
        return { job.heldMs, turnCount };
    }

private:
    // The message thread's clocks now, as a job since they began. Message thread.
    Job readClocks()
    {
        if (clocks == nullptr)
            clocks = std::make_unique<ThreadClocks>();

        const auto wall = juce::Time::getMillisecondCounterHiRes();
        return { wall - clocks->readyMs(), wall, clocks->cpuMs(), 0.0 };
    }

    Job last, longest; // message thread
    int count = 0;
    std::unique_ptr<ThreadClocks> clocks; // made and read on the message thread
    LongJobStacks stacks;
    LoopTurns turns;
};

// "longest message-thread job 12.3 ms (wall 40.1 ms), most processor time in one 9.8 ms
// (sampled 10 ms)"
inline juce::String describeLongestJob (const LoopWatchdog::Job& job)
{
    return "longest message-thread job " + juce::String (job.heldMs, 1) + " ms (wall " + juce::String (job.wallMs, 1)
           + " ms), most processor time in one " + juce::String (job.cpuMs, 1) + " ms (sampled "
           + juce::String ((int) job.sampledMs) + " ms)";
}

// Prints a watchdog's figure for one measured flow, as "[ FIGURE   ] what: ..."; the
// longest job's held time in ms.
inline double printLongestJob (LoopWatchdog& watchdog, const juce::String& what)
{
    const auto [job, turns] = watchdog.readJob();
    std::cout << "[ FIGURE   ] " << what << ": " << describeLongestJob (job) << " over " << turns << " loop turns"
              << std::endl;
    return job.heldMs;
}
} // namespace testing_support
