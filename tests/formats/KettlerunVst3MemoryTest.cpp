// A host that loads projects into one instance of the built VST3 again and
// again while it plays, as a user does who switches presets for hours: once the
// first loads have warmed what they warm, the heap in use stops growing, and so
// does what the heap holds from the system (in use or kept free for reuse),
// which is what the process's resident size follows.
#include "effects/EffectHarness.h"
#include "engine/KettlerunProjectRig.h"
#include "formats/HostedKettlerun.h"

#include <gtest/gtest.h>

#include <iostream>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count: it replaces the C library's allocator.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
 #include <malloc.h>
#endif

namespace
{
using namespace testing_support;

constexpr int warmUpCycles = 10;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int cycles = 3; // there a check for leaks and races: the heap's figure is the plain build's
#else
constexpr int cycles = 100;
#endif
constexpr std::size_t allowedGrowth = 1024 * 1024;
// What the heap may take from the system over the measured cycles. The loads
// free and take again some 200 MB of delay lines, rings, histories and clips
// each; were those kept in the heap's arenas, each load that finds no free
// block of its size takes more: some 15 to 70 MB over the 90 cycles. What is
// left grows only by the working set of the threads that apply a state: each
// processor's load-save thread starts anew per load and takes whichever arena
// is free, and an arena keeps what it grew to (2.6 to 5.4 MB measured).
constexpr std::size_t allowedHeldGrowth = 12 * 1024 * 1024;
constexpr int automatedParameters = 16;

// Bytes the process holds from the heap: the allocator's chunks in use (and
// the large ones it maps for themselves), not what it keeps free for reuse.
std::size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// What the allocator holds free for reuse, and what it holds from the system
// in all (its arenas and the blocks it maps for themselves): printed beside the
// heap in use, to tell growth of the heap from memory the allocator keeps.
std::size_t heapHeldFree()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 0;
#else
    return mallinfo2().fordblks;
#endif
}

std::size_t heapHeld()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 0;
#else
    const auto info = mallinfo2();
    return info.arena + info.hblkhd;
#endif
}

std::size_t residentBytes()
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
    return fields.size() > 1 ? (std::size_t) fields[1].getLargeIntValue() * (std::size_t) getpagesize() : 0;
}

// The effects in the pads' players' chains of a project tree.
int playerEffectsIn (const juce::ValueTree& project)
{
    int count = 0;

    const std::function<void (const juce::ValueTree&)> walk = [&] (const juce::ValueTree& tree)
    {
        if (tree.hasType ("effectsChain"))
            for (const auto& slot : tree)
                count += slot["pluginName"].toString().isNotEmpty() ? 1 : 0;

        for (const auto& child : tree)
            walk (child);
    };

    for (const auto& child : project)
        if (child.getType().toString().startsWith ("Sampler"))
            walk (child);

    return count;
}

struct Projects
{
    juce::ValueTree everyEffect, emptyChains;
};

// Every factory type spread over the players' chains, each with its
// parameters somewhere in their range; and the same project before them.
Projects makeProjects()
{
    Projects made;
    StateRig rig;
    auto& proc = *rig.kettle.proc;
    made.emptyChains = rig.save();

    const auto codes = factoryTypeCodes();
    const int numPlayers = proc.players.size();

    for (size_t k = 0; k < codes.size(); ++k)
    {
        auto& host = *proc.players[(int) k % numPlayers]->getEffectsHost();
        const int slot = (int) k / numPlayers;
        const auto type = knownDescriptionFor (codes[k]);
        runOnMessageThread ([&] { host.getSlot (slot)->selectPlugin (type, true); });
    }

    // Every effect in (the vocoder's made-up entry keeps the slot from
    // matching what the rig's settle compares, so the saves are counted).
    const auto allIn = [&]
    {
        return waitFor ([&]
                        {
                            drainMessageQueue();
                            return ! proc.isLoadingState() && playerEffectsIn (rig.save()) == (int) codes.size();
                        },
                        20000);
    };

    if (! allIn())
        return {};

    juce::Random random (13);

    runOnMessageThread ([&]
                        {
                            for (auto* player : proc.players)
                                for (int i = 0; i < player->getEffectsHost()->getNumSlots(); ++i)
                                    if (auto* effect = player->getEffectsHost()->getEffect (i)->getInternalPlugin())
                                        for (int p = 0; p < effect->getParameterCount(); ++p)
                                            effect->getParameterById (p)->setNormalisedValue (random.nextFloat(), false, 0.0);
                        });

    if (! allIn())
        return {};

    made.everyEffect = rig.save();
    return made;
}

class PlayingHost
{
public:
    explicit PlayingHost (HostedKettlerun& hosted) : k (hosted), block (2, hosted.blockSize) { midi.ensureSize (4096); }

    // Hands the state over on the message thread and plays on, as a host does,
    // until what the instance saves holds the expected number of player effects.
    bool load (const juce::MemoryBlock& state, int expectedEffects)
    {
        k.setState (state);

        return waitFor ([&]
                        {
                            playBlocks (8);
                            drainMessageQueue();
                            // Saved and read on the message thread, as a host does: this
                            // thread is the host's audio thread, which handles no states,
                            // and its heap is the plug-in's audio side's alone.
                            runOnMessageThread ([&] { lastCount = playerEffectsIn (HostedKettlerun::pluginTreeOf (k.getState())); });
                            return lastCount == expectedEffects;
                        },
                        30000);
    }

    int lastCount = -1; // player effects in the last save

    void playBlocks (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (c, i, whiteNoise (c, k.played + i));

            // Host automation on every block, as a playing project's lanes
            // send it (on the first parameters: there are some two thousand).
            const auto& params = k.instance->getParameters();
            const auto blockNumber = (float) (k.played / block.getNumSamples());

            for (int i = 0; i < juce::jmin (automatedParameters, params.size()); ++i)
                params[i]->setValue (0.5f + 0.4f * std::sin (0.01f * blockNumber + (float) i));

            midi.clear();
            k.run (block, midi);
            k.played += block.getNumSamples();
        }
    }

private:
    HostedKettlerun& k;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
};
} // namespace

TEST (KettlerunVst3Memory, LoadingEveryEffectAndNoneAgainAndAgainKeepsTheHeapLevel)
{
    const auto projects = makeProjects();
    ASSERT_TRUE (projects.everyEffect.isValid());
    const int numEffects = playerEffectsIn (projects.everyEffect);

    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;

    const auto start = k.getState();
    const auto everyEffect = HostedKettlerun::withPluginTree (start, projects.everyEffect);
    const auto emptyChains = HostedKettlerun::withPluginTree (start, projects.emptyChains);
    PlayingHost host (k);
    std::size_t afterWarmUp = 0, last = 0, heldAfterWarmUp = 0, lastHeld = 0;

    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        ASSERT_TRUE (host.load (everyEffect, numEffects)) << "cycle " << cycle << ", saved " << host.lastCount;
        ASSERT_TRUE (host.load (emptyChains, 0)) << "cycle " << cycle;

        // A few more blocks, so what the empty chains retired has been let go.
        host.playBlocks (16);
        drainMessageQueue();
        last = heapInUse();
        lastHeld = heapHeld();

        if (cycle == warmUpCycles)
        {
            afterWarmUp = last;
            heldAfterWarmUp = lastHeld;
        }

        if (cycle % 10 == 0)
            std::cout << "[ MEASURE  ] after cycle " << cycle << ": heap in use " << last << " bytes, held free "
                      << heapHeldFree() << ", held in all " << lastHeld << ", resident " << residentBytes() << std::endl;
    }

    if (cycles <= warmUpCycles)
        return;

    const auto growth = (double) last - (double) afterWarmUp;
    std::cout << "[ MEASURE  ] growth from cycle " << warmUpCycles << " to " << cycles << ": " << growth / 1024.0
              << " KiB, " << growth / (cycles - warmUpCycles) / 1024.0 << " KiB a cycle" << std::endl;
    EXPECT_LT (growth, (double) allowedGrowth);

    const auto heldGrowth = (double) lastHeld - (double) heldAfterWarmUp;
    std::cout << "[ MEASURE  ] held from the system, growth from cycle " << warmUpCycles << " to " << cycles << ": "
              << heldGrowth / 1024.0 << " KiB" << std::endl;
    EXPECT_LT (heldGrowth, (double) allowedHeldGrowth);
}
