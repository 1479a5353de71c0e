#include "effects/host/EffectsHost.h"
#include "effects/host/LoadingAsker.h"
#include "effects/host/PluginEffect.h"
#include "effects/host/TestEffect.h"
#include "plugin/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/ResizableBuffer.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
using namespace testing_support;

juce::AudioBuffer<float> constant (int channels, int n, float value = 0.5f)
{
    juce::AudioBuffer<float> b (channels, n);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value + 0.125f * (float) ch, n);

    return b;
}

// A node hosting a test effect whose hook writes zeros, so the output is the
// dry part alone: (1 - wet gain) x input.
struct HostingNode
{
    HostingNode (double sharedRate = 44100.0)
    {
        runOnMessageThread ([this, sharedRate]
                            {
                                node = new PluginEffect (nullptr);
                                node->sharedData->sampleRate = sharedRate;
                                node->sharedData->blockSize = 512;
                                effect = new TestEffect();
                                effect->hook = [] (juce::AudioBuffer<float>& b, juce::MidiBuffer&) { b.clear(); };
                                node->installInternalPlugin (effect, "custom-Test Effect-1-4d");
                            });
    }

    ~HostingNode()
    {
        runOnMessageThread ([this]
                            {
                                node->sharedData->sampleRate = 44100.0;
                                node = nullptr;
                            });
    }

    // Runs count samples of value through the node in blocks; returns the last block.
    juce::AudioBuffer<float> run (int count, int block = 100, float value = 0.5f)
    {
        juce::AudioBuffer<float> b;

        for (int done = 0; done < count; done += block)
        {
            b = constant (2, juce::jmin (block, count - done), value);
            juce::MidiBuffer midi;
            node->process (b, midi);
        }

        return b;
    }

    PluginEffect::Ptr node;
    TestEffect* effect = nullptr;
};

TEST (PluginEffect, EmptyNodePassesAudioAndDropsMidi)
{
    PluginEffect::Ptr node;
    runOnMessageThread ([&] { node = new PluginEffect (nullptr); });

    const auto in = constant (2, 256, 0.3f);
    auto out = in;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 5);
    node->process (out, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));

    EXPECT_TRUE (midi.isEmpty());
    runOnMessageThread ([&] { node = nullptr; });
}

TEST (PluginEffect, NewNodeParametersAndMirrors)
{
    PluginEffect::Ptr node;
    runOnMessageThread ([&] { node = new PluginEffect (nullptr); });

    EXPECT_EQ (node->enabledParam.getPlainValue(), 1.0f);
    EXPECT_EQ (node->mixParam.getPlainValue(), 100.0f);
    EXPECT_EQ (node->mixParam.getUnits(), "%");
    EXPECT_EQ (node->liveParam.getPlainValue(), 0.0f);
    EXPECT_EQ (node->nodeTree.getType().toString(), "plugEffectNode");
    EXPECT_FALSE (node->hostsProcessor());
    EXPECT_EQ (node->getValueObjectById (0), nullptr);

    ASSERT_EQ (node->getParameterCount(), PluginEffect::numMirrors);

    for (int i = 0; i < PluginEffect::numMirrors; ++i)
    {
        EXPECT_EQ (node->getParameterById (i)->getParameterID(), "plugEffectParam" + juce::String (i));
        EXPECT_EQ (node->getParameterById (i)->getName (10), "p" + juce::String (i));
    }

    runOnMessageThread ([&] { node = nullptr; });
}

TEST (PluginEffect, InstalledEffectIsPreparedAtLeastAt44kWithTheSharedPlayHead)
{
    HostingNode h (22050.0);

    EXPECT_EQ (h.effect->getSampleRate(), 44100.0);
    EXPECT_EQ (h.effect->getPlayHead(), &h.node->sharedData->playHead);
    EXPECT_TRUE (h.node->hostsProcessor());
    EXPECT_TRUE (h.node->hostsInternalPlugin());
    EXPECT_EQ (h.node->identifier, "custom-Test Effect-1-4d");
    EXPECT_EQ (h.node->getPluginDescription().uniqueId, TestEffect::testTypeCode);
}

// An effect installed in a chain follows its owner's play head from its first
// block: handed over by a later message-thread job, the block where it switched
// heads would depend on when that job ran, and two bounces would differ.
TEST (PluginEffect, EffectInstalledInAChainTakesTheOwnersPlayHeadAtOnce)
{
    CustomPlayHead ownerHead;

    runOnMessageThread ([&]
                        {
                            auto host = std::make_unique<EffectsHost>();
                            host->setPlayHead (&ownerHead);
                            host->getSlot (0);
                            auto* effect = new TestEffect();
                            host->getEffect (0)->installInternalPlugin (effect, "custom-Test Effect-1-4d");

                            EXPECT_EQ (effect->getPlayHead(), &ownerHead);
                        });
}

TEST (PluginEffect, MirrorsShareTheEffectsValuesSkippingEnabled)
{
    HostingNode h;

    // The effect's list: "Enabled" proxy, Threshold, Ratio, Knee.
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_EQ (h.node->getParameterById (j)->getValueObject(), h.effect->getParameterById (j + 1)->getValueObject())
            << "mirror " << j;
        EXPECT_EQ (h.node->getValueObjectById (j), h.effect->getValueObjectById (j + 1));
    }

    EXPECT_EQ (h.node->getParameterById (0)->getName (10), "Threshold");
    EXPECT_EQ (h.node->enabledParam.getValueObject(), h.effect->enabledParam.getValueObject());
    EXPECT_EQ (h.node->mixParam.getValueObject(), h.effect->mixParam.getValueObject());

    // Moving one moves the other.
    h.node->getParameterById (1)->setPlainValue (4.0f);
    EXPECT_EQ (h.effect->getParameterById (2)->getPlainValue(), 4.0f);
}

TEST (PluginEffect, WetPartFadesInAndOutOverExactly1000Samples)
{
    HostingNode h;

    // Fading in after the install: the ramp lands after 1000 samples, and the
    // next sample is fully wet (the hook writes zeros).
    h.run (999, 333);
    EXPECT_LT (h.node->wetRamp.getCurrentValue(), 1.0f);
    h.run (1, 1);
    EXPECT_EQ (h.node->wetRamp.getCurrentValue(), 1.0f);
    EXPECT_EQ (h.run (1, 1).getSample (0, 0), 0.0f);

    h.node->enabledParam.setPlainValue (0.0f);
    const int callsBefore = h.effect->processCalls;

    auto fading = h.run (999, 333);
    EXPECT_GT (fading.getSample (0, 332), 0.49f);
    EXPECT_LT (fading.getSample (0, 332), 0.5f);
    EXPECT_GT (h.node->wetRamp.getCurrentValue(), 0.0f);

    h.run (1, 1);
    EXPECT_EQ (h.node->wetRamp.getCurrentValue(), 0.0f);

    auto out = h.run (1, 1);
    EXPECT_EQ (out.getSample (0, 0), 0.5f);
    EXPECT_EQ (out.getSample (1, 0), 0.625f);
    EXPECT_EQ (h.effect->processCalls - callsBefore, 5) << "the effect keeps running while faded out";
}

TEST (PluginEffect, HalfMixIsHalfWet)
{
    HostingNode h;
    h.node->mixParam.setPlainValue (50.0f);
    auto out = h.run (1200);
    EXPECT_FLOAT_EQ (out.getSample (0, 99), 0.25f);
    EXPECT_FLOAT_EQ (out.getSample (1, 99), 0.3125f);
}

TEST (PluginEffect, ChannelsFromTheThirdOnPassUnchanged)
{
    HostingNode h;
    h.run (1200);

    auto b = constant (3, 64, 0.5f);
    juce::MidiBuffer midi;
    h.node->process (b, midi);

    EXPECT_EQ (b.getSample (0, 10), 0.0f);
    EXPECT_EQ (b.getSample (1, 10), 0.0f);
    EXPECT_EQ (b.getSample (2, 10), 0.75f);
}

// Hosts split blocks at automation points and send mono blocks to stereo
// effects: once a block of the shared size has run, blocks that shrink and
// grow back, and mono ones, allocate nothing.
TEST (PluginEffect, VaryingBlocksWithinTheSharedSizeDoNotAllocate)
{
    HostingNode h;
    h.run (1024, 512);

    auto stereo = testing_support::resizableBuffer (2, 512), mono = testing_support::resizableBuffer (1, 512);
    stereo.makeCopyOf (constant (2, 512), true);
    mono.makeCopyOf (constant (1, 512), true);
    juce::MidiBuffer midi;
    testing_support::ScopedAllocationCounter counter (true);

    for (int n : { 512, 100, 512, 1, 333, 512 })
    {
        for (auto* b : { &stereo, &mono })
        {
            b->setSize (b->getNumChannels(), n, false, false, true);
            h.node->process (*b, midi);
        }
    }

    EXPECT_EQ (counter.allocations(), 0u);
}

// The message thread holds the node's lock only while it swaps or removes the
// effect: a block that meets it does not wait, it leaves the signal and its
// MIDI as they came; the next block is wet again.
TEST (PluginEffect, ABlockThatFindsTheNodesLockTakenPassesItsInputThroughAtOnce)
{
    HostingNode h;
    h.run (1200);

    const auto in = constant (2, 64, 0.5f);
    auto out = in;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 5);

    EXPECT_TRUE (finishesWhileHeld (h.node->effectLock, [&] { h.node->process (out, midi); }));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));

    EXPECT_EQ (midi.getNumEvents(), 1);

    const auto after = h.run (64, 64);
    EXPECT_EQ (after.getSample (0, 63), 0.0f);
}

// A refresh that rebinds the mirrors holds only the bindings' lock: a block
// that meets it skips its MIDI learn and plays the effect as ever.
TEST (PluginEffect, ABlockThatFindsTheBindingsTakenStillPlaysTheEffect)
{
    HostingNode h;
    h.run (1200);

    auto out = constant (2, 64, 0.5f);
    juce::MidiBuffer midi;

    EXPECT_TRUE (finishesWhileHeld (h.node->bindingLock, [&] { h.node->process (out, midi); }));

    // Fully wet, and the test effect writes zeros.
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
}

// Whether the slot still loads is asked from other threads while blocks run
// (the message thread's jobs, the preset scanner): asking takes nothing the
// block needs, so a fully wet block never passes dry however often it is asked.
TEST (PluginEffect, AThreadAskingWhetherTheEffectLoadsNeverMakesABlockPassDry)
{
    HostingNode h;
    h.run (1200);

    LoadingAsker asker ([&] { return h.node->isLoadingEffect(); });
    ASSERT_TRUE (waitFor ([&] { return asker.asks.load() > 0; }));

    // Blocks run until many asks have met them, however the threads are scheduled.
    constexpr long asksToMeet = 200000;
    const long asksBefore = asker.asks.load();
    auto b = constant (2, 64, 0.5f);
    juce::MidiBuffer midi;
    int blocks = 0, dryBlocks = 0;

    while ((asker.asks.load() - asksBefore < asksToMeet || blocks < 20000) && blocks < 20000000)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 0.5f, 64);

        midi.clear();
        h.node->process (b, midi);

        // Fully wet, and the test effect writes zeros.
        if (b.getMagnitude (0, 64) != 0.0f)
            ++dryBlocks;

        ++blocks;
    }

    const long asksMet = asker.asks.load() - asksBefore;
    asker.stop();

    EXPECT_GE (asksMet, asksToMeet);
    EXPECT_EQ (dryBlocks, 0) << "of " << blocks << " blocks";
    EXPECT_EQ (asker.loadingAnswers.load(), 0) << "a settled effect is not loading";
}

// An effect that can hold its answer to whether it loads until released, and
// that notes on a gate outside itself when it is deleted.
struct AnswerGate
{
    std::atomic<bool> holdNextAnswer { false }, deleted { false }, answeredWhenDeleted { false };
    juce::WaitableEvent inside, release;
};

struct SlowToAnswerEffect : TestEffect
{
    explicit SlowToAnswerEffect (AnswerGate& g) : gate (g) {}
    ~SlowToAnswerEffect() override { gate.deleted = true; }

    bool isLoadingState() override
    {
        if (gate.holdNextAnswer.exchange (false))
        {
            gate.inside.signal();
            gate.release.wait (10000);

            if (gate.deleted.load())
                gate.answeredWhenDeleted = true;
        }

        return TestEffect::isLoadingState();
    }

    AnswerGate& gate;
};

// A swap that replaces the effect while another thread is asking it whether it
// loads deletes it only once that thread has its answer; meanwhile every other
// asker hears at once that the slot loads.
TEST (PluginEffect, ASwapDeletesTheOldEffectOnlyOnceItsAskersHaveTheirAnswer)
{
    AnswerGate gate;
    PluginEffect::Ptr node;
    runOnMessageThread ([&]
                        {
                            node = new PluginEffect (nullptr);
                            node->installInternalPlugin (new SlowToAnswerEffect (gate), "custom-Test Effect-1-4d");
                        });
    ASSERT_FALSE (node->isLoadingEffect());

    gate.holdNextAnswer = true;
    std::thread asker ([&] { node->isLoadingEffect(); });
    ASSERT_TRUE (gate.inside.wait (10000));

    juce::WaitableEvent swapped;
    juce::MessageManager::callAsync ([&]
                                     {
                                         node->installInternalPlugin (new TestEffect(), "custom-Test Effect-1-4d");
                                         swapped.signal();
                                     });

    // The swap has begun once another asker hears "loading" (and does not wait).
    EXPECT_TRUE (waitFor ([&] { return node->isLoadingEffect(); }, 10000));
    EXPECT_FALSE (swapped.wait (100));
    EXPECT_FALSE (gate.deleted.load());

    gate.release.signal();
    asker.join();
    EXPECT_TRUE (swapped.wait (10000));

    EXPECT_TRUE (gate.deleted.load());
    EXPECT_FALSE (gate.answeredWhenDeleted.load());
    EXPECT_FALSE (node->isLoadingEffect());

    runOnMessageThread ([&] { node = nullptr; });
}

TEST (PluginEffect, LiveModeSwitchesOffWithoutAGesture)
{
    HostingNode h;
    runOnMessageThread ([&] { h.node->setLive (true); });

    EXPECT_EQ (h.node->enabledParam.buttonMode.load(), 2);
    EXPECT_EQ (h.node->enabledParam.getPlainValue(), 1.0f);
    h.run (64, 64);
    EXPECT_EQ (h.node->enabledParam.getPlainValue(), 0.0f);

    runOnMessageThread ([&] { h.node->setLive (false); });
    EXPECT_EQ (h.node->enabledParam.buttonMode.load(), 1);
    EXPECT_EQ (h.node->enabledParam.getPlainValue(), 0.0f) << "leaving live mode keeps the value";
}

// Mappings on the node's controls and mirrors move the hosted effect, whose
// own parameters have no mappings of their own.
TEST (PluginEffect, MappedControlsMoveTheHostedEffect)
{
    HostingNode h;

    struct Case
    {
        const char* what;
        std::function<MidiParam& (HostingNode&)> mapped;
        juce::MidiMessage message;
        std::function<float (HostingNode&)> effectValue;
        float expected;
    };

    const Case cases[] = {
        { "Mix", [] (HostingNode& n) -> MidiParam& { return n.node->mixParam; },
          juce::MidiMessage::controllerEvent (2, 21, 0),
          [] (HostingNode& n) { return n.effect->mixParam.getPlainValue(); }, 0.0f },
        { "mirror 0 (Threshold)", [] (HostingNode& n) -> MidiParam& { return *n.node->getParameterById (0); },
          juce::MidiMessage::controllerEvent (1, 20, 127),
          [] (HostingNode& n) { return n.effect->getParameterById (1)->getPlainValue(); }, 0.0f },
        { "mirror 2 (Knee)", [] (HostingNode& n) -> MidiParam& { return *n.node->getParameterById (2); },
          juce::MidiMessage::noteOn (3, 61, (juce::uint8) 127),
          [] (HostingNode& n) { return n.effect->getParameterById (3)->getPlainValue(); }, 1.0f },
        { "enabled (a toggle)", [] (HostingNode& n) -> MidiParam& { return n.node->enabledParam; },
          juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
          [] (HostingNode& n) { return n.effect->enabledParam.getPlainValue(); }, 0.0f },
    };

    h.effect->getParameterById (1)->setPlainValue (-30.0f);
    h.effect->getParameterById (3)->setPlainValue (0.0f);

    for (const auto& c : cases)
    {
        runOnMessageThread ([&] { c.mapped (h).addMapping (MidiMapEntry (c.message, {})); });

        auto b = constant (2, 64);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (16, 99, 1), 0); // matches nothing
        midi.addEvent (c.message, 10);
        h.node->process (b, midi);

        EXPECT_NEAR (c.effectValue (h), c.expected, 1e-4f) << c.what;
        EXPECT_EQ (midi.getNumEvents(), 2) << c.what << ": the effect still gets the block's MIDI";
    }
}

TEST (PluginEffect, MirrorLearnsAControllerInTheBlock)
{
    HostingNode h;
    auto* ratio = h.node->getParameterById (1);
    runOnMessageThread ([&] { ratio->startLearning(); });

    auto b = constant (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 30, 64), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 30, 127), 40); // the learnt mapping answers at once
    h.node->process (b, midi);

    EXPECT_FALSE (ratio->isLearning());
    EXPECT_EQ (ratio->getNumMappings(), 1);
    EXPECT_NEAR (h.effect->getParameterById (2)->getPlainValue(), 20.0f, 1e-4f);
    drainMessageQueue();
}

TEST (PluginEffect, EmptyNodeStillLearnsItsOwnControls)
{
    PluginEffect::Ptr node;
    runOnMessageThread ([&]
                        {
                            node = new PluginEffect (nullptr);
                            node->mixParam.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 0), {}));
                        });

    auto b = constant (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 0);
    node->process (b, midi);

    EXPECT_EQ (node->mixParam.getPlainValue(), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
    runOnMessageThread ([&] { node = nullptr; });
}

TEST (PluginEffect, SavesItsPartOfTheSlotAsHex)
{
    HostingNode h;
    const unsigned char bytes[] = { 0x0a, 0xff, 0x10, 0x00 };
    h.effect->stateToGive.replaceAll (bytes, sizeof (bytes));

    juce::ValueTree slot ("effect0");
    h.node->saveState (slot);

    EXPECT_TRUE (slot.getChildWithName ("enabled").isValid());
    EXPECT_TRUE (slot.getChildWithName ("Mix").isValid());
    EXPECT_TRUE (slot.getChildWithName ("Live").isValid());
    EXPECT_EQ (slot["pluginName"].toString(), "custom-Test Effect-1-4d");
    EXPECT_EQ (slot["state"].toString(), "0a ff 10 00");

    // Loading it back into another node restores the parameters and the state.
    HostingNode other;
    h.node->mixParam.setPlainValue (30.0f);
    juce::ValueTree changed ("effect0");
    h.node->saveState (changed);

    runOnMessageThread ([&] { other.node->loadState (changed); });
    EXPECT_NEAR (other.node->mixParam.getPlainValue(), 30.0f, 1e-3f);
    EXPECT_EQ (other.effect->stateReceived, h.effect->stateToGive);

    changed.setProperty ("state", "", nullptr);
    runOnMessageThread ([&] { other.node->loadState (changed); });
    EXPECT_EQ (other.effect->stateRestores, 1) << "an empty state is ignored";
}

TEST (PluginEffect, EmptyNodeSavesOnlyItsParametersAndAnEmptyName)
{
    PluginEffect::Ptr node;
    runOnMessageThread ([&] { node = new PluginEffect (nullptr); });
    juce::ValueTree slot ("effect0");
    node->saveState (slot);
    EXPECT_TRUE (slot.hasProperty ("pluginName"));
    EXPECT_EQ (slot["pluginName"].toString(), "");
    EXPECT_FALSE (slot.hasProperty ("state"));
    runOnMessageThread ([&] { node = nullptr; });
}

TEST (PluginEffect, UnknownExternalIdentifierDoesNothing)
{
    HostingNode h;
    runOnMessageThread ([&]
                        {
                            h.node->identifier = "VST3-Nothing-12345678-9abc";
                            h.node->loadExternalPlugin();
                        });

    EXPECT_TRUE (h.node->hostsProcessor());
    EXPECT_EQ (h.node->getProcessor(), h.effect);
    EXPECT_TRUE (juce::TopLevelWindow::getNumTopLevelWindows() == 0);
}

TEST (PluginEffect, RemovingTheEffectSwitchesTheSlotOff)
{
    HostingNode h;
    juce::WeakReference<InternalPlugin> gone (h.effect);
    runOnMessageThread ([&] { h.node->removeProcessor(); });

    EXPECT_EQ (gone.get(), nullptr);
    EXPECT_FALSE (h.node->hostsProcessor());
    EXPECT_EQ (h.node->identifier, "");
    EXPECT_EQ (h.node->enabledParam.getPlainValue(), 0.0f);

    // Passes audio again.
    auto b = constant (2, 64, 0.5f);
    juce::MidiBuffer midi;
    h.node->process (b, midi);
    EXPECT_EQ (b.getSample (0, 0), 0.5f);
}
} // namespace
