// One measured flow under the message loop's watchdog (support/LoopTurns.h), with the
// web service's stand-in fast, slow or out of reach.
#pragma once

#include "support/LoopTurns.h"
#include "support/SanitizerBuild.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StandInServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

namespace testing_support
{
// A frame budget: no message-thread job may work longer, whatever the service does
// (in the plain build: a sanitizer build's slower code gets its factor).
inline constexpr double loopJobBoundMs = 50.0 * sanitizerSlowdown;

// Nor may one sleep or block this long: what the thread waited for less what the X
// server did meanwhile and the time its peers stood ready for a processor (see
// LoopWatchdog), which clean runs leave under 4 ms on an idle machine and under 15 ms
// with every processor busy; a held answer waited for on the message thread takes the
// whole hold (5 s) or the request's time-out (3 s and more): the bound lies more than
// ten times from either. On a server shared with
// other test processes their requests count as ours, so a wait shows shortened there
// (a 200 ms sleep as 150 ms). A sanitizer build's slower threads, joined or waited
// for, get its factor.
//
// A job's held time (its work and its waits together, and the X server's round trips)
// is printed, not bounded: the work and the waits are bounded above, and the round
// trips stretch with the X server's own wait for a processor on a loaded machine
// (a job of 3 ms of work and waits has been held 400 ms there).
inline constexpr double loopBlockedBoundMs = 200.0 * sanitizerSlowdown;

// How long a slow stand-in holds each answer.
inline constexpr int loopHeldAnswerMs = 5000;

enum class LoopService
{
    fast,
    slow,
    unreachable
};

inline constexpr std::pair<LoopService, const char*> loopServices[] = { { LoopService::fast, "fast" },
                                                                         { LoopService::slow, "slow (5 s)" },
                                                                         { LoopService::unreachable, "unreachable" } };

// Puts the service in one of its manners: out of reach sends the process to a port
// nothing listens on; the stand-in's answers are set by the caller, with answer().
class LoopServiceManner
{
public:
    void set (LoopService service)
    {
        closed.reset();
        current = service;

        if (service == LoopService::unreachable)
            closed = std::make_unique<ScopedServiceRoot> ("http://127.0.0.1:" + juce::String (closedPort()));
    }

    // A JSON answer, held as long as the manner holds one.
    StandInReply answer (const juce::String& json) const { return StandInReply::delayed (heldMs(), json); }

    int heldMs() const { return current == LoopService::slow ? loopHeldAnswerMs : 0; }
    bool isSlow() const { return current == LoopService::slow; }
    bool isReached() const { return current != LoopService::unreachable; }

    // Back to the stand-in.
    void reset() { set (LoopService::fast); }

private:
    LoopService current = LoopService::fast;
    std::unique_ptr<ScopedServiceRoot> closed;
};

// Runs one flow while the watchdog measures it, prints its figure (a "[ FIGURE ]"
// line: the longest message-thread jobs, the loop turns and the flow's own time) and
// checks that the loop turned, that no job's work reached the frame budget and that
// none waited on anything for long.
inline void measureLoopFlow (LoopWatchdog& watchdog, const juce::String& name, const std::function<void()>& flow)
{
    SCOPED_TRACE (name);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    flow();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - start;

    // A flow that ends within a few messages may have had no turn of the loop yet
    // (the loop looks at its sources only once its queue is empty): the turn that
    // ends its last job comes as soon as the loop is idle.
    waitFor ([&watchdog] { return watchdog.readJob().second > 0; }, 5000);
    const auto [job, turns] = watchdog.readJob();

    std::cout << "[ FIGURE   ] " << name << ": " << describeLongestJob (job) << " over " << turns << " loop turns in "
              << juce::String (tookMs / 1000.0, 1) << " s" << std::endl;

    EXPECT_GT (turns, 0);
    // The work as sampled: a step of the thread's clock that no code ran is left out
    // (see LongJobStacks); a job that works 50 ms is sampled 5 times or more.
    EXPECT_LT (job.sampledMs, loopJobBoundMs);
    EXPECT_LT (job.waitedMs, loopBlockedBoundMs);
}
} // namespace testing_support
