// The fuzz driver. As in the test binary, the main thread is the message thread
// and runs the message loop, while libFuzzer feeds the target on a thread of its
// own. The target is named by KETTLERUN_FUZZ_TARGET; the service and web site
// addresses point at a loopback port nobody listens on.
#include "fuzz/FuzzTarget.h"
#include "web/ServiceAddress.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <signal.h>

extern "C" int LLVMFuzzerRunDriver (int* argc, char*** argv, int (*callback) (const std::uint8_t* data, std::size_t size));

namespace
{
const fuzz_targets::Target* fuzzTarget = nullptr;

// libFuzzer's time-out comes from setitimer (ITIMER_REAL): its SIGALRM goes to the
// process, so the kernel picks any thread that does not block it, most often the
// message thread, and libFuzzer's handler ignores it off the thread that runs the
// inputs, so a slow input would run on unreported. Its handler is wrapped: on the
// fuzzing thread it runs, on any other the signal is passed on to that thread.
struct sigaction fuzzerAlarm {};
pthread_t fuzzingThread {};
std::atomic<bool> forwardAlarms { false };
thread_local bool onFuzzingThread = false;

void forwardAlarm (int signal, siginfo_t* info, void* context)
{
    if (onFuzzingThread)
    {
        if ((fuzzerAlarm.sa_flags & SA_SIGINFO) != 0)
            fuzzerAlarm.sa_sigaction (signal, info, context);
        else
            fuzzerAlarm.sa_handler (signal);
    }
    else if (forwardAlarms.load())
    {
        pthread_kill (fuzzingThread, SIGALRM);
    }
}

// Called on the fuzzing thread once libFuzzer has set its handler (before it runs
// the first input); without a time-out there is none, and nothing to do.
void forwardAlarmsHere()
{
    struct sigaction current {};

    if (sigaction (SIGALRM, nullptr, &current) != 0)
        return;

    const bool handled = (current.sa_flags & SA_SIGINFO) != 0
                             ? current.sa_sigaction != nullptr
                             : current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;

    if (! handled)
        return;

    fuzzerAlarm = current;
    fuzzingThread = pthread_self();
    onFuzzingThread = true;
    forwardAlarms = true;

    struct sigaction forwarding = current; // libFuzzer's mask and flags (SA_ONSTACK and the like)
    forwarding.sa_flags |= SA_SIGINFO;
    forwarding.sa_sigaction = forwardAlarm;
    sigaction (SIGALRM, &forwarding, nullptr);
}

int fuzzOne (const std::uint8_t* data, std::size_t size)
{
    static std::once_flag forwarding;
    std::call_once (forwarding, forwardAlarmsHere);
    return fuzzTarget->run (data, size);
}
} // namespace

int main (int argc, char** argv)
{
    const auto* name = std::getenv ("KETTLERUN_FUZZ_TARGET");
    fuzzTarget = fuzz_targets::find (name != nullptr ? name : "");

    if (fuzzTarget == nullptr)
    {
        std::fprintf (stderr, "KETTLERUN_FUZZ_TARGET names no target; the targets (group name):\n");

        for (const auto& target : fuzz_targets::all())
            std::fprintf (stderr, "%s %s\n", target.group, target.name);

        return 2;
    }

    // Port 9 (discard) has no listener here: nothing leaves the machine.
    setServiceRoot ("http://127.0.0.1:9");
    setSiteRoot ("http://127.0.0.1:9");

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto* messageManager = juce::MessageManager::getInstance();

    int result = 1;
    std::thread driver ([&]
                        {
                            result = LLVMFuzzerRunDriver (&argc, &argv, fuzzOne);
                            forwardAlarms = false; // this thread ends: pass no signal to it
                            messageManager->stopDispatchLoop();
                        });

    messageManager->runDispatchLoop();
    driver.join();
    return result;
}
