/*
 * Drives a container of control buttons inside a running processor: how its buttons are laid out,
 * how a click replaces them with a section, and how the section and then the container itself are
 * closed. The fixture builds a container on the second player's host and plays the owner's part by
 * supplying onRemove, which deletes the container and clears the fixture's pointer. Component work
 * runs on the message thread, and the queue is drained between a triggered click and the checks on
 * its effect. The last test looks at the whole set of controls a host creates, of which this
 * container is one.
 */
#include "effects/host/ControlsContainer.h"

#include "effects/host/AutomationControl.h"
#include "effects/host/EffectRowUI.h"
#include "effects/host/EffectsRack.h"
#include "engine/KettlerunProcFixture.h"
#include "plugin/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/sampler/AudioNodeUI.h"
#include "ui/sampler/SamplePlayerUI.h"
#include "ui/sampler/SimpleHolder.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

TEST (ControlsContainer, ButtonsStandInColumnsOfSixAtHeight150)
{
    RunningKettlerun kettle;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        ControlsContainer container (kettle.proc->players[0]->getEffectsHost());
        EXPECT_EQ (container.getName(), "Control");
        EXPECT_EQ (container.getComponentID(), "Controls");
        EXPECT_EQ (container.getTooltip(), "Dynamic Control\n select a control to view");
        ASSERT_EQ (container.sectionButtons.size(), 8);
        const int ys[] { 20, 41, 62, 83, 104, 125 };

        for (int i = 0; i < 8; ++i)
        {
            auto* button = container.sectionButtons[i];
            // The index picks the column by i < 6 and the row by i % 6, so button 5 stands at (20,
            // 125), button 6 at (90, 20) and button 7 at (90, 41). Rows are 21 apart.
            EXPECT_EQ (button->getPosition(), juce::Point<int> (i < 6 ? 20 : 90, ys[i % 6])) << i;
            EXPECT_EQ (button->getWidth(), 70) << i;
            EXPECT_TRUE (button->isVisible()) << i;
        }

        // Two columns of 70 between margins of 20 give 20 + 70 + 70 + 20 = 180.
        EXPECT_EQ (container.getWidth(), 180);
        EXPECT_EQ (container.getHeight(), 150);

        // Without a host there are no buttons and nothing to open.
        ControlsContainer orphan (nullptr);
        EXPECT_TRUE (orphan.sectionButtons.isEmpty());
    }));
}

struct ContainerFixture : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            MySharedData::ensureStyleSheet();
            host = kettle.proc->players[1]->getEffectsHost();
            parent.setSize (800, 400);
            container = new ControlsContainer (host);
            parent.addAndMakeVisible (container);
            // With this handler set, the container leaves its own deletion to the handler.
            // Clearing the pointer matters twice: tests read it to see the removal, and TearDown
            // would otherwise delete the same object again.
            container->onRemove = [this] (DynamicControl& row)
            {
                ++removed;
                parent.removeChildComponent (&row);
                delete &row;
                container = nullptr;
            };
        }));
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            // After a test that removed the container this deletes a null pointer, which does
            // nothing. Otherwise the component detaches from its parent as it is destroyed, so it
            // has to go while parent still exists.
            delete container;
            container = nullptr;
        });
        drainMessageQueue();
    }

    RunningKettlerun kettle;
    EffectsHost* host = nullptr;
    juce::Component parent;
    ControlsContainer* container = nullptr;
    int removed = 0;
};

TEST_F (ContainerFixture, TheRackOpensInsideAndDeleteClosesItThenRemovesTheContainer)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        // triggerClick posts its click to the message queue, so the section exists only after the
        // drain that follows this block.
        container->sectionButtons[5]->triggerClick();
    }));
    drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto* rack = dynamic_cast<EffectsRack*> (container->getSection());
        ASSERT_NE (rack, nullptr);
        // The container widens to fit the rack: 20 on the left, 395 for the rack and 10 on the
        // right make 425. The close button ends at 411 + 12 = 423, in the strip above the rack.
        EXPECT_EQ (container->getWidth(), 425);
        EXPECT_EQ (container->getHeight(), 150);
        EXPECT_EQ (rack->getBounds(), juce::Rectangle<int> (20, 20, 395, 125));
        EXPECT_EQ (container->closeButton.getBounds(), juce::Rectangle<int> (411, 2, 12, 12));
        EXPECT_EQ (container->getName(), "Effects Rack");

        for (auto* panel : rack->panels)
            EXPECT_TRUE (panel->pad.getWidth() > 0 && panel->pad.isVisible());

        for (auto* button : container->sectionButtons)
            EXPECT_FALSE (button->isVisible());

        EXPECT_EQ (container->getTooltip(), "Effects Rack\nQuick control of an effects chain");

        const juce::KeyPress del (juce::KeyPress::deleteKey);
        // A modifier makes it a different key press, which is refused and leaves the section open.
        EXPECT_FALSE (container->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0), container));
        EXPECT_NE (container->getSection(), nullptr);

        // The first delete only closes the section and brings the container's own name back; the
        // handler is not called yet.
        EXPECT_TRUE (container->keyPressed (del, container));
        EXPECT_EQ (container->getSection(), nullptr);
        EXPECT_EQ (container->getName(), "Control");
        EXPECT_EQ (removed, 0);

        // With no section left, the same key now reaches onRemove. The handler deletes the
        // container during this call, so from here on only the fixture's own members may be read.
        EXPECT_TRUE (container->keyPressed (del, container));
        EXPECT_EQ (removed, 1);
        EXPECT_EQ (container, nullptr);
        EXPECT_EQ (parent.getNumChildComponents(), 0);
    }));
}

TEST_F (ContainerFixture, AutomationOpensOnThePlayerAndTheCloseButtonCloses)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        container->sectionButtons[6]->triggerClick();
    }));
    drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto* automation = dynamic_cast<AutomationControl*> (container->getSection());
        ASSERT_NE (automation, nullptr);
        EXPECT_EQ (automation->getPlugin(), kettle.proc->players[1]);
        container->closeButton.triggerClick();
    }));
    drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([this] { EXPECT_EQ (container->getSection(), nullptr); }));
}

TEST_F (ContainerFixture, NarrowOrLowContainersLayOutWithoutButtonsOrCrashes)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        // A width at or below 25 is kept as it is set.
        container->setSize (20, 150);

        for (auto* button : container->sectionButtons)
            EXPECT_FALSE (button->isVisible());

        // The sweep goes through the small heights pixel by pixel, since subtracting margins from
        // a small height is where a negative button height could arise.
        for (int h = 20; h <= 48; ++h)
        {
            container->setSize (180, h);

            for (auto* button : container->sectionButtons)
                EXPECT_GE (button->getHeight(), 0) << h;
        }

        // Opening a null section is accepted and leaves the container without one.
        container->openSection (nullptr);
        EXPECT_EQ (container->getSection(), nullptr);
    }));
}
} // namespace

namespace
{
TEST (SamplePlayerControls, AreTheMixerTheTransportTheContainerAndOneRowPerSlot)
{
    testing_support::RunningKettlerun kettle;

    ASSERT_TRUE (testing_support::runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        auto* host = kettle.proc->players[0]->getEffectsHost();

        while (host->getNumSlots() < 4)
            host->addSlot();

        // The array owns the created components and deletes them at the end of this block, still
        // on the message thread and before the processor goes.
        juce::OwnedArray<juce::Component> controls;
        controls.addArray (host->createControls());
        // Three fixed controls come first, then one row for each of the four slots: 3 + 4 = 7.
        ASSERT_EQ (controls.size(), 7);

        auto* mixer = dynamic_cast<SimpleHolder*> (controls[0]);
        ASSERT_NE (mixer, nullptr);
        EXPECT_NE (dynamic_cast<AudioNodeUI*> (mixer->getChild()), nullptr);
        auto* transport = dynamic_cast<SimpleHolder*> (controls[1]);
        ASSERT_NE (transport, nullptr);
        EXPECT_NE (dynamic_cast<SamplePlayerUI*> (transport->getChild()), nullptr);
        EXPECT_NE (dynamic_cast<ControlsContainer*> (controls[2]), nullptr);

        for (int i = 0; i < 4; ++i)
        {
            // Rows follow slot order from index 3, so slot 0 is controls[3] with the ID "Effect0"
            // and slot 3 is controls[6] with "Effect3".
            auto* row = dynamic_cast<EffectRowUI*> (controls[3 + i]);
            ASSERT_NE (row, nullptr) << i;
            EXPECT_EQ (row->getComponentID(), "Effect" + juce::String (i));
        }
    }));
}
} // namespace
