// The fuzz driver. As in the test binary, the main thread is the message thread
// and runs the message loop, while libFuzzer feeds the target on a thread of its
// own. The target is named by KETTLERUN_FUZZ_TARGET; the service and web site
// addresses point at a loopback port nobody listens on.
#include "fuzz/FuzzTarget.h"
#include "web/ServiceAddress.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

extern "C" int LLVMFuzzerRunDriver (int* argc, char*** argv, int (*callback) (const std::uint8_t* data, std::size_t size));

namespace
{
const fuzz_targets::Target* fuzzTarget = nullptr;

int fuzzOne (const std::uint8_t* data, std::size_t size)
{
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
                            messageManager->stopDispatchLoop();
                        });

    messageManager->runDispatchLoop();
    driver.join();
    return result;
}
