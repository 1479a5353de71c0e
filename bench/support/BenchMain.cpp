// Benchmarks run on the main thread, which is also JUCE's message thread.
#include "web/ServiceAddress.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Nothing leaves the machine: the web service is a local port nobody listens on.
    {
        juce::StreamingSocket socket;
        socket.createListener (0, "127.0.0.1");
        setServiceRoot ("http://127.0.0.1:" + juce::String (socket.getBoundPort()));
    }

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
