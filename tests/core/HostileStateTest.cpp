/*
 * Feeds malformed or far too deeply nested state to a processor by three routes, the host's
 * restore call, an effect slot's hex property and a settings file on disk, and checks that none of
 * it is applied. Each blob gets a fresh processor holding known values, the load is left to
 * finish, and those values are then read back. The last test pins the depth at which a well-formed
 * tree stops being accepted.
 */
#include "core/StateProcessor.h"
#include "effects/host/EffectsHost.h"
#include "effects/host/PluginEffect.h"
#include "plugin/Defaults.h"
#include "support/HostileTrees.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

using Owned = MessageThreadOwned<StateProcessor>;

// Far beyond the 256 levels the last test allows. The first blob's name spells this number out, so
// change both together.
constexpr int hostileDepth = 100000;

juce::ValueTree stateWithAlpha (float value)
{
    Owned src;
    src->alpha->setPlainValue (value);
    juce::ValueTree tree;
    runOnMessageThread ([&] { tree = src->createStateTree (true); });
    return tree;
}

struct Hostile
{
    // Not owned, so it has to point to text that outlives the list, such as a literal.
    const char* name;
    juce::MemoryBlock blob;
};

std::vector<Hostile> hostileBlobs()
{
    using namespace hostile_trees;

    // The cut stream starts from a real state with alpha at 3. If its readable half were applied,
    // alpha would show 3 instead of the 1 the tests set.
    std::vector<Hostile> blobs { { "100,000-level stream", deepStream (hostileDepth) },
                                 { "2^31 - 1 declared children", hugeChildCountStream() },
                                 { "stream cut in half", truncatedStream (stateWithAlpha (3.0f)) },
                                 { "property claiming 1 GB", hugePropertyStream() } };

    for (const auto& [name, text] : hostileXml (hostileDepth))
        blobs.push_back ({ name, xmlBlockOf (text) });

    return blobs;
}

bool settle (InternalPlugin& p)
{
    // The first drain runs messages already queued, which may start work; the second delivers what
    // that work posted. The result is false if the processor was still busy when the wait gave up.
    drainMessageQueue();
    const bool idle = waitFor ([&p] { return ! p.isBusy(); });
    drainMessageQueue();
    return idle;
}

void expectUntouched (StateProcessor& p)
{
    // A refused state still sets stateRestored. The alpha check relies on the caller having set 1
    // before the load.
    EXPECT_TRUE (p.stateRestored);
    EXPECT_EQ (p.alpha->getPlainValue(), 1.0f);
    EXPECT_EQ (p.extraLoads.load(), 0);
}
} // namespace

TEST (HostileState, RefusedThroughTheHostsRestore)
{
    for (const auto& h : hostileBlobs())
    {
        SCOPED_TRACE (h.name);
        Owned dst;
        dst->alpha->setPlainValue (1.0f);

        dst->setStateInformation (h.blob.getData(), (int) h.blob.getSize());
        ASSERT_TRUE (settle (*dst));
        expectUntouched (*dst);
    }
}

TEST (HostileState, RefusedThroughAnEffectSlotsHexState)
{
    for (const auto& h : hostileBlobs())
    {
        SCOPED_TRACE (h.name);
        auto host = std::make_unique<EffectsHost>();
        PluginEffect::Ptr slot;
        StateProcessor* effect = nullptr;

        runOnMessageThread ([&]
                            {
                                slot = new PluginEffect (host.get());
                                effect = new StateProcessor ("Hostile Effect");
                                effect->alpha->setPlainValue (1.0f);
                                slot->installInternalPlugin (effect, "Hostile Effect");
                            });

        juce::ValueTree effectTree ("effect");
        // Group size 0 gives hex digits without spaces between the bytes.
        effectTree.setProperty ("state", juce::String::toHexString (h.blob.getData(), (int) h.blob.getSize(), 0), nullptr);
        runOnMessageThread ([&] { slot->loadState (effectTree); });
        ASSERT_TRUE (settle (*effect));
        expectUntouched (*effect);

        // The slot was built with a plain pointer to the host, so it is let go first. After this,
        // effect must not be used either.
        runOnMessageThread ([&]
                            {
                                slot = nullptr;
                                host.reset();
                            });
    }
}

TEST (HostileState, RefusedSettingsFileReadsAsMissing)
{
    // The same name is given to the processor below, which is how its initial load comes upon this
    // file.
    const auto file = midiMapsDir.getChildFile ("Kettlerun");

    for (const auto& h : hostileBlobs())
    {
        SCOPED_TRACE (h.name);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithData (h.blob.getData(), h.blob.getSize()));

        Owned root ("Kettlerun");
        root->isRoot = true;
        // Switched on beforehand, so that a load which reset it would show.
        root->armToRec = true;
        runOnMessageThread ([&] { root->beginInitialLoad(); });
        // The load-save thread replaces "settings" under pluginLock, so it is read under it.
        ASSERT_TRUE (waitFor ([&]
                              {
                                  const juce::ScopedLock lock (root->pluginLock);
                                  // Waiting for the property as well keeps an idle reading alone
                                  // from ending the wait.
                                  return root->settings.hasProperty ("pluginName") && ! root->isBusy();
                              }));

        EXPECT_EQ (root->favourites, juce::StringArray ("", "", "", "", "", "", "", "", "", ""));
        EXPECT_TRUE (root->armToRec) << "a missing file keeps the current switch";
        EXPECT_EQ (root->liveParam.getPlainValue(), 0.0f);
    }
}

TEST (HostileState, ATreeAtTheNestingLimitStillLoads)
{
    auto tree = stateWithAlpha (3.0f);

    // The state itself is level 1; the chain below it reaches level 256.
    auto parent = tree;

    // 255 children below the root make 256 levels. Trees are shared handles, so appending through
    // parent grows tree itself, and parent ends at the deepest node, ready for level 257.
    for (int level = 2; level <= 256; ++level)
    {
        juce::ValueTree child ("Deep");
        parent.appendChild (child, nullptr);
        parent = child;
    }

    juce::MemoryOutputStream out;
    tree.writeToStream (out);

    Owned dst;
    dst->alpha->setPlainValue (1.0f);
    dst->setStateInformation (out.getData(), (int) out.getDataSize());
    ASSERT_TRUE (dst->waitForRun (0));
    EXPECT_EQ (dst->alpha->getPlainValue(), 3.0f);

    // One level more is refused.
    parent.appendChild (juce::ValueTree ("Deep"), nullptr);
    // A new stream is needed because the first one still holds the 256-level version.
    juce::MemoryOutputStream deeper;
    tree.writeToStream (deeper);

    Owned refused;
    refused->alpha->setPlainValue (1.0f);
    refused->setStateInformation (deeper.getData(), (int) deeper.getDataSize());
    ASSERT_TRUE (settle (*refused));
    expectUntouched (*refused);
}
