/*
 * Runs one effects chain from three sides at once and checks its sound. The message thread builds
 * the host, its views and two saved trees, then changes slots through those views for ten seconds.
 * Meanwhile one thread renders sine blocks through the host and counts bad samples, and another
 * loads the two trees in turn. Both workers hold references to the host, so they are joined before
 * the views, and then the host, are destroyed on the message thread.
 */
#include "effects/host/EffectMenu.h"
#include "effects/host/EffectPanel.h"
#include "effects/host/EffectRowUI.h"
#include "effects/host/EffectsHost.h"
#include "effects/host/EffectsRack.h"
#include "plugin/MySharedData.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace testing_support;

// A chain rendered by an audio thread while the message thread, through the
// views only, loads, clears and replaces "Gain", and a load-save thread
// applies chains that ask for six slots.
TEST (EffectsRackStress, EffectsComeAndGoWhileTheChainRenders)
{
    std::unique_ptr<EffectsHost> host;
    std::unique_ptr<EffectsRack> rack;
    std::unique_ptr<EffectPanel> secondPanel;
    juce::OwnedArray<EffectRowUI> rows;
    int gainResult = -1;
    juce::String gainIdentifier;
    juce::ValueTree withGain ("player"), withoutGain ("player");

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        host = std::make_unique<EffectsHost>();
        host->prepareToPlay (44100.0, 512);
        const auto list = host->sharedData->getEffectPluginList();

        for (int i = 0; i < list.size(); ++i)
            if (list[i].name == "Gain")
            {
                gainResult = PluginReferencer::firstMenuItemId + i;
                gainIdentifier = list[i].createIdentifierString();
            }

        rack = std::make_unique<EffectsRack> (host.get());
        secondPanel = std::make_unique<EffectPanel> (host->getSlot (1));

        // The rack above has grown the host to four slots, so existing slots 0 to 3 are there for
        // the rows; rows built before it could find fewer.
        for (int i = 0; i < 4; ++i)
            rows.add (new EffectRowUI (host->getExistingSlot (i)));

        // Two saved chains of six slots: one with "Gain" in slot 3, one empty.
        EffectsHost source;
        source.getSlot (5);
        source.saveState (withoutGain);
        EffectMenu::handleResult (gainResult, source.getSlot (3).get());
        // This lambda occupies the message thread, so nothing queued can run before the save
        // below; the slot is updated by a direct call instead.
        source.getSlot (3)->updateEffect();
        source.saveState (withGain);
    }));
    ASSERT_GT (gainResult, 0);
    drainMessageQueue();

    std::atomic<bool> running { true };
    std::atomic<int> badSamples { 0 }, blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        const double step = juce::MathConstants<double>::twoPi * 1000.0 / 44100.0;
        float input[512];

        while (running)
        {
            for (int i = 0; i < 512; ++i)
            {
                input[i] = 0.5f * (float) std::sin (phase);
                phase += step;
            }

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, 512);

            midi.clear();
            host->processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                {
                    const float out = block.getSample (ch, i);

                    // The output may be as large as the input or smaller, so bypass, silence and
                    // attenuation pass: for an input of 0.5 the limit is 0.500001. The finite test
                    // is needed because a NaN would compare false and go uncounted.
                    if (! std::isfinite (out) || std::abs (out) > std::abs (input[i]) + 1.0e-6f)
                        ++badSamples;
                }

            ++blocks;
        }
    });

    struct Loader : juce::Thread
    {
        Loader (EffectsHost& h, juce::ValueTree a, juce::ValueTree b) : juce::Thread ("load-save"), host (h), one (a), two (b) {}

        void run() override
        {
            for (int i = 0; i < 40 && ! threadShouldExit(); ++i)
            {
                host.loadState (i % 2 == 0 ? one : two);
                ++loads;
                wait (20);
            }
        }

        EffectsHost& host;
        juce::ValueTree one, two;
        std::atomic<int> loads { 0 };
    } loader (*host, withGain, withoutGain);
    loader.startThread();

    const auto end = juce::Time::getMillisecondCounter() + 10000;

    for (int round = 0; juce::Time::getMillisecondCounter() < end; ++round)
    {
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            auto* panel = rack->panels[round % 4];

            // As 4 and 5 share no factor, 20 rounds go through each pairing of position and
            // action: round 7 calls removeEffect on row 3, round 11 drops on panel 3.
            switch (round % 5)
            {
                case 0: EffectMenu::handleResult (gainResult, panel->getSlot()); break;
                case 1:
                {
                    const juce::DragAndDropTarget::SourceDetails drag (juce::var (gainIdentifier), nullptr, {});
                    panel->itemDropped (drag);
                    break;
                }
                case 2: rows[round % 4]->removeEffect(); break;
                case 3: EffectMenu::handleResult (gainResult, secondPanel->getSlot()); break;
                default: rows[round % 4]->loadButton.triggerClick(); break;
            }
        }));
        // triggerClick only posts its click, so the button's handler runs during this drain,
        // before the next round.
        drainMessageQueue();
    }

    // The loader ends first, while audio still renders, so even its last load is applied to a
    // chain in use.
    loader.signalThreadShouldExit();
    ASSERT_TRUE (loader.waitForThreadToExit (20000));
    EXPECT_GT (loader.loads.load(), 0);

    running = false;
    audio.join();
    // No bad samples would mean nothing if hardly any blocks had been rendered.
    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (badSamples.load(), 0);

    runOnMessageThread ([&]
    {
        rows.clear();
        secondPanel.reset();
        rack.reset();
        host.reset();
    });
    drainMessageQueue();
}
} // namespace
