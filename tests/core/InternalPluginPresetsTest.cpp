#include "core/ParameterNotifier.h"
#include "core/TestProcessor.h"
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace testing_support;

// A processor with one ordinary and one meta parameter, registered with the framework.
struct PresetFixture
{
    PresetFixture()
    {
        runOnMessageThread ([this]
                            {
                                processor = std::make_unique<TestProcessor>();
                                plain = processor->addTestParameter ("Plain");
                                trigger = processor->addTestParameter ("Trigger");
                                trigger->isMeta = true;
                                processor->registerParameters();
                                processor->addChangeListener (&changes);
                            });
        drainMessageQueue();
    }

    ~PresetFixture()
    {
        runOnMessageThread ([this]
                            {
                                processor->removeChangeListener (&changes);
                                processor.reset();
                            });
    }

    // Applies a change on the message thread and returns how many change messages followed.
    // Parameter changes reach the processor on the notifier's next tick, so wait until
    // none is owed: a late one would land in the next step of the test.
    int changeMessagesAfter (const std::function<void()>& change)
    {
        settle();
        const int before = changes.count();
        runOnMessageThread (change);
        settle();
        return changes.count() - before;
    }

    static void settle()
    {
        waitFor ([] { return ! ParameterNotifier::isPending(); }, 5000);
        drainMessageQueue();
    }

    std::unique_ptr<TestProcessor> processor;
    MidiParam* plain = nullptr;
    MidiParam* trigger = nullptr;
    ChangeRecorder changes;
};

TEST (InternalPluginPresets, DirtyFlagFollowsAppliedStatesAndParameterChanges)
{
    PresetFixture f;
    auto& p = *f.processor;

    EXPECT_TRUE (p.isDirty()) << "a new processor counts as changed";
    EXPECT_FALSE (p.meta.hasProperty ("dirty"));

    // What the load-save thread does once a state is applied.
    EXPECT_EQ (f.changeMessagesAfter ([&] { p.setDirty (false); }), 1);
    EXPECT_FALSE (p.isDirty());
    EXPECT_FALSE ((bool) p.state["dirty"]);

    // A meta parameter never marks the preset.
    f.changeMessagesAfter ([&] { f.trigger->setValueNotifyingHost (0.7f); });
    EXPECT_FALSE (p.isDirty());

    // Neither does a change while a state is being applied.
    p.busy = true;
    f.changeMessagesAfter ([&] { f.plain->setValueNotifyingHost (0.2f); });
    EXPECT_FALSE (p.isDirty());
    p.busy = false;

    EXPECT_EQ (f.changeMessagesAfter ([&] { f.plain->setValueNotifyingHost (0.4f); }), 1);
    EXPECT_TRUE (p.isDirty());
    EXPECT_TRUE ((bool) p.meta["dirty"]);
    EXPECT_TRUE ((bool) p.state["dirty"]);

    // Already changed: further changes send nothing more.
    EXPECT_EQ (f.changeMessagesAfter ([&] { f.plain->setValueNotifyingHost (0.6f); }), 0);

    // setDirty tells listeners even when the value stays.
    EXPECT_EQ (f.changeMessagesAfter ([&] { p.setDirty (true); }), 1);

    // Unknown indices are ignored.
    runOnMessageThread ([&]
                        {
                            p.setDirty (false);
                            p.parameterValueChanged (-1, 0.5f);
                            p.parameterValueChanged (99, 0.5f);
                        });
    EXPECT_FALSE (p.isDirty());
}

// Where the listeners of a tree hear of its changes.
struct ThreadsHeard : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        ++changes;

        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offMessageThread;
    }

    std::atomic<int> changes { 0 }, offMessageThread { 0 };
};

bool dirtyOnMessageThread (TestProcessor& p)
{
    bool dirty = false;
    runOnMessageThread ([&] { dirty = p.isDirty(); });
    return dirty;
}

// A host hands automation over on its own threads (a VST3 host inside its
// process call): the processor hears of it there, and "meta" with its
// listeners belongs to the message thread.
TEST (InternalPluginPresets, AHostChangeOnAnotherThreadMarksThePresetOnTheMessageThreadWithoutAllocating)
{
    PresetFixture f;
    auto& p = *f.processor;
    ThreadsHeard heard;

    // As the VST3 wrapper delivers a change from its process call.
    auto hostChange = [&] (float v)
    {
        f.plain->setValue (v);
        f.plain->sendValueChangedMessageToListeners (v);
    };

    runOnMessageThread ([&]
                        {
                            p.setDirty (false);
                            p.meta.addListener (&heard);
                        });
    f.settle();

    {
        ScopedAllocationCounter counter;
        hostChange (0.4f);
        EXPECT_EQ (counter.allocations(), 0u);
    }

    EXPECT_TRUE (waitFor ([&] { return dirtyOnMessageThread (p); }));
    EXPECT_GT (heard.changes.load(), 0);

    // While a state is being applied a host's change marks nothing.
    runOnMessageThread ([&] { p.setDirty (false); });
    p.busy = true;
    hostChange (0.6f);
    f.settle();
    EXPECT_FALSE (dirtyOnMessageThread (p));
    p.busy = false;

    // A meta parameter never marks it, from any thread.
    f.trigger->setValue (0.3f);
    f.trigger->sendValueChangedMessageToListeners (0.3f);
    f.settle();
    EXPECT_FALSE (dirtyOnMessageThread (p));

    // The message thread clears the mark while the host keeps changing values.
    std::atomic<bool> clearing { true };
    std::thread host ([&]
                      {
                          for (int i = 0; clearing.load(); ++i)
                              hostChange ((float) (i % 100) / 100.0f);
                      });

    for (int i = 0; i < 200; ++i)
        runOnMessageThread ([&] { p.setDirty (false); });

    clearing = false;
    host.join();
    runOnMessageThread ([&] { p.setDirty (false); });
    hostChange (0.55f);
    f.settle();

    EXPECT_TRUE (dirtyOnMessageThread (p));
    EXPECT_EQ (heard.offMessageThread.load(), 0);
    runOnMessageThread ([&] { p.meta.removeListener (&heard); });
}

TEST (InternalPluginPresets, TreeChangesMarkThePresetByParameterAndByDirtyKey)
{
    PresetFixture f;
    auto& p = *f.processor;

    runOnMessageThread ([&]
                        {
                            // A parameter's state tree below "state" counts as that parameter.
                            for (auto* param : { f.plain, f.trigger })
                                if (! param->paramState.getParent().isValid())
                                    p.state.appendChild (param->paramState, nullptr);

                            p.setDirty (false);
                            f.trigger->paramState.setProperty ("probe", 1, nullptr);
                            EXPECT_FALSE (p.isDirty()) << "meta parameter";

                            f.plain->paramState.setProperty ("probe", 1, nullptr);
                            EXPECT_TRUE (p.isDirty());

                            // Any tree below: a "dirty" key in any case that reads true.
                            p.setDirty (false);
                            auto child = p.getAssetTree();
                            child.setProperty ("Dirty", false, nullptr);
                            EXPECT_FALSE (p.isDirty());
                            child.setProperty ("DIRTY", 1, nullptr);
                            EXPECT_TRUE (p.isDirty());
                        });
}

TEST (InternalPluginPresets, ResetGivesEmptyTreesThatStillReport)
{
    PresetFixture f;
    auto& p = *f.processor;

    runOnMessageThread ([&]
                        {
                            p.meta.setProperty ("name", "Kit", nullptr);
                            p.setPresetPack ("Drums");
                            p.setDirty (false);
                        });

    EXPECT_GE (f.changeMessagesAfter ([&] { p.resetPresetTrees(); }), 1);

    EXPECT_TRUE (p.meta.hasType ("meta"));
    EXPECT_EQ (p.meta.getNumProperties(), 0);
    EXPECT_TRUE (p.state.hasType ("state"));
    EXPECT_EQ (p.state.getNumProperties(), 0);
    EXPECT_TRUE (p.isDirty());
    EXPECT_EQ (p.getPresetPack(), "User");

    // The processor still listens to the new trees.
    runOnMessageThread ([&]
                        {
                            p.setDirty (false);
                            p.getAssetTree().setProperty ("dirty", true, nullptr);
                        });
    EXPECT_TRUE (p.isDirty());
}

TEST (InternalPluginPresets, PackStateTreeAndAssets)
{
    PresetFixture f;
    auto& p = *f.processor;

    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (p.getPresetPack(), "User");
                            p.setPresetPack ("Breaks");
                            EXPECT_EQ (p.getPresetPack(), "Breaks");

                            // A handle, not a copy.
                            auto handle = p.getStateTree();
                            handle.setProperty ("name", "Amen", nullptr);
                            EXPECT_EQ (p.getCurrentPresetName(), "Amen");
                            EXPECT_TRUE (handle == p.meta);

                            const auto asset = p.getAssetTree();
                            EXPECT_TRUE (asset.hasType ("asset"));
                            EXPECT_TRUE (asset == p.getAssetTree());
                            EXPECT_EQ (p.meta.getNumChildren(), 1);
                        });
}

TEST (InternalPluginPresets, PresetEntriesByName)
{
    PresetFixture f;
    auto& p = *f.processor;

    runOnMessageThread ([&]
                        {
                            p.meta.setProperty ("name", "Kick Heavy", nullptr);

                            const auto current = p.createPresetTree ("kick HEAVY");
                            EXPECT_TRUE (current.hasType ("Preset"));
                            EXPECT_EQ (current["name"].toString(), "Kick Heavy");
                            EXPECT_EQ (p.presets.getNumChildren(), 1);
                            EXPECT_TRUE (p.createPresetTree ("Kick Heavy") == current);

                            const auto snare = p.createPresetTree ("Snare");
                            EXPECT_EQ (p.presets.getNumChildren(), 2);
                            EXPECT_TRUE (p.createPresetTree ("Snare") == snare);

                            // Only the current preset's name is matched without regard to case.
                            p.createPresetTree ("snare");
                            EXPECT_EQ (p.presets.getNumChildren(), 3);

                            const auto asset = p.getPresetAssetTree ("Snare");
                            EXPECT_TRUE (asset.hasType ("asset"));
                            EXPECT_TRUE (p.getPresetAssetTree ("Snare") == asset);
                            EXPECT_TRUE (asset.getParent() == snare);
                            EXPECT_EQ (snare.getNumChildren(), 1);
                            EXPECT_EQ (p.presets.getNumChildren(), 3);
                        });
}
} // namespace
