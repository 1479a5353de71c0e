// The system's own threads write to sockets (the web client) and to the
// framework's message queue; a write after the reader has gone must not end the
// host's process. Each thread blocks SIGPIPE for itself, and the process's
// handler stays as it was.
#include "core/BrokenPipes.h"

#include "engine/KettlerunProcFixture.h"
#include "support/TestHelpers.h"
#include "web/API_Adaptor.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <thread>

using namespace testing_support;

namespace
{
// The blocked-signal mask of the first thread of this process with the name, as
// the kernel shows it; nullopt while there is none.
std::optional<unsigned long long> blockedSignalsOf (const juce::String& name)
{
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() != name)
            continue;

        for (const auto& line : juce::StringArray::fromLines (entry.getFile().getChildFile ("status").loadFileAsString()))
            if (line.startsWith ("SigBlk:"))
                return (unsigned long long) line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64();
    }

    return std::nullopt;
}

bool blocksBrokenPipes (unsigned long long mask)
{
    return (mask & (1ull << (SIGPIPE - 1))) != 0;
}

void (*brokenPipeHandler())(int)
{
    struct sigaction current {};
    ::sigaction (SIGPIPE, nullptr, &current);
    return current.sa_handler;
}
} // namespace

TEST (BrokenPipes, TheCallingThreadAloneBlocksTheSignal)
{
    const auto handlerBefore = brokenPipeHandler();
    bool blockedThere = false, blockedHereAfter = true;

    std::thread other ([&]
                       {
                           ignoreBrokenPipesOnThisThread();
                           sigset_t mask;
                           pthread_sigmask (SIG_BLOCK, nullptr, &mask);
                           blockedThere = sigismember (&mask, SIGPIPE) == 1;
                       });
    other.join();

    sigset_t mask;
    pthread_sigmask (SIG_BLOCK, nullptr, &mask);
    blockedHereAfter = sigismember (&mask, SIGPIPE) == 1;

    EXPECT_TRUE (blockedThere);
    EXPECT_FALSE (blockedHereAfter);
    EXPECT_EQ (brokenPipeHandler(), handlerBefore);
}

// Each thread that posts to the message queue or talks to the web service,
// while it runs.
TEST (BrokenPipes, TheSystemsThreadsBlockTheSignal)
{
    const auto handlerBefore = brokenPipeHandler();

    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    HeldReply held (server, "/t/held/");

    RunningKettlerun kettle;
    API_Adaptor client;
    client.addRequest (juce::URL (server.getRoot() + "/t/held/"));
    ASSERT_TRUE (server.waitForRequests (1, 10000));

    for (const auto* name : { "API connection", "KF Allocator" })
    {
        SCOPED_TRACE (name);
        std::optional<unsigned long long> mask;
        ASSERT_TRUE (waitFor ([&] { return (mask = blockedSignalsOf (name)).has_value(); }, 10000));
        EXPECT_TRUE (blocksBrokenPipes (*mask)) << std::hex << *mask;
    }

    EXPECT_EQ (brokenPipeHandler(), handlerBefore);
    held.release();
}
