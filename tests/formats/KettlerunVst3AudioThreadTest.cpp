// A host starts new audio threads when it likes (a device change, its engine
// restarted) and automates the plug-in from them. Thread-local storage of a
// module the host loaded is made with malloc on each thread's first use, so the
// first automated block on a new thread is where such storage would show.
#include "formats/HostedKettlerun.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace testing_support;

TEST (KettlerunVst3AudioThread, TheFirstAutomatedBlockOnANewHostThreadAllocatesNothing)
{
    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;
    ASSERT_TRUE (k.waitForLatency (latency));

    juce::AudioBuffer<float> audio (2, k.blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    auto* crossfade = k.instance->getParameters()[3];

    auto automatedBlock = [&] (float value)
    {
        crossfade->setValue (value);
        audio.clear();
        midi.clear();
        k.run (audio, midi);
    };

    // The host's own lists and the plug-in's first blocks, on this thread.
    for (int b = 0; b < 40; ++b)
        automatedBlock (b % 2 == 0 ? 0.3f : 0.6f);

    for (int thread = 0; thread < 3; ++thread)
    {
        SCOPED_TRACE (thread);
        std::size_t allocations = 0;
        std::string first;

        std::thread fresh ([&]
                           {
                               ScopedAllocationCounter counter;
                               automatedBlock (0.7f + 0.1f * (float) thread);
                               allocations = counter.allocations();

                               if (allocations > 0)
                                   first = counter.firstAllocationStack();
                           });
        fresh.join();

        EXPECT_EQ (allocations, 0u) << "the first:\n" << first;
    }
}
} // namespace
