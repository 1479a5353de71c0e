/*
 * Drives one on-screen effect row against a real host and slot: its layout, its buttons, its
 * delete key, and how it lets go of an editor when the effect is removed, replaced or outlives its
 * host. The fixture installs an effect whose editor, while being destroyed, tries two locks from a
 * second thread and writes the outcome into a report that the tests read at the end. Row and slot
 * work runs inside runOnMessageThread, and drainMessageQueue between two such steps lets posted
 * messages, button clicks among them, take effect before the next checks.
 */
#include "effects/host/EffectRowUI.h"

#include "effects/dynamics/GainUI.h"

#include "effects/host/EffectMenu.h"
#include "effects/host/EffectsHost.h"
#include "effects/host/PluginWindow.h"
#include "effects/host/TestEffect.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include "effects/host/EffectMenuResults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace testing_support;

// What the editor found as it was destroyed: whether another thread could
// take the node's effectLock and the effect's callback lock at that moment.
struct EffectRowLockReport
{
    // Tests expect exactly one: at zero, the two flags below would still be true without a probe
    // having run.
    int editorsDestroyed = 0;
    bool effectLockFree = true;
    bool callbackLockFree = true;
};

// Keeps references only, so the node pointer, the processor and the report must all outlive the
// editor.
struct EffectRowLockCheckingEditor : juce::Component
{
    EffectRowLockCheckingEditor (PluginEffect*& nodeToCheck, juce::AudioProcessor& owner, EffectRowLockReport& reportToFill)
        : node (nodeToCheck), processor (owner), report (reportToFill)
    {
        // The row's expected size derives from this: 300 + 20 wide and 200 + 20 high.
        setSize (300, 200);
    }

    ~EffectRowLockCheckingEditor() override
    {
        ++report.editorsDestroyed;
        bool effectFree = true, callbackFree = true;

        // The probe needs a second thread because the callback lock is re-entrant: the destroying
        // thread could enter it again even while holding it, and the check would pass for nothing.
        std::thread other ([&]
        {
            // With a null node the effect lock is not tried and counts as free.
            if (node != nullptr)
            {
                effectFree = node->effectLock.tryEnter();

                if (effectFree)
                    node->effectLock.exit();
            }

            callbackFree = processor.getCallbackLock().tryEnter();

            if (callbackFree)
                processor.getCallbackLock().exit();
        });
        // The thread writes to locals captured by reference, so it has to end before they are read
        // or go out of scope.
        other.join();
        // And-ed rather than assigned, so one lock found taken stays on record even if a later
        // editor finds it free.
        report.effectLockFree = report.effectLockFree && effectFree;
        report.callbackLockFree = report.callbackLockFree && callbackFree;
    }

    // A reference to the fixture's pointer, so the destructor sees the value it has at that
    // moment, not the one at construction.
    PluginEffect*& node;
    juce::AudioProcessor& processor;
    EffectRowLockReport& report;
};

struct EffectRowEditorEffect : TestEffect
{
    EffectRowEditorEffect (PluginEffect*& nodeToCheck, EffectRowLockReport& reportToFill)
        : node (nodeToCheck), report (reportToFill) {}

    juce::Component* createUI() override { return new EffectRowLockCheckingEditor (node, *this, report); }

    PluginEffect*& node;
    EffectRowLockReport& report;
};

// Holds a host of four slots with the probing effect in slot 0 and a row showing that slot.
struct RowFixture : ::testing::Test
{
    void SetUp() override
    {
        runOnMessageThread ([this]
        {
            MySharedData::ensureStyleSheet();
            host = std::make_unique<EffectsHost>();

            // A new host has one slot, so this adds three.
            while (host->getNumSlots() < 4)
                host->addSlot();

            slot = host->getSlot (0);
            node = slot->effect.get();
            auto* effect = new EffectRowEditorEffect (node, report);
            slot->effect->installInternalPlugin (effect, "custom-Test Effect-1-4d");
            // updateEffect makes the node follow the description, and an empty one empties the
            // slot, so the description must be set before the call.
            slot->description = effect->getPluginDescription();
            slot->updateEffect();
            row = std::make_unique<EffectRowUI> (slot.get());
        });
        drainMessageQueue();
    }

    // The row goes before the slot and the host it shows. A test may already have reset some of
    // these; resetting an empty pointer does nothing.
    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            PluginWindow::closeAllWindows();
            row.reset();
            slot = nullptr;
            host.reset();
            // The list of rows is global, so an entry left here would reach into the next test.
            EXPECT_TRUE (openEffectViewRows.isEmpty());
        });
        drainMessageQueue();
    }

    int gainMenuResult() const { return testing_support::effectMenuResultFor (*host->sharedData, "Gain"); }

    std::unique_ptr<EffectsHost> host;
    PluginReferencer::Ptr slot;
    PluginEffect* node = nullptr;
    // Declared before the row, hence destroyed after it: an editor that dies with the row can
    // still write here.
    EffectRowLockReport report;
    std::unique_ptr<EffectRowUI> row;
};

TEST_F (RowFixture, TheRowTakesItsSizeAndLimitsFromTheEditor)
{
    runOnMessageThread ([this]
    {
        ASSERT_NE (row->getEditor(), nullptr);
        EXPECT_EQ (row->getWidth(), 320);
        EXPECT_EQ (row->getHeight(), 220);
        EXPECT_EQ (row->getEditor()->getPosition(), juce::Point<int> (20, 22));
        EXPECT_EQ (row->constrainer.getMinimumWidth(), 210);
        EXPECT_EQ (row->constrainer.getMinimumHeight(), 140);
        EXPECT_EQ (row->constrainer.getMaximumWidth(), 600);
        EXPECT_EQ (row->constrainer.getMaximumHeight(), 600);
        EXPECT_TRUE (openEffectViewRows.contains (row.get()));
        EXPECT_EQ (row->getComponentID(), "Effect0");
        EXPECT_EQ (row->getName(), "Test Effect");

        EXPECT_EQ (row->getTooltip(), "Effect Control\nAdd an effect here");
        EXPECT_EQ (row->loadButton.getTooltip(), "Load\nLoad a sample, or manage the library");
        EXPECT_EQ (row->viewButton.getTooltip(), "View Plugin\nView the UI");
        EXPECT_EQ (row->automationButton.getTooltip(), "Automation Control");
        EXPECT_EQ (row->saveButton.getTooltip(), "save preset");
        EXPECT_EQ (row->browseButton.getTooltip(), "browse presets");

        // The buttons sit side by side from the right: 303 + 15 ends 2 pixels short of the width
        // of 320, and 288 + 15 ends where the load button begins.
        EXPECT_EQ (row->loadButton.getBounds(), juce::Rectangle<int> (303, 2, 15, 15));
        EXPECT_TRUE (row->loadButton.getToggleState());
        EXPECT_EQ (row->viewButton.getBounds(), juce::Rectangle<int> (288, 2, 15, 15));
    });
}

TEST_F (RowFixture, TheAutomationButtonWidensTheRowBy250AndBack)
{
    runOnMessageThread ([this]
    {
        row->setSize (400, 220);
        row->automationButton.triggerClick();
    });
    drainMessageQueue();

    runOnMessageThread ([this]
    {
        // 400 + 250 for the opened panel, which starts 17 pixels left of the old right edge, at
        // 383.
        EXPECT_EQ (row->getWidth(), 650);
        EXPECT_EQ (row->automation.getX(), 383);
        EXPECT_EQ (row->automation.getY(), 20);
        EXPECT_EQ (row->automation.getWidth(), 250);
        EXPECT_LE (row->automation.getHeight(), 165);
        row->automationButton.triggerClick();
    });
    drainMessageQueue();

    runOnMessageThread ([this] { EXPECT_EQ (row->getWidth(), 400); });
}

// While an effect is loaded the load button is toggled on, and a click then removes the effect.
TEST_F (RowFixture, TheLoadButtonRemovesTheEffectAndItsEditorOutsideTheLocks)
{
    runOnMessageThread ([this] { row->loadButton.triggerClick(); });
    drainMessageQueue();

    runOnMessageThread ([this]
    {
        EXPECT_FALSE (slot->effect->hostsProcessor());
        EXPECT_EQ (row->getEditor(), nullptr);
        EXPECT_FALSE (openEffectViewRows.contains (row.get()));
        EXPECT_FALSE (row->loadButton.getToggleState());
        const int w = row->getWidth(), h = row->getHeight();
        // Without an effect the button grows to 30 by 30 in the middle of the row; a row of 320 by
        // 220 would put it at 145, 93.
        EXPECT_EQ (row->loadButton.getBounds(), juce::Rectangle<int> (w / 2 - 15, h / 2 - 17, 30, 30));
        EXPECT_FALSE (row->viewButton.isVisible());
    });

    EXPECT_EQ (report.editorsDestroyed, 1);
    EXPECT_TRUE (report.effectLockFree);
    EXPECT_TRUE (report.callbackLockFree);
}

// The removal starts at the slot here, not at the row, so the row has to give up its editor on the
// slot's notice.
TEST_F (RowFixture, ClearingTheSlotReleasesTheEditorBeforeTheProcessorGoes)
{
    runOnMessageThread ([this] { slot->clearProcessor(); });
    drainMessageQueue();

    runOnMessageThread ([this]
    {
        EXPECT_FALSE (slot->effect->hostsProcessor());
        EXPECT_EQ (row->getEditor(), nullptr);
        EXPECT_FALSE (openEffectViewRows.contains (row.get()));
    });

    EXPECT_EQ (report.editorsDestroyed, 1);
    EXPECT_TRUE (report.effectLockFree);
    EXPECT_TRUE (report.callbackLockFree);
}

TEST_F (RowFixture, DeleteRemovesTheEffectOnlyInAFocusedRow)
{
    runOnMessageThread ([this]
    {
        // The row needs a window around it before it can take keyboard focus.
        ShownView view (*row, { 50, 50, 320, 220 });
        const juce::KeyPress del (juce::KeyPress::deleteKey);

        EXPECT_FALSE (row->keyPressed (del, row.get()));
        EXPECT_TRUE (slot->effect->hostsProcessor());
        EXPECT_FALSE (slot->pendingClear.load());

        ASSERT_TRUE (view.takeFocus());
        row->grabKeyboardFocus();
        ASSERT_TRUE (row->hasKeyboardFocus (false));
        // Even with focus, delete together with ctrl is left unhandled.
        EXPECT_FALSE (row->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::ctrlModifier, 0), row.get()));
        EXPECT_FALSE (slot->pendingClear.load());

        EXPECT_TRUE (row->keyPressed (del, row.get()));
        // The key only marks the slot for clearing, yet the editor is gone at once; the drain at
        // the end lets the clearing finish.
        EXPECT_TRUE (slot->pendingClear.load());
        EXPECT_EQ (row->getEditor(), nullptr);
        EXPECT_EQ (row->getParentComponent(), &view.getWindow()) << "the row stays";

        row->setVisible (false);
    });
    drainMessageQueue();
}

TEST_F (RowFixture, ReplacingTheEffectFromAPanelKeepsTheNewOne)
{
    const int gain = gainMenuResult();
    ASSERT_GT (gain, 0);

    runOnMessageThread ([&] { EffectMenu::handleResult (gain, slot.get()); });
    drainMessageQueue();

    runOnMessageThread ([this]
    {
        ASSERT_TRUE (slot->effect->hostsProcessor());
        EXPECT_EQ (slot->effect->getProcessor()->getName(), "Gain");
        EXPECT_EQ (slot->description.name, "Gain");
        // Gain brings its own editor: the row shows it, sized around it.
        EXPECT_NE (dynamic_cast<GainUI*> (row->getEditor()), nullptr);
        EXPECT_TRUE (openEffectViewRows.contains (row.get()));
        EXPECT_EQ (row->getName(), "Gain");
        // The new editor's width of 150 plus the same margin of 20 as before.
        EXPECT_EQ (row->getWidth(), 150 + 20);
    });

    // Only the replaced effect writes to this report, so one means its editor went exactly once.
    EXPECT_EQ (report.editorsDestroyed, 1);
    EXPECT_TRUE (report.effectLockFree);
    EXPECT_TRUE (report.callbackLockFree);
}

TEST_F (RowFixture, DeletingTheHostWhileARowShowsItsEffectLeavesNoEditorBehind)
{
    runOnMessageThread ([this]
    {
        host.reset();
        // The row keeps the slot, its node and the effect alive; it lays out
        // without the host.
        EXPECT_EQ (row->getEffectsHost(), nullptr);
        row->setSize (400, 220);
        row->slotChanged();
        // The id carries the slot's index, which is -1 without a host to look it up in.
        EXPECT_EQ (row->getComponentID(), "Effect-1");
        row.reset();
        EXPECT_TRUE (openEffectViewRows.isEmpty());
        slot = nullptr;
    });
    drainMessageQueue();
    EXPECT_EQ (report.editorsDestroyed, 1);
}
} // namespace
