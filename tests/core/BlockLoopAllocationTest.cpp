// The audio-thread paths allocate nothing once the first block has run.
#include "core/TestProcessor.h"
#include "effects/host/EffectsHost.h"
#include "effects/host/TestEffect.h"
#include "plugin/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/ResizableBuffer.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace
{
using namespace testing_support;

constexpr int steadyBlocks = 1000;

// Spreads 16 events evenly over n samples: for 512 they fall at 0, 32 and so on up to 480. Even
// ones are notes, odd ones are controller 7 on channel 1.
juce::MidiBuffer busyMidi (int n)
{
    juce::MidiBuffer midi;

    for (int i = 0; i < 16; ++i)
        midi.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100)
                                  : juce::MidiMessage::controllerEvent (1, 7, i),
                       (i * n) / 16);

    return midi;
}

// Runs one warm-up block, then steady blocks of varying sizes up to 512, each
// with a 16-event MIDI buffer; returns the allocations of the steady blocks.
size_t allocationsOfSteadyBlocks (const std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>& process)
{
    auto buffer = resizableBuffer (2, 512);
    const auto midiIn = busyMidi (512);
    juce::MidiBuffer midi;
    // Reserved up front so that refilling this buffer in the counted blocks does not allocate.
    midi.ensureSize (4096);

    auto runBlock = [&] (int n)
    {
        // The last argument avoids reallocating: a smaller block reuses the memory taken for 512
        // samples, so the harness adds nothing to the count.
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        midi.clear();
        // Copies the events that lie before sample n. A block of 512 gets all 16, one of 64 just
        // the two at 0 and 32.
        midi.addEvents (midiIn, 0, n, 0);
        process (buffer, midi);
    };

    runBlock (512); // the root's first block may post the default preset load
    drainMessageQueue();

    // Counting starts after the warm-up block and the messages it posted, so their allocations are
    // left out.
    ScopedAllocationCounter counter;

    // Every third block has 512 samples and the others 64 to 263, so large and small blocks keep
    // alternating: 512, 65, 66, 512, 68.
    for (int i = 0; i < steadyBlocks; ++i)
        runBlock (i % 3 == 0 ? 512 : 64 + i % 200);

    return counter.allocations();
}

TEST (BlockLoopAllocation, RootLoopAllocatesNothingInSteadyBlocks)
{
    StaticPlayHead head;
    MessageThreadOwned<> proc;

    // Set-up allocates freely on the message thread, and all of it is done before any block is
    // counted.
    runOnMessageThread ([&]
                        {
                            for (int i = 0; i < 40; ++i)
                                proc->addTestParameter ("P" + juce::String (i));

                            proc->registerParameters();
                            proc->isRoot = true;
                            proc->setPlayHead (&head);
                            proc->prepareToPlay (48000.0, 512);
                        });

    EXPECT_EQ (allocationsOfSteadyBlocks ([&] (auto& b, auto& m) { proc->processBlock (b, m); }), 0u);
}

// System exclusive messages of any length pass through the root's block, to
// its hook and out, without a copy that could outgrow the reserved buffers.
TEST (BlockLoopAllocation, SystemExclusiveMessagesPassThroughWithoutACopy)
{
    StaticPlayHead head;
    MessageThreadOwned<> proc;
    std::atomic<int> longSeenByHook { 0 };

    runOnMessageThread ([&]
                        {
                            proc->isRoot = true;
                            proc->stateRestored = true; // no default preset: this block is all there is
                            proc->setPlayHead (&head);
                            // Runs inside the counted block, so it just increments a counter.
                            // Notes and controllers have three bytes, which leaves the two system
                            // exclusive messages to be counted.
                            proc->hook = [&] (juce::AudioBuffer<float>&, juce::MidiBuffer& m)
                            {
                                for (const auto metadata : m)
                                    if (metadata.numBytes > 3)
                                        ++longSeenByHook;
                            };
                            proc->prepareToPlay (48000.0, 512);
                        });

    // Bodies without their framing: createSysExMessage adds a start and an end byte, giving
    // messages of 66 and 12002 bytes.
    std::vector<juce::uint8> shortBody (64, 0x11), longBody (12000, 0x22);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::createSysExMessage (shortBody.data(), (int) shortBody.size()), 10);
    midi.addEvent (juce::MidiMessage::createSysExMessage (longBody.data(), (int) longBody.size()), 20);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 30);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();

    {
        // There is no warm-up here: the first block after prepareToPlay must already allocate
        // nothing. The MIDI and audio buffers are filled before the counter starts.
        ScopedAllocationCounter counter;
        proc->processBlock (buffer, midi);
        EXPECT_EQ (counter.allocations(), 0u);
    }

    EXPECT_EQ (longSeenByHook.load(), 2);

    std::vector<int> sizes;

    for (const auto metadata : midi)
        sizes.push_back (metadata.numBytes);

    // The block works on midi in place, so the same four messages must remain, in order and at
    // full length.
    EXPECT_EQ (sizes, (std::vector<int> { 3, 66, 12002, 3 }));
}

// Runs four slots, each with a test effect, through MIDI learn and processing, with mappings that
// match during the counted blocks.
TEST (BlockLoopAllocation, ChainAllocatesNothingInSteadyBlocks)
{
    std::unique_ptr<EffectsHost> host;

    runOnMessageThread ([&]
                        {
                            host = std::make_unique<EffectsHost>();
                            host->sharedData->sampleRate = 48000.0;
                            host->sharedData->blockSize = 512;

                            for (int i = 0; i < 4; ++i)
                                host->getSlot (i)->effect->installInternalPlugin (new TestEffect(), "custom-Test Effect-1-4d");

                            // Matching runs on the nodes' and the slots' parameters too.
                            const auto volume = juce::MidiMessage::controllerEvent (1, 7, 0);
                            // Controller 7 on channel 1 is what busyMidi sends, so these three
                            // mappings are hit in the blocks and matching is measured as well.
                            host->getSlot (1)->parameters[2]->addMapping (MidiMapEntry (volume, {}));
                            host->getEffect (2)->getParameterById (0)->addMapping (MidiMapEntry (volume, {}));
                            host->getEffect (3)->mixParam.addMapping (MidiMapEntry (volume, {}));

                            host->prepareToPlay (48000.0, 512);
                        });

    // Lives outside the block function, so the same buffer serves every block.
    juce::MidiBuffer learnOut;

    EXPECT_EQ (allocationsOfSteadyBlocks ([&] (auto& b, auto& m)
                                          {
                                              host->processMidiLearn (m, learnOut);
                                              host->processBlock (b, m);
                                          }),
               0u);
    // Destroys the host on the message thread, where it was made. Left to the end of the scope, it
    // would be destroyed on the test's thread.
    runOnMessageThread ([&] { host.reset(); });
}
} // namespace
