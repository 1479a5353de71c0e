/*
 * Checks how plugin windows come and go: one window per processor, entered in the shared
 * openPluginWindows list, and closed by its button, for one processor, all at once, with the root
 * processor, or when a slot drops its effect. Closing a window destroys its editor, so the test
 * editors do the observing in their destructors and leave what they saw in a log, a probe or a
 * vector. Those records are declared before the processors and hosts that refer to them, and so
 * outlive them. Windows are opened and closed inside runOnMessageThread, and a window has to go
 * before its processor does.
 */
#include "effects/host/PluginWindow.h"

#include "core/TestProcessor.h"
#include "effects/host/EffectsHost.h"
#include "effects/host/TestEffect.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"

#include "support/PeerMouse.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using testing_support::runOnMessageThread;
using testing_support::TestEffect;
using testing_support::TestProcessor;

namespace
{
// A processor whose editor notes, in a shared log, as it goes whether the
// processor had already been told (no active editor) and whether its window
// was still listed. Without withEditor it has no editor of its own.
struct LoggingProcessor : TestProcessor
{
    LoggingProcessor (const juce::String& name, juce::StringArray& logToUse, bool withEditorToUse = true)
        : TestProcessor (name), log (logToUse), withEditor (withEditorToUse)
    {
        addTestParameter ("Drive");
        registerParameters();
    }

    // When this is false the window falls back to JUCE's generic editor, which the first test
    // relies on.
    bool hasEditor() const override { return withEditor; }
    juce::AudioProcessorEditor* createEditor() override;

    juce::StringArray& log;
    const bool withEditor;
};

struct LoggingEditor : juce::AudioProcessorEditor
{
    explicit LoggingEditor (LoggingProcessor& p) : juce::AudioProcessorEditor (p), owner (p) { setSize (240, 120); }

    // JUCE clears a processor's active editor when editorBeingDeleted is called, so a null
    // getActiveEditor() here means that the window made that call before it deleted the editor.
    // The owner must still exist, since its name and log are read.
    ~LoggingEditor() override
    {
        bool listed = false;

        for (auto* w : openPluginWindows)
            listed = listed || w->getProcessor() == &owner;

        // One entry per destroyed editor, such as "Drive Box told unlisted": the processor knew,
        // and the window had already left the list. The tests compare these strings exactly.
        owner.log.add (owner.getName() + (owner.getActiveEditor() == nullptr ? " told" : " untold")
                       + (listed ? " listed" : " unlisted"));
    }

    LoggingProcessor& owner;
};

juce::AudioProcessorEditor* LoggingProcessor::createEditor()
{
    return new LoggingEditor (*this);
}

struct PluginWindowCase : ::testing::Test
{
    // The list is global, so a window left open by one test would upset the counts of the next.
    void TearDown() override
    {
        runOnMessageThread ([]
        {
            PluginWindow::closeAllWindows();
            ASSERT_TRUE (openPluginWindows.isEmpty());
        });
    }

    juce::StringArray log;
};

TEST_F (PluginWindowCase, ASecondRequestBringsTheOpenWindowToTheFront)
{
    // An ASSERT inside the lambda only returns from the lambda, so the steps after it there are
    // skipped while the test body goes on.
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        LoggingProcessor processor ("Drive Box", log, false);

        auto* window = PluginWindow::getWindowFor (&processor);
        ASSERT_NE (window, nullptr);
        // The same pointer and a count of one show that the second request neither built a window
        // nor added a list entry.
        EXPECT_EQ (PluginWindow::getWindowFor (&processor), window);
        EXPECT_EQ (openPluginWindows.size(), 1);

        // The generic editor, titled with the processor's name.
        EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent()), nullptr);
        EXPECT_EQ (window->getName(), "Drive Box");
        EXPECT_EQ (window->getContentComponent()->getName(), "Drive Box");
        EXPECT_EQ (window->getTitleBarHeight(), 15);
        EXPECT_NE (window->getCloseButton(), nullptr);
        EXPECT_NE (window->getMinimiseButton(), nullptr);
        EXPECT_EQ (window->getMaximiseButton(), nullptr);
        EXPECT_TRUE (window->isAlwaysOnTop());
        EXPECT_TRUE (window->isVisible());
        EXPECT_TRUE (window->isOnDesktop());
        EXPECT_EQ (window->getContentComponent()->getWidth(), window->getWidth() - window->getBorderThickness().getLeftAndRight());

        // The processor is a local of this lambda, so its window is closed before the scope ends.
        PluginWindow::closeWindowsFor (&processor);
        EXPECT_TRUE (openPluginWindows.isEmpty());
    }));
}

TEST_F (PluginWindowCase, TheCloseButtonTellsTheProcessorFirstAndTheNextRequestOpensANewWindow)
{
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        LoggingProcessor processor ("Drive Box", log);
        // The click deletes the window, and a SafePointer turns null at that moment where a raw
        // pointer would dangle. The close pointer below belongs to the window and is just as dead
        // after the click.
        juce::Component::SafePointer<PluginWindow> window (PluginWindow::getWindowFor (&processor));

        auto* close = window->getCloseButton();
        ASSERT_NE (close, nullptr);
        testing_support::PeerMouse mouse;
        mouse.click (*close, close->getLocalBounds().getCentre());

        EXPECT_EQ (window.getComponent(), nullptr) << "deleted by its close button";
        EXPECT_TRUE (openPluginWindows.isEmpty());
        ASSERT_FALSE (log.isEmpty());
        EXPECT_EQ (log[0], "Drive Box told unlisted") << "told before the editor goes, which is after the entry";

        // The new window may get the old one's address, so the check is for a window and a single
        // list entry, not for a different pointer.
        auto* again = PluginWindow::getWindowFor (&processor);
        EXPECT_NE (again, nullptr);
        EXPECT_EQ (openPluginWindows.size(), 1);
        PluginWindow::closeAllWindows();
    }));
}

TEST_F (PluginWindowCase, ClosingAllGoesFromTheLastOpenedAndClosingOneProcessorsLeavesTheOthers)
{
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        LoggingProcessor p1 ("One", log), p2 ("Two", log), p3 ("Three", log);

        PluginWindow::getWindowFor (&p1);
        auto* second = PluginWindow::getWindowFor (&p2);
        PluginWindow::getWindowFor (&p3);
        ASSERT_EQ (openPluginWindows.size(), 3);

        PluginWindow::closeWindowsFor (&p1);
        EXPECT_EQ (openPluginWindows.size(), 2);
        // With the first entry gone the others move down, so Two now stands at index 0.
        EXPECT_EQ (openPluginWindows[0], second);
        EXPECT_EQ (log, juce::StringArray ("One told unlisted"));

        PluginWindow::closeWindowsFor (&p1); // nothing left of it
        // One is appended again, which makes the order Two, Three, One. Closing from the end
        // therefore logs One, Three, Two. The log is cleared first so that One's earlier closing
        // does not count.
        PluginWindow::getWindowFor (&p1);
        log.clear();

        PluginWindow::closeAllWindows();
        EXPECT_TRUE (openPluginWindows.isEmpty());
        EXPECT_EQ (log, juce::StringArray ({ "One told unlisted", "Three told unlisted", "Two told unlisted" }));

        PluginWindow::closeAllWindows(); // nothing to close
    }));
}

TEST_F (PluginWindowCase, DeletingTheRootProcessorClosesEveryWindow)
{
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        // The effect is declared before the root and outlives it, so its window can only have been
        // closed by the root's deletion, not by its own.
        LoggingProcessor effect ("Effect", log);
        auto root = std::make_unique<LoggingProcessor> ("Root", log);
        root->isRoot = true;

        PluginWindow::getWindowFor (&effect);
        PluginWindow::getWindowFor (root.get());
        ASSERT_EQ (openPluginWindows.size(), 2);

        root.reset();
        EXPECT_TRUE (openPluginWindows.isEmpty());
    }));
}

//==============================================================================
// An editor that, when its window destroys it, asks another thread whether
// the slot's effectLock and the effect's callback lock are free.
struct LockProbe
{
    PluginEffect* node = nullptr;
    // Counts finished probes. Both flags start false, so a probe that never ran cannot pass for
    // free locks.
    std::atomic<int> probes { 0 };
    std::atomic<bool> effectLockFree { false };
    std::atomic<bool> callbackLockFree { false };
};

struct LockProbeEditor : juce::AudioProcessorEditor
{
    LockProbeEditor (juce::AudioProcessor& p, LockProbe& probeToUse) : juce::AudioProcessorEditor (p), probe (probeToUse)
    {
        setSize (200, 100);
    }

    ~LockProbeEditor() override
    {
        auto& callbackLock = processor.getCallbackLock();

        // The attempt needs a second thread because juce::CriticalSection is re-entrant: the
        // message thread would get a lock that it already holds itself, and the probe would see
        // nothing.
        std::thread other ([this, &callbackLock]
        {
            // Trying instead of waiting matters: if the message thread held the lock while it
            // waits in join(), a blocking lock here would deadlock.
            const juce::ScopedTryLock effect (probe.node->effectLock);
            const juce::ScopedTryLock callback (callbackLock);
            probe.effectLockFree = effect.isLocked();
            probe.callbackLockFree = callback.isLocked();
        });

        // The thread uses this editor's members, so it must finish before the destructor does.
        // Counting after the join means that a count of one comes with both flags written.
        other.join();
        ++probe.probes;
    }

    LockProbe& probe;
};

struct ProbedEffect : TestEffect
{
    explicit ProbedEffect (LockProbe& probeToUse) : probe (probeToUse) {}
    juce::AudioProcessorEditor* createEditor() override { return new LockProbeEditor (*this, probe); }
    LockProbe& probe;
};

TEST (PluginWindowSlot, ClearingOrReplacingAnEffectClosesItsWindowOutsideTheLocks)
{
    constexpr const char* identifier = "custom-Test Effect-1-4d";

    for (const bool replace : { false, true })
    {
        SCOPED_TRACE (replace ? "replaced" : "cleared");
        // Declared before the host, because the effect and its editor hold references to the probe
        // until the host is gone.
        LockProbe probe;
        std::unique_ptr<EffectsHost> host;

        ASSERT_TRUE (runOnMessageThread ([&]
        {
            MySharedData::ensureStyleSheet();
            host = std::make_unique<EffectsHost>();
            auto slot = host->getSlot (0);
            probe.node = slot->effect.get();

            auto* effect = new ProbedEffect (probe);
            slot->effect->installInternalPlugin (effect, identifier);
            slot->description = effect->getPluginDescription();

            auto* window = PluginWindow::getWindowFor (effect);
            // Makes sure that the window shows the probing editor; with any other content, closing
            // it would probe nothing.
            ASSERT_NE (dynamic_cast<LockProbeEditor*> (window->getContentComponent()), nullptr);

            if (replace)
                slot->effect->installInternalPlugin (new TestEffect(), identifier);
            else
                slot->clearProcessor();

            EXPECT_TRUE (openPluginWindows.isEmpty());
            // Exactly one probe by now also shows that the window closes within the call and is
            // not left for a later message.
            EXPECT_EQ (probe.probes.load(), 1) << "the window went before the processor";
            EXPECT_TRUE (probe.effectLockFree.load());
            EXPECT_TRUE (probe.callbackLockFree.load());
            host.reset();
        }));
    }
}
//==============================================================================
// An effect that notes when it goes, and an editor that notes whether its
// effect still existed when the editor went.
struct WatchedEffect : TestEffect
{
    struct Editor : juce::AudioProcessorEditor
    {
        Editor (WatchedEffect& e, std::vector<bool>& log) : juce::AudioProcessorEditor (e), editorLog (log), effectAlive (e.alive)
        {
            setSize (200, 100);
        }

        ~Editor() override { editorLog.push_back (*effectAlive); }

        std::vector<bool>& editorLog;
        // A shared copy of the flag, which stays readable even if the effect has already been
        // destroyed.
        std::shared_ptr<bool> effectAlive;
    };

    explicit WatchedEffect (std::vector<bool>& log) : editorLog (log) {}
    // Runs before the base class destructors, so a window closed only from one of those would
    // already record false.
    ~WatchedEffect() override { *alive = false; }
    juce::AudioProcessorEditor* createEditor() override { return new Editor (*this, editorLog); }

    std::vector<bool>& editorLog;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

// A sample player's chain goes with the player, and the player with its
// processor, while a window of one of its effects may still be open: the
// window goes first, while its effect exists (it tells the effect as it goes).
TEST (PluginWindowSlot, AChainThatGoesWithAnEffectWindowOpenClosesTheWindowFirst)
{
    std::vector<bool> editorsGone;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        auto host = std::make_unique<EffectsHost>();
        auto* effect = new WatchedEffect (editorsGone);
        host->getSlot (0)->effect->installInternalPlugin (effect, "custom-Test Effect-1-4d");
        host->getSlot (0)->description = effect->getPluginDescription();
        PluginWindow::getWindowFor (effect);
        ASSERT_EQ (openPluginWindows.size(), 1);

        // Nothing closes the window beforehand: taking down the host has to do it while the effect
        // is still whole.
        host.reset();
        EXPECT_TRUE (openPluginWindows.isEmpty()) << "a window of a deleted effect";
    }));

    ASSERT_EQ (editorsGone.size(), 1u);
    EXPECT_TRUE (editorsGone[0]) << "the editor went after its effect";
}
} // namespace
