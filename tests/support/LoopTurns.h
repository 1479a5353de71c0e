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
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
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
    double readyMs() const { return readSchedStat (schedStat).second; }

    // A thread's processor and run-delay times, in ms, from its open schedstat file
    // ("<on-cpu ns> <run-delay ns> <slices>"); zeros where it cannot be read.
    static std::pair<double, double> readSchedStat (int file)
    {
        char text[96] {};

        if (file < 0 || ::pread (file, text, sizeof (text) - 1, 0) <= 0)
            return {};

        char* end = nullptr;
        const auto onCpu = std::strtoull (text, &end, 10);
        return { (double) onCpu / 1.0e6, (double) std::strtoull (end, nullptr, 10) / 1.0e6 };
    }

private:
    int schedStat;

    JUCE_DECLARE_NON_COPYABLE (ThreadClocks)
};

// Time the machine's host took from this virtual machine's processors, in ms: a
// stolen processor runs nothing, so a thread on it is neither running nor ready by its
// own clocks, and the host's slices (up to its 100 ms period on a loaded host) would
// read as the thread's waits. Read from /proc/stat's "steal" column for the processor
// the thread is on, at most every 5 ms (a read costs tens of microseconds) and in the
// kernel's 10 ms ticks; 0 where the kernel keeps no such figure.
class StolenTime
{
public:
    // The stolen time so far on the processors the calling thread was on when read.
    double msAt (double wallMs)
    {
        if (wallMs - lastReadMs < readEveryMs)
            return totalMs;

        lastReadMs = wallMs;
        const auto cpu = ::sched_getcpu();
        const auto now = readStealTicks (cpu);

        // Taken only on the processor read before too: another's count is its own.
        if (cpu == lastCpu && now >= lastTicks && lastTicks >= 0)
            totalMs += (double) (now - lastTicks) * 1000.0 / (double) ::sysconf (_SC_CLK_TCK);

        lastCpu = cpu;
        lastTicks = now;
        return totalMs;
    }

private:
    static constexpr double readEveryMs = 5.0;

    // The "steal" field of the line "cpu<n> user nice system idle iowait irq softirq steal ...".
    static long long readStealTicks (int cpu)
    {
        if (cpu < 0)
            return -1;

        std::FILE* file = std::fopen ("/proc/stat", "r");

        if (file == nullptr)
            return -1;

        char line[512];
        long long steal = -1;
        const auto name = "cpu" + std::to_string (cpu) + " ";

        while (std::fgets (line, sizeof (line), file) != nullptr)
        {
            if (std::strncmp (line, name.c_str(), name.size()) != 0)
                continue;

            unsigned long long fields[8] {};

            if (std::sscanf (line + name.size(), "%llu %llu %llu %llu %llu %llu %llu %llu", &fields[0], &fields[1], &fields[2],
                             &fields[3], &fields[4], &fields[5], &fields[6], &fields[7]) == 8)
                steal = (long long) fields[7];

            break;
        }

        std::fclose (file);
        return steal;
    }

    double lastReadMs = -1.0e9;
    double totalMs = 0.0;
    int lastCpu = -1;
    long long lastTicks = -1;
};

// A thread that a message-thread job waits for by design, as a worker holding the
// message manager's lock holds the loop in its hand-over until it lets go. While the
// loop waits for it, the time such a thread stands ready for a processor is the
// machine's load, not a wait of the code's: the watchdog leaves it out of a job's
// wait, as it leaves out the X server's time. A thread counts while one of these
// lives on it; made and ended on that thread.
class LoopPeer
{
public:
    LoopPeer()
        : schedStat (::open ("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC))
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> held (r.lock);
        r.live.push_back (schedStat);
    }

    ~LoopPeer()
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> held (r.lock);
        r.retiredReadyMs += ThreadClocks::readSchedStat (schedStat).second;
        r.live.erase (std::remove (r.live.begin(), r.live.end(), schedStat), r.live.end());

        if (schedStat >= 0)
            ::close (schedStat);
    }

    // The time every such thread has stood ready for a processor, those ended
    // included, in ms. Any thread.
    static double readyMs()
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> held (r.lock);
        auto sum = r.retiredReadyMs;

        for (const auto file : r.live)
            sum += ThreadClocks::readSchedStat (file).second;

        return sum;
    }

private:
    struct Registry
    {
        std::mutex lock;
        std::vector<int> live;
        double retiredReadyMs = 0.0;
    };

    static Registry& registry()
    {
        static Registry r;
        return r;
    }

    int schedStat;

    JUCE_DECLARE_NON_COPYABLE (LoopPeer)
};

// The X server's time at work or ready to work, in ms: while it serves a request the
// client waits for its reply, so the client's waits on the window system last about
// as long (a loaded machine stretches them by the server's run delay). The server is
// the peer of one of the process's sockets whose program's name begins with X;
// 0 where none is found.
class XServerClocks
{
public:
    // Any thread; looks for the server if not found yet (the display may open late).
    void find()
    {
        if (schedStat >= 0)
            return;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*",
                                                                 juce::File::findFilesAndDirectories))
        {
            const auto fd = entry.getFile().getFileName().getIntValue();
            ucred peer {};
            socklen_t size = sizeof (peer);

            if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0
                || peer.pid == ::getpid())
                continue;

            const auto proc = juce::File ("/proc/" + juce::String (peer.pid));

            if (proc.getChildFile ("comm").loadFileAsString().startsWith ("X"))
            {
                schedStat = ::open (proc.getChildFile ("schedstat").getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
                return;
            }
        }
    }

    ~XServerClocks()
    {
        if (schedStat >= 0)
            ::close (schedStat);
    }

    bool isFound() const noexcept { return schedStat >= 0; }

    double busyMs() const
    {
        const auto [onCpu, ready] = ThreadClocks::readSchedStat (schedStat);
        return onCpu + ready;
    }

private:
    int schedStat = -1;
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

// Where a message-thread job waits: with KETTLERUN_WAIT_STACKS set to a number of ms,
// a timer on the wall clock interrupts the message thread every 5 ms and prints its
// stack whenever the job it lands in has lasted longer than that. A diagnostic only:
// its signals cut the thread's sleeps short.
class WaitStacks
{
public:
    static constexpr int sampleEveryMs = 5;

    WaitStacks()
    {
        if (auto* text = std::getenv ("KETTLERUN_WAIT_STACKS"))
            afterMs = std::atof (text);
    }

    // Any thread.
    ~WaitStacks()
    {
        if (armed)
            ::timer_delete (timer);

        WaitStacks* self = this;
        current().compare_exchange_strong (self, nullptr);

        // A signal that took this object up before the exchange may still be sampling
        // it on the message thread: it goes only once that sample is done.
        while (inSignal().load() != 0)
            std::this_thread::yield();
    }

    // Message thread, at each turn of its loop.
    void turned() noexcept
    {
        if (afterMs <= 0.0)
            return;

        if (! armed)
            arm();

        wallAtTurn = nowMs();
        reports = 0;
    }

private:
    static double nowMs() noexcept
    {
        timespec t {};
        ::clock_gettime (CLOCK_MONOTONIC, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    void arm()
    {
        armed = true;
        current() = this;
        ::backtrace (frames, 1);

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
        ::sigaction (SIGURG, &action, nullptr);

        sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGURG;
        event._sigev_un._tid = (pid_t) ::gettid();

        if (::timer_create (CLOCK_MONOTONIC, &event, &timer) != 0)
            return;

        itimerspec period {};
        period.it_interval.tv_nsec = period.it_value.tv_nsec = sampleEveryMs * 1000000L;
        ::timer_settime (timer, 0, &period, nullptr);
    }

    // In the signal, on the message thread.
    void sample() noexcept
    {
        const auto inJobMs = nowMs() - wallAtTurn;

        if (reports >= 20 || inJobMs <= afterMs)
            return;

        ++reports;
        char title[80];
        const auto length = std::snprintf (title, sizeof (title), "[ WAIT     ] %d ms into a message-thread job:\n", (int) inJobMs);
        [[maybe_unused]] auto written = ::write (STDERR_FILENO, title, (size_t) length);
        ::backtrace_symbols_fd (frames, ::backtrace (frames, maxFrames), STDERR_FILENO);
    }

    static std::atomic<WaitStacks*>& current()
    {
        static std::atomic<WaitStacks*> watched { nullptr };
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
    double afterMs = 0.0;
    bool armed = false;
    timer_t timer {};
    volatile double wallAtTurn = 0.0;
    volatile int reports = 0;

    JUCE_DECLARE_NON_COPYABLE (WaitStacks)
};

// The longest message-thread jobs while it lives, each a time between two turns of
// the loop: the longest held (less the time the thread stood ready for a processor
// meanwhile and the time the host took from its processor, so that what it ran or
// waited for counts and another process's or virtual machine's slice does not), the longest in wall time, the most processor time one took by the
// thread's clock, the most work one was sampled doing (see LongJobStacks), and the
// longest wait: the time the thread neither ran nor stood ready, less the X server's
// time at work or ready meanwhile and the time its peers (LoopPeer) stood ready. A
// sleep, a lock or a join counts there whole; the window system's round trips and a
// peer's hand-over held up by the machine's load, which a loaded machine stretches,
// do not.
class LoopWatchdog
{
public:
    struct Job
    {
        double heldMs = 0.0; // wall less preemption: the job's work and its waits
        double wallMs = 0.0;
        double cpuMs = 0.0;  // the job's work alone, by the thread's clock
        double sampledMs = 0.0; // the job's work by its samples, 10 ms each
        double waitedMs = 0.0; // off the processors and not ready, less the X server's time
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
                                     juce::jmax (longest.sampledMs, sampledMs),
                                     juce::jmax (longest.waitedMs, now.waitedMs - last.waitedMs) };

                     last = now;
                     ++count;
                     stacks.turned (now.cpuMs);
                     waits.turned();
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
            server.find();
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
        {
            clocks = std::make_unique<ThreadClocks>();
            server.find();
        }

        const auto wall = juce::Time::getMillisecondCounterHiRes();
        const auto held = wall - clocks->readyMs() - stolen.msAt (wall);
        const auto cpu = clocks->cpuMs();
        return { held, wall, cpu, 0.0, held - cpu - server.busyMs() - LoopPeer::readyMs() };
    }

    Job last, longest; // message thread
    int count = 0;
    std::unique_ptr<ThreadClocks> clocks; // made and read on the message thread
    XServerClocks server; // found and read on the message thread
    StolenTime stolen; // message thread
    LongJobStacks stacks;
    WaitStacks waits;
    LoopTurns turns;
};

// "longest message-thread job 12.3 ms (wall 40.1 ms), most processor time in one 9.8 ms
// (sampled 10 ms), longest wait 1.2 ms"
inline juce::String describeLongestJob (const LoopWatchdog::Job& job)
{
    return "longest message-thread job " + juce::String (job.heldMs, 1) + " ms (wall " + juce::String (job.wallMs, 1)
           + " ms), most processor time in one " + juce::String (job.cpuMs, 1) + " ms (sampled "
           + juce::String ((int) job.sampledMs) + " ms), longest wait " + juce::String (job.waitedMs, 1) + " ms";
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
