/*
 * Takes effect hosts and their slots through loading, saving, clearing, MIDI learn and audio, then
 * follows a referencer that can outlive the host it points at. An effect reaches a slot either
 * directly, through loadTestEffect and then updateEffect, or by a name from a menu or a saved
 * tree; the second way finishes in later messages, so those tests drain the queue or poll with
 * waitFor. Loads and clears are sent to the message thread, while some tests start a second thread
 * in the role of the audio thread to meet them halfway. That thread is joined before the host it
 * uses is destroyed.
 */
#include "core/MessageThreadJob.h"
#include "effects/host/EffectsHost.h"
#include "effects/host/EffectsReferencer.h"
#include "effects/host/TestEffect.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace testing_support;

// Has the layout that a later test builds by hand from its parts: format, name, a hash in hex and
// the unique id in hex.
constexpr const char* testIdentifier = "custom-Test Effect-1-4d";

// Puts a test effect into a slot as a chosen effect would arrive there.
TestEffect* loadTestEffect (PluginReferencer& slot)
{
    // Call this on the message thread. The returned pointer is good only until the slot is cleared
    // or given another effect. The slot's macros are not bound here: a test that looks at them has
    // to call updateEffect afterwards.
    auto* effect = new TestEffect();
    slot.effect->installInternalPlugin (effect, testIdentifier);
    slot.description = effect->getPluginDescription();
    return effect;
}

// Creates and destroys the real host on the message thread, although the wrapper itself lives on
// the test's thread.
struct Host
{
    Host() { runOnMessageThread ([this] { host = std::make_unique<EffectsHost>(); }); }
    ~Host() { runOnMessageThread ([this] { host.reset(); }); }

    EffectsHost* operator->() const { return host.get(); }

    // Already emptied by the destructor above, so the member's own destruction has nothing left to
    // delete on the wrong thread.
    std::unique_ptr<EffectsHost> host;
};

// A plain int will do: change callbacks arrive on the message thread, and the count is read after
// the queue has been drained.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

//==============================================================================
TEST (PluginReferencer, MacrosAreNamedAfterTheSlotAndResetOnClear)
{
    Host h;
    auto slot = h->getSlot (0);

    for (int i = 0; i < PluginReferencer::numMacros; ++i)
    {
        // The number before the dot is the slot's index plus one, so slot 0 gives "FX1.0", "FX1.1"
        // and so on.
        EXPECT_EQ (slot->getParameterById (i)->getParameterID(), "FX1." + juce::String (i));
        EXPECT_EQ (slot->getParameterById (i)->getName (10), "Param 1." + juce::String (i));
    }

    runOnMessageThread ([&]
                        {
                            loadTestEffect (*slot);
                            slot->updateEffect();
                        });

    // Once bound, a macro reports the name of the effect parameter behind it instead of its own.
    EXPECT_EQ (slot->getParameterById (0)->getName (10), "Threshold");
    EXPECT_EQ (slot->getParameterById (0)->getUnits(), "");

    runOnMessageThread ([&] { slot->clearProcessor(); });

    for (int i = 0; i < PluginReferencer::numMacros; ++i)
    {
        auto* macro = slot->getParameterById (i);
        // A cleared macro does not go back to its first name: "Param 1.0" has become "p.0". Both
        // its full and its current range return to 0 to 1, so nothing of the old parameter's range
        // stays behind.
        EXPECT_EQ (macro->getName (10), "p." + juce::String (i));
        EXPECT_EQ (macro->getRangeStart(), 0.0f);
        EXPECT_EQ (macro->getRangeEnd(), 1.0f);
        EXPECT_EQ (macro->getCurrentRangeStart(), 0.0f);
        EXPECT_EQ (macro->getCurrentRangeEnd(), 1.0f);
        EXPECT_EQ (macro->getUnits(), "");
    }
}

TEST (PluginReferencer, MenuResultsResolveAgainstTheEffectList)
{
    Host h;
    auto slot = h->getSlot (0);
    const auto list = h->sharedData->getEffectPluginList();
    // With an empty list the first menu id would itself be out of range and list[0] below would
    // not exist.
    ASSERT_GT (list.size(), 0);

    // A result becomes a list index by subtracting firstMenuItemId. This one gives -1 and the next
    // gives list.size(), the nearest values outside on either side, and both must leave the slot
    // alone.
    runOnMessageThread ([&] { slot->selectPluginFromMenu (PluginReferencer::firstMenuItemId - 1); });
    EXPECT_TRUE (slot->description.name.isEmpty());

    runOnMessageThread ([&] { slot->selectPluginFromMenu (PluginReferencer::firstMenuItemId + list.size()); });
    EXPECT_TRUE (slot->description.name.isEmpty());

    runOnMessageThread ([&] { slot->selectPluginFromMenu (PluginReferencer::firstMenuItemId); });
    EXPECT_EQ (slot->description.name, list[0].name);
    EXPECT_EQ (slot->description.uniqueId, list[0].uniqueId);
    // Lets whatever the choice has posted run while the slot and its host still exist.
    drainMessageQueue();
}

TEST (PluginReferencer, ClearingALoadedSlotIsPendingUntilTheMessageLoopRuns)
{
    Host h;
    auto slot = h->getSlot (0);
    // A weak reference turns null when the effect is deleted, so it shows the deletion without
    // keeping the effect alive.
    juce::WeakReference<InternalPlugin> effect;

    runOnMessageThread ([&]
                        {
                            effect = loadTestEffect (*slot);
                            // Only marks the slot and switches the effect off. The checks below
                            // share this message-thread call, so the queue cannot run in between
                            // and the effect must still be there.
                            slot->clearPlugin();
                            EXPECT_TRUE (slot->pendingClear.load());
                            EXPECT_NE (effect.get(), nullptr);
                            EXPECT_EQ (slot->effect->enabledParam.getPlainValue(), 0.0f);
                        });

    // The posted clearing runs here and deletes the effect, then the pending mark is taken back.
    drainMessageQueue();
    EXPECT_EQ (effect.get(), nullptr);
    EXPECT_FALSE (slot->effect->hostsProcessor());
    EXPECT_FALSE (slot->pendingClear.load());

    // Clearing an empty slot does nothing.
    runOnMessageThread ([&] { slot->clearPlugin(); });
    EXPECT_FALSE (slot->pendingClear.load());
}

// An effect whose state load waits for a job on the message thread while it
// holds its plug-in lock, as the loads of the ring modulator and Driftlatch do.
struct JobLoadingEffect : TestEffect
{
    void loadExtraState (juce::ValueTree) override
    {
        // Set before the job is started: run does not return until the message thread has served
        // it, so a flag set afterwards could not tell that the load is waiting.
        loadWaiting = true;
        MessageThreadJob::run ([] {});
    }

    // Atomic because the load sets it on its own thread while the message thread polls it.
    std::atomic<bool> loadWaiting { false };
};

// The message thread clears the slot while the effect's load waits for it.
TEST (PluginReferencer, ClearingASlotWhileItsEffectLoadsWaitsForNoJobOfItsOwn)
{
    Host h;
    auto slot = h->getSlot (0);
    JobLoadingEffect* effect = nullptr;

    ASSERT_TRUE (runOnMessageThread ([&]
                                     {
                                         effect = new JobLoadingEffect();
                                         slot->effect->installInternalPlugin (effect, testIdentifier);
                                         slot->description = effect->getPluginDescription();
                                         slot->updateEffect();

                                         juce::ValueTree state ("Test Effect");
                                         state.appendChild (juce::ValueTree ("Loaded"), nullptr);
                                         // Starts the load that will block in loadExtraState. It
                                         // runs off the message thread, which is what lets the
                                         // next step hold that thread and still see the flag
                                         // change.
                                         effect->loadPresetTree (state, false);
                                     }));

    bool cleared = false;
    // While this callback runs, the load's job cannot be served. Clearing the slot must therefore
    // not wait for the load to finish, or each thread would wait for the other. The inner limit of
    // 10 seconds is shorter than the outer 20, so a load that never starts shows up as cleared
    // being false, and a deadlock as returned being false.
    const bool returned = runOnMessageThread ([&]
                                              {
                                                  // Held here until the load waits for this thread.
                                                  if (! waitFor ([&] { return effect->loadWaiting.load(); }, 10000))
                                                      return;

                                                  // An empty description followed by updateEffect
                                                  // empties the slot within the call, unlike
                                                  // clearPlugin, which leaves the work to a later
                                                  // message.
                                                  slot->description = {};
                                                  slot->updateEffect();
                                                  cleared = ! slot->effect->hostsProcessor();
                                              },
                                              20000);
    ASSERT_TRUE (returned) << "the message thread waits for a load that waits for it";
    EXPECT_TRUE (cleared);
}

TEST (PluginReferencer, LoadingASlotTree)
{
    Host h;
    auto slot = h->getSlot (0);
    runOnMessageThread ([&] { loadTestEffect (*slot); });

    // Without "pluginName" the slot empties.
    runOnMessageThread ([&] { slot->loadState (juce::ValueTree ("effect0")); });
    drainMessageQueue();
    EXPECT_FALSE (slot->effect->hostsProcessor());

    // An unknown name leaves the empty slot as it is, switched off.
    juce::ValueTree unknown ("effect0");
    unknown.setProperty ("pluginName", "custom-Nothing Like It-0-0", nullptr);
    runOnMessageThread ([&]
                        {
                            // Switched on first, so the 0 checked below can only come from the
                            // load.
                            slot->effect->enabledParam.setPlainValue (1.0f);
                            slot->loadState (unknown);
                        });
    drainMessageQueue();
    EXPECT_FALSE (slot->effect->hostsProcessor());
    EXPECT_EQ (slot->effect->enabledParam.getPlainValue(), 0.0f);
    EXPECT_TRUE (slot->description.name.isEmpty());

    // A known name is chosen (the factory then decides whether it loads).
    const auto first = h->sharedData->getEffectPluginList()[0];
    juce::ValueTree known ("effect0");
    known.setProperty ("pluginName", first.createIdentifierString(), nullptr);
    runOnMessageThread ([&] { slot->loadState (known); });
    // The description is set within loadState itself, before the queue runs; the effect follows
    // later.
    EXPECT_EQ (slot->description.uniqueId, first.uniqueId);
    drainMessageQueue();
}

// A saved slot that names nothing this build can load is emptied, whatever it
// held before, and the slots after it still load what they name.
TEST (PluginReferencer, ASlotNamingNothingLoadableIsEmptiedAndTheNextSlotLoads)
{
    const auto known = MySharedData::getInstance()->getEffectPluginList();
    ASSERT_GT (known.size(), 0);
    const auto loadable = known[0];
    // Name and hash are genuine in the three broken codes built from them, so only the last part
    // can make the lookup fail.
    const auto hash = juce::String::toHexString (loadable.fileOrIdentifier.hashCode());

    // The huge code puts a 1 before eight hex digits, which adds 2 to the power of 32 to the real
    // id. For an id of 4d that is 10000004d: cut down to 32 bits it would equal 4d again and
    // wrongly match. The negative code gets its sign from the doubled dash.
    const std::pair<const char*, juce::String> names[] = {
        { "unknown code", "custom-Nothing Like It-0-7ff1" },
        { "negative code", "custom-" + loadable.name + "-" + hash + "--" + juce::String::toHexString (loadable.uniqueId) },
        { "huge code", "custom-" + loadable.name + "-" + hash + "-1" + juce::String::toHexString (loadable.uniqueId).paddedLeft ('0', 8) },
        { "junk code", "custom-" + loadable.name + "-" + hash + "-zz" },
        { "no code at all", "just some text" },
    };

    for (const auto& [what, name] : names)
    {
        SCOPED_TRACE (what);
        // A fresh host for each name, so no slot carries anything over from the round before.
        Host h;
        runOnMessageThread ([&]
                            {
                                // Both slots start occupied: an empty slot 0 would pass without
                                // having been emptied.
                                loadTestEffect (*h->getSlot (0));
                                loadTestEffect (*h->getSlot (1));
                            });

        // The saved shape is a parent holding "effectsChain", which holds one "effectN" child for
        // each slot.
        juce::ValueTree parent ("Sampler0"), chain ("effectsChain"), bad ("effect0"), good ("effect1");
        chain.setProperty ("numOfEffects", 2, nullptr);
        bad.setProperty ("pluginName", name, nullptr);
        good.setProperty ("pluginName", loadable.createIdentifierString(), nullptr);
        chain.addChild (bad, -1, nullptr);
        chain.addChild (good, -1, nullptr);
        parent.addChild (chain, -1, nullptr);

        runOnMessageThread ([&] { h->loadState (parent); });
        ASSERT_TRUE (waitFor ([&]
                              {
                                  drainMessageQueue();
                                  // Slot 1 already hosts a test effect, so hosting something
                                  // proves nothing; the unique id shows that the named effect has
                                  // replaced it.
                                  return ! h->getEffect (0)->hostsProcessor()
                                         && h->getEffect (1)->getPluginDescription().uniqueId == loadable.uniqueId;
                              }))
            << "slot 0 hosts " << h->getEffect (0)->getPluginDescription().name << ", slot 1 "
            << h->getEffect (1)->getPluginDescription().name;

        runOnMessageThread ([&]
                            {
                                EXPECT_TRUE (h->getSlot (0)->description.name.isEmpty());
                                EXPECT_EQ (h->getEffect (0)->enabledParam.getPlainValue(), 0.0f);
                            });
    }
}

// A refresh that finds the lock over the node's bindings held by the audio
// thread's MIDI learn is applied once the lock is free, instead of leaving
// the effect at its defaults; until then the chain counts as loading, so an
// offline render waits rather than play the effect at its defaults.
TEST (PluginReferencer, RefreshBlockedByTheAudioThreadIsRetried)
{
    Host h;
    auto slot = h->getSlot (0);
    TestEffect* effect = nullptr;
    runOnMessageThread ([&] { effect = loadTestEffect (*slot); });

    // Saves a mix of 30, puts the live value back to 100 and hands the saved tree to the node. A
    // refresh that is applied is then visible as a change from 100 to 30.
    juce::ValueTree saved ("effect0");
    slot->effect->mixParam.setPlainValue (30.0f);
    slot->effect->saveState (saved);
    slot->effect->mixParam.setPlainValue (100.0f);
    slot->effect->nodeTree = saved;

    juce::WaitableEvent locked, release;
    // Holds the binding lock until released. The limit of 10 seconds lets the thread end even if
    // the release never comes.
    std::thread audio ([&]
                       {
                           const juce::ScopedLock sl (slot->effect->bindingLock);
                           // Signalled only with the lock in hand, so the refresh below is certain
                           // to find it taken.
                           locked.signal();
                           release.wait (10000);
                       });

    // The retry timer is the message thread's: ask there.
    const auto refreshPending = [&]
    {
        bool pending = false;
        runOnMessageThread ([&] { pending = slot->isRefreshPending(); });
        return pending;
    };

    locked.wait();
    runOnMessageThread ([&] { slot->updateEffect(); });
    // updateEffect came back without waiting for the lock, and without applying the saved mix.
    EXPECT_EQ (effect->mixParam.getPlainValue(), 100.0f);
    EXPECT_TRUE (refreshPending());
    EXPECT_TRUE (h->isLoadingEffects());

    release.signal();
    audio.join();

    // Nothing calls updateEffect again: the slot's own retry has to find the lock free and finish
    // the job.
    EXPECT_TRUE (waitFor ([&] { return ! refreshPending(); }));
    EXPECT_TRUE (waitFor ([&] { return ! h->isLoadingEffects(); }));
    EXPECT_NEAR (effect->mixParam.getPlainValue(), 30.0f, 1e-3f);
    // Macro 0 and the effect's parameter 1 share one value object, so the retry has restored the
    // binding as well as the values.
    EXPECT_EQ (slot->getParameterById (0)->getValueObject(), effect->getParameterById (1)->getValueObject());
}

//==============================================================================
// A chain loaded into a player installs its effects on the message thread
// after the load has ended: from the choice until the effect is installed with
// its saved state the chain counts as loading, or an offline render's blocks
// would run on meanwhile with the slot empty or its effect at its defaults.
TEST (EffectsHost, ASlotCountsAsLoadingFromItsChoiceUntilItsEffectHasItsState)
{
    Host source, target;
    juce::ValueTree saved ("player");

    runOnMessageThread ([&]
                        {
                            // If the list has no such entry nothing is chosen, and the wait below
                            // fails.
                            for (const auto& type : source->sharedData->getEffectPluginList())
                                if (type.name == "Gain")
                                    source->getSlot (0)->selectPlugin (type, true);
                        });

    // The save has to come after the installation, or the tree would describe a slot without its
    // effect.
    ASSERT_TRUE (waitFor ([&]
                          {
                              drainMessageQueue();
                              return source->getEffect (0)->hostsProcessor() && ! source->isLoadingEffects();
                          }));

    runOnMessageThread ([&] { source->saveState (saved); });

    bool loadingOnceLoaded = false;
    runOnMessageThread ([&]
                        {
                            target->loadState (saved);
                            // The chain's load is done; the slot's effect comes with a later message.
                            loadingOnceLoaded = target->isLoadingEffects();
                        });

    EXPECT_TRUE (loadingOnceLoaded);
    // Each poll drains the queue, since the installation itself arrives as a message.
    EXPECT_TRUE (waitFor ([&]
                          {
                              drainMessageQueue();
                              return ! target->isLoadingEffects();
                          }));
    EXPECT_TRUE (target->getEffect (0)->hostsProcessor());
}

TEST (EffectsHost, HostsAreNumberedInTheOrderTheyAreMade)
{
    Host a, b;
    // The numbering goes on through the whole process, so the first number depends on which tests
    // ran before. Only the step from one host to the next is fixed.
    const auto first = a->name.toString().fromLastOccurrenceOf (" ", false, false).getIntValue();
    EXPECT_TRUE (a->name.toString().startsWith ("Effect Host "));
    EXPECT_EQ (b->name.toString(), "Effect Host " + juce::String (first + 1));
    EXPECT_EQ (a->getNumSlots(), 1);
    EXPECT_EQ (a->fxMix.getName (100), "Master FX Mix");
    EXPECT_EQ (a->fxEnable.getPlainValue(), 1.0f);
}

TEST (EffectsHost, SavesEverySlotEmptyOnesWithOnlyLinkages)
{
    Host h;
    runOnMessageThread ([&]
                        {
                            // Asking for slot 3 creates the slots up to it, which makes four.
                            // Slots 1 and 3 stay empty.
                            h->getSlot (3);
                            loadTestEffect (*h->getSlot (0));
                            loadTestEffect (*h->getSlot (2));
                        });

    juce::ValueTree parent ("Sampler0");
    // The parent already holds a chain. Saving must take its place and not add a second one, hence
    // the single child expected below.
    parent.addChild (juce::ValueTree ("effectsChain"), -1, nullptr);
    h->saveState (parent);

    ASSERT_EQ (parent.getNumChildren(), 1);
    const auto chain = parent.getChildWithName ("effectsChain");
    EXPECT_EQ ((int) chain["numOfEffects"], 4);
    ASSERT_EQ (chain.getNumChildren(), 4);

    for (int i = 0; i < 4; ++i)
    {
        const auto child = chain.getChild (i);
        EXPECT_EQ (child.getType().toString(), "effect" + juce::String (i));
        EXPECT_TRUE (child.getChildWithName ("linkages").isValid());

        const bool loaded = i == 0 || i == 2;
        // An empty slot writes its linkages and nothing else, so its child has one child and no
        // properties. A loaded one has four children and two properties.
        EXPECT_EQ (child.getNumChildren(), loaded ? 4 : 1) << "effect" << i;
        EXPECT_EQ (child.getNumProperties(), loaded ? 2 : 0) << "effect" << i;
    }
}

TEST (EffectsHost, LoadingAChainSetsTheSlotCount)
{
    // The state is a function, so each case builds its own tree right when it is loaded.
    struct Case { const char* name; std::function<juce::ValueTree()> state; int slotsAfter; };

    // Gives a count but no "effectN" children, so no slot has anything to load and whatever it
    // held must go.
    auto chainOf = [] (int count)
    {
        juce::ValueTree parent ("Sampler0"), chain ("effectsChain");
        chain.setProperty ("numOfEffects", count, nullptr);
        parent.addChild (chain, -1, nullptr);
        return parent;
    };

    // The count can raise the number of slots but not lower it: 0 and 2 leave the four that exist,
    // while 20 stops at the limit of 12.
    const std::vector<Case> cases {
        { "zero", [&] { return chainOf (0); }, 4 },
        { "no chain", [] { return juce::ValueTree ("Sampler0"); }, 4 },
        { "twenty", [&] { return chainOf (20); }, 12 },
        { "two", [&] { return chainOf (2); }, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host h;
        runOnMessageThread ([&]
                            {
                                // All four slots are filled first, so a slot that the load passes
                                // over would still show its effect.
                                for (int i = 0; i < 4; ++i)
                                    loadTestEffect (*h->getSlot (i));

                                h->loadState (c.state());
                            });
        drainMessageQueue();

        EXPECT_EQ (h->getNumSlots(), c.slotsAfter);

        // Every slot the chain did not fill is empty, as is every slot of this chain.
        for (int i = 0; i < h->getNumSlots(); ++i)
            EXPECT_FALSE (h->getEffect (i)->hostsProcessor()) << "slot " << i;
    }
}

// A slot count that is no number, or below one, loads one slot: the chain's
// other children are not loaded into the slots past it.
TEST (EffectsHost, ABadSlotCountLoadsOnlyTheFirstSlot)
{
    const auto known = MySharedData::getInstance()->getEffectPluginList();
    ASSERT_GT (known.size(), 0);

    // One number below one, one text that is no number, and one floating-point value that is not a
    // number.
    for (const juce::var& count : { juce::var (-5), juce::var ("NaN"), juce::var (std::nan ("")) })
    {
        SCOPED_TRACE (count.toString());
        Host h;
        runOnMessageThread ([&] { h->getSlot (3); });

        juce::ValueTree parent ("Sampler0"), chain ("effectsChain");
        chain.setProperty ("numOfEffects", count, nullptr);

        // Twelve children, each naming a loadable effect: a slot loaded by mistake would end up
        // hosting something and be caught.
        for (int i = 0; i < 12; ++i)
        {
            juce::ValueTree slot ("effect" + juce::String (i));
            slot.setProperty ("pluginName", known[0].createIdentifierString(), nullptr);
            chain.addChild (slot, -1, nullptr);
        }

        parent.addChild (chain, -1, nullptr);
        runOnMessageThread ([&] { h->loadState (parent); });
        ASSERT_TRUE (waitFor ([&]
                              {
                                  drainMessageQueue();
                                  return h->getEffect (0)->hostsProcessor();
                              }));
        // One more drain after slot 0 has arrived, so that a stray load still in the queue shows
        // itself before the checks.
        drainMessageQueue();

        // The bad count loads one slot but does not remove the other three.
        EXPECT_EQ (h->getNumSlots(), 4);

        for (int i = 1; i < h->getNumSlots(); ++i)
            EXPECT_FALSE (h->getEffect (i)->hostsProcessor()) << "slot " << i;
    }
}

// A host ready to process, with one effect that inverts its input. At full mix the output is the
// negated input, which makes wet, dry and any blend of the two easy to tell apart. The base class
// has already made the host when this constructor runs.
struct RunningHost : Host
{
    RunningHost()
    {
        runOnMessageThread ([this]
                            {
                                host->sharedData->sampleRate = 44100.0;
                                host->sharedData->blockSize = 512;
                                // Loaded before prepareToPlay, so the effect is in its slot when
                                // the host is prepared.
                                effect = loadTestEffect (*host->getSlot (0));
                                effect->hook = [] (juce::AudioBuffer<float>& b, juce::MidiBuffer&) { b.applyGain (-1.0f); };
                                host->prepareToPlay (44100.0, 512);
                            });

        // Past the node's 1000-sample fade-in.
        for (int i = 0; i < 3; ++i)
            run();
    }

    // Processes one block on the calling thread and returns the result. The input is the same ramp
    // every time, 0.25 plus 0.001 per sample, so sample 100 goes in as 0.35. It is never zero, so
    // silence cannot be mistaken for signal.
    juce::AudioBuffer<float> run (int n = 512)
    {
        juce::AudioBuffer<float> b (2, n);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, 0.25f + 0.001f * (float) i);

        juce::MidiBuffer midi;
        host->processBlock (b, midi);
        return b;
    }

    // Belongs to the slot, and is valid while the effect stays loaded.
    TestEffect* effect = nullptr;
};

TEST (EffectsHost, DisabledChainFadesOverOneBlockThenPassesUntouched)
{
    RunningHost h;
    EXPECT_NEAR (h.run().getSample (0, 100), -(0.25f + 0.1f), 1e-6f);

    h->fxEnable.setPlainValue (0.0f);
    // The block that follows the switch is the fade. Sample 0 is still fully wet, -0.25. At sample
    // 256 of 512 wet and dry have equal weight, and since one is the negative of the other they
    // cancel to about 0.
    const auto fading = h.run();
    EXPECT_NEAR (fading.getSample (0, 0), -0.25f, 1e-6f);
    EXPECT_NEAR (fading.getSample (0, 256), 0.0f, 1e-3f);

    const int calls = h.effect->processCalls;
    // From the next block on the input comes through exactly, which is why the samples are
    // compared without a tolerance.
    const auto out = h.run();

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (out.getSample (1, i), 0.25f + 0.001f * (float) i);

    // An unchanged call count shows that the effect was skipped, not run and then discarded.
    EXPECT_EQ (h.effect->processCalls, calls);
}

TEST (EffectsHost, ZeroMixRunsTheEffectsButOutputsTheDrySignal)
{
    RunningHost h;
    h->fxMix.setPlainValue (0.0f);
    // The first block after the change is thrown away, so the checks see the new mix in full.
    h.run();

    const int calls = h.effect->processCalls;
    const auto out = h.run();
    // Unlike a disabled chain, a mix of zero still runs the effect once per block.
    EXPECT_EQ (h.effect->processCalls, calls + 1);

    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.25f + 0.001f * (float) i, 1e-6f);
}

TEST (EffectsHost, ParameterIdsAddressTheSlotsMirrors)
{
    Host h;
    runOnMessageThread ([&]
                        {
                            h->getSlot (2);
                            loadTestEffect (*h->getSlot (1));
                        });

    // An id is 2000, plus 50 for each slot, plus the parameter's number: 2053 is parameter 3 of
    // slot 1. It leads to the mirrors in the slot's node and not to the slot's macros, so no
    // updateEffect is needed first.
    EXPECT_EQ (h->getParameterById (2000 + 50 + 3), h->getEffect (1)->getParameterById (3));
    EXPECT_EQ (h->getParameterNameById (2000 + 50 + 0), "Threshold");
    // Slot 2 exists but is empty, and its mirrors answer with this placeholder name.
    EXPECT_EQ (h->getParameterNameById (2000 + 100 + 1), "hmmm");
    // 2060 is number 10 in slot 1, one of the unused ids before slot 2 starts at 2100.
    EXPECT_EQ (h->getParameterById (2000 + 50 + 10), nullptr) << "past the mirrors";
    // 2350 would be slot 7, while the host has three. The lookup returns null and does not create
    // the slot.
    EXPECT_EQ (h->getParameterById (2000 + 50 * 7), nullptr) << "past the slots";
    // Counts the host's own list, which is empty here; parameters in the slots are not included.
    EXPECT_EQ (h->getParameterCount(), 0);
}

TEST (EffectsHost, MidiLearnReachesItsOwnListThenEverySlotsMacros)
{
    Host h;
    MidiParam* own = nullptr;

    runOnMessageThread ([&]
                        {
                            own = new MidiParam ("Volume", MidiParam::Range (0.0f, 1.0f));
                            h->parameters.add (own);
                            // Three mappings that cannot be confused: controller 10 for the host's
                            // own parameter, controller 11 for a macro in slot 2, and a note on
                            // another channel for a macro in slot 0.
                            own->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 10, 0), {}));

                            h->getSlot (2);
                            h->getSlot (2)->parameters[4]->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 11, 0), {}));
                            h->getSlot (0)->parameters[0]->addMapping (MidiMapEntry (juce::MidiMessage::noteOn (5, 36, (juce::uint8) 1), {}));
                        });

    // Starting from the middle, a move to either end shows, and so does a macro that moved without
    // being mapped.
    own->setPlainValue (0.5f);
    h->getSlot (2)->parameters[4]->setPlainValue (0.5f);
    h->getSlot (1)->parameters[0]->setPlainValue (0.5f);

    juce::MidiBuffer in, out;
    in.addEvent (juce::MidiMessage::controllerEvent (1, 10, 127), 0);
    in.addEvent (juce::MidiMessage::controllerEvent (1, 11, 0), 5);
    in.addEvent (juce::MidiMessage::noteOn (5, 36, (juce::uint8) 127), 9);
    // One pass has to serve all three places. Value or velocity 127 becomes 1.0 and value 0
    // becomes 0.0.
    h->processMidiLearn (in, out);

    EXPECT_EQ (own->getPlainValue(), 1.0f);
    EXPECT_EQ (h->getSlot (2)->parameters[4]->getPlainValue(), 0.0f);
    EXPECT_EQ (h->getSlot (0)->parameters[0]->getPlainValue(), 1.0f);
    EXPECT_EQ (h->getSlot (1)->parameters[0]->getPlainValue(), 0.5f) << "unmapped macros stay";
    // Learning only reads the input: the events stay in the buffer, and none are written to the
    // output.
    EXPECT_EQ (in.getNumEvents(), 3);
    EXPECT_TRUE (out.isEmpty());
}

TEST (EffectsHost, NoSlotBeyondTheTwelfth)
{
    Host h;
    runOnMessageThread ([&]
                        {
                            // Index 11 is the twelfth slot and is created on request. Index 12 and
                            // a negative index give null, and addSlot at the limit adds nothing.
                            EXPECT_NE (h->getSlot (11), nullptr);
                            EXPECT_EQ (h->getSlot (12), nullptr);
                            h->addSlot();
                            EXPECT_EQ (h->getSlot (-1), nullptr);
                        });
    EXPECT_EQ (h->getNumSlots(), EffectsHost::maxSlots);
}

TEST (EffectsHost, AddsSlotsWhileTheAudioThreadRunsTheChain)
{
    Host h;
    runOnMessageThread ([&]
                        {
                            // Prepared before the audio thread starts, since that thread calls
                            // processBlock straight away.
                            h->prepareToPlay (44100.0, 256);
                            loadTestEffect (*h->getSlot (0));
                        });

    std::atomic<bool> running { true };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> b (2, 256);
                           juce::MidiBuffer midi;

                           while (running)
                           {
                               b.clear();
                               h->processBlock (b, midi);
                           }
                       });

    // Starts at 1 because a new host has one slot, so eleven are added while blocks are being
    // processed. Each one is a separate call, which spreads the additions over many blocks.
    for (int i = 1; i < EffectsHost::maxSlots; ++i)
        runOnMessageThread ([&] { h->addSlot(); });

    // The thread uses the host and these locals by reference, so it has to stop before any of them
    // goes away.
    running = false;
    audio.join();
    EXPECT_EQ (h->getNumSlots(), EffectsHost::maxSlots);
}

// Each effect that arrives rebinds the slot's macros to its parameters while
// the audio thread runs their MIDI learn: no macro is read mid-rebind (clean
// under ThreadSanitizer and AddressSanitizer).
TEST (EffectsHost, MacrosRebindWhileTheAudioThreadLearns)
{
    Host h;
    auto slot = h->getSlot (0);
    runOnMessageThread ([&]
                        {
                            h->prepareToPlay (44100.0, 256);
                            // Without a mapping the learn pass would have no reason to write to
                            // the macro that is being rebound.
                            slot->parameters[0]->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 20, 0), {}));
                        });

    std::atomic<bool> running { true };
    // Counts finished passes, so the test can tell that the thread has really begun.
    std::atomic<int> passes { 0 };
    std::thread audio ([&]
                       {
                           juce::MidiBuffer in, out;

                           for (int i = 0; running; ++i)
                           {
                               in.clear();
                               out.clear();
                               // Controller values run from 0 to 127, hence the modulo. The
                               // changing value gives the macro something new in each pass.
                               in.addEvent (juce::MidiMessage::controllerEvent (1, 20, i % 128), 0);
                               h->processMidiLearn (in, out);
                               ++passes;
                           }
                       });

    // On a busy machine the audio thread may start late: the rebinds begin
    // once it is learning, so they meet it.
    EXPECT_TRUE (waitFor ([&] { return passes.load() > 0; }, 10000));

    // Each round binds the macros to a new effect and then clears it again, so the learning thread
    // meets both directions forty times.
    for (int round = 0; round < 40; ++round)
        runOnMessageThread ([&]
                            {
                                loadTestEffect (*slot);
                                slot->updateEffect();
                                slot->clearProcessor();
                            });

    running = false;
    audio.join();

    TestEffect* last = nullptr;
    runOnMessageThread ([&]
                        {
                            // A last load after the audio thread has ended: macro 0 must share the
                            // value of this effect's parameter 1 and not that of one deleted in
                            // the rounds before.
                            last = loadTestEffect (*slot);
                            slot->updateEffect();
                        });
    EXPECT_EQ (slot->getParameterById (0)->getValueObject(), last->getParameterById (1)->getValueObject());
}

//==============================================================================
TEST (EffectsReferencer, ReportsNoneOnceItsHostIsGone)
{
    EffectsReferencer::Ptr ref;
    // Held by pointer so that the test can destroy the host while the referencer lives on.
    auto host = std::make_unique<Host>();

    runOnMessageThread ([&]
                        {
                            (*host)->setDisplayName ("Pad Effects");
                            ref = new EffectsReferencer ((*host).host.get());
                        });
    EXPECT_EQ (ref->getHostName(), "Pad Effects");
    // The host has no parameters of its own, so the referencer offers its fixed set. With a host
    // that has some, it lists those instead, and without a host it lists none.
    EXPECT_EQ (ref->getParameterCount(), EffectsReferencer::numMetaParameters);
    EXPECT_EQ (ref->getParameterById (9)->getParameterID(), "FXmeta9");

    // The referencer still points at this host, and has to answer "none" afterwards rather than
    // reach into a deleted object.
    host.reset();
    EXPECT_EQ (ref->getHostName(), "none");

    Host other;
    runOnMessageThread ([&]
                        {
                            ref->setEffectsHost (other.host.get());
                            EXPECT_EQ (ref->getEffectsHost(), other.host.get());
                            // Released on the message thread, while the second host still exists.
                            ref = nullptr;
                        });
}

TEST (EffectsReferencer, ReaimingAtTheSameHostSendsNothing)
{
    Host h;
    EffectsReferencer::Ptr ref;
    ChangeCounter counter;

    runOnMessageThread ([&]
                        {
                            ref = new EffectsReferencer();
                            EXPECT_EQ (ref->getParameterCount(), 0);
                            // The listener is added only after this first aiming, whose change is
                            // not what the test counts.
                            ref->setEffectsHost (h.host.get());
                            ref->addChangeListener (&counter);
                        });
    drainMessageQueue();
    runOnMessageThread ([&] { ref->setEffectsHost (h.host.get()); });
    // Change messages are delivered later by the message loop, so a count read before this drain
    // would be zero in any case.
    drainMessageQueue();
    EXPECT_EQ (counter.count, 0);

    runOnMessageThread ([&]
                        {
                            // The counter is a local that is destroyed before ref, so it must be
                            // taken off the list while both exist.
                            ref->removeChangeListener (&counter);
                            ref = nullptr;
                        });
}

TEST (EffectsReferencer, BindsToTheHostsOwnList)
{
    Host h;
    EffectsReferencer::Ptr ref;

    runOnMessageThread ([&]
                        {
                            // With parameters in the host's own list, the referencer reports these
                            // three in place of its fixed set.
                            for (const auto* n : { "Volume", "Pitch", "Start" })
                                h->parameters.add (new MidiParam (n, MidiParam::Range (0.0f, 1.0f)));

                            ref = new EffectsReferencer();
                            ref->setEffectsHost (h.host.get());
                        });

    ASSERT_EQ (ref->getParameterCount(), 3);

    // Compares the value objects themselves, not their contents: a change through the referencer
    // is a change in the host.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (ref->getValueObjectById (i), h->getValueObjectById (i));

    // Lets go of the referencer on the message thread and ahead of the host it is bound to.
    runOnMessageThread ([&] { ref = nullptr; });
}
} // namespace
