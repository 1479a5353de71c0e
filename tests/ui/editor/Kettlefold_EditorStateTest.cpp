// The standalone's Options menu on an open editor: save the state, reset to a
// new processor with a new editor, load the state back. The mixer strips'
// values, and the gains they give, come back as they were saved.
#include "ui/editor/KettlefoldStage.h"

#include "sampler/SamplePlayer.h"
#include "support/TreeDifferences.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
using namespace testing_support;

class KettlefoldEditorState : public KettlefoldStageTest
{
protected:
    // Every strip's node: the six players', then the thru and beats paths'.
    std::vector<AudioNode*> nodes() const
    {
        std::vector<AudioNode*> all;

        for (auto* player : proc->players)
            all.push_back (&player->node);

        all.push_back (&proc->thruNode);
        all.push_back (&proc->beatsNode);
        return all;
    }

    struct Strip
    {
        float volume, pan, mute, solo;
        std::array<float, 2> gains;
    };

    std::vector<Strip> readStrips() const
    {
        std::vector<Strip> strips;

        runOnMessageThread ([&]
        {
            for (auto* n : nodes())
            {
                n->updateGains();
                strips.push_back ({ n->volume.getPlainValue(), n->pan.getPlainValue(), n->mute.getPlainValue(),
                                    n->solo.getPlainValue(), { n->gainRamps[0].target, n->gainRamps[1].target } });
            }
        });

        return strips;
    }

    // Options -> Reset to default state: the editor and the processor go, a new
    // processor is made, prepared and shown in a new editor.
    void resetToDefaultState()
    {
        closeEditor();
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            proc->releaseResources();
            proc.reset (dynamic_cast<KettlerunProc*> (createPluginFilter()));
            proc->setRateAndBufferSizeDetails (44100.0, 512);
            proc->prepareToPlay (44100.0, 512);
        }));
        ASSERT_TRUE (waitFor ([this] { return ! proc->isLoadingState(); }, 10000));
        openEditor();
    }

    juce::ValueTree savedTree() const
    {
        juce::MemoryBlock block;
        runOnMessageThread ([&] { proc->getStateInformation (block); });
        return juce::ValueTree::readFromData (block.getData(), block.getSize());
    }
};

TEST_F (KettlefoldEditorState, SaveResetAndLoadBringBackEveryStripsMixWithTheEditorOpen)
{
    openEditor();
    showPage (mixPage);

    // The first pad is muted by its strip's own button, as a user does.
    auto& firstStrip = *editor->mixerStrips[0];
    clickOn (firstStrip.muteButton);
    ASSERT_EQ (proc->players[0]->node.mute.getPlainValue(), 1.0f);

    runOnMessageThread ([&]
    {
        const auto all = nodes();

        for (size_t i = 0; i < all.size(); ++i)
        {
            auto& n = *all[i];
            n.volume.setPlainValue (-3.0f - 2.0f * (float) i);

            // The thru and beats paths show and keep only their volume.
            if (i < (size_t) KettlerunProc::numPads)
            {
                n.pan.setPlainValue (i % 2 == 0 ? 30.0f : -45.0f);

                if (i > 0)
                    n.mute.setPlainValue (i % 2 == 0 ? 1.0f : 0.0f);

                n.solo.setPlainValue (i % 3 == 0 ? 1.0f : 0.0f);
            }
        }
    });
    drainMessageQueue();

    const auto before = readStrips();
    juce::MemoryBlock saved;
    runOnMessageThread ([&] { proc->getStateInformation (saved); });
    const auto first = juce::ValueTree::readFromData (saved.getData(), saved.getSize());

    resetToDefaultState();
    showPage (mixPage);
    ASSERT_EQ (proc->players[0]->node.mute.getPlainValue(), 0.0f);

    runOnMessageThread ([&] { proc->setStateInformation (saved.getData(), (int) saved.getSize()); });
    // Only an applied restore clears "dirty".
    ASSERT_TRUE (waitFor ([&] { return savedTree().hasProperty ("dirty") && ! proc->isLoadingState(); }, 20000));

    // The views' timers and the loaded values' notices run before anything is read.
    for (int i = 0; i < 10; ++i)
    {
        juce::Thread::sleep (30);
        drainMessageQueue();
    }

    const auto after = readStrips();
    ASSERT_EQ (after.size(), before.size());

    for (size_t i = 0; i < before.size(); ++i)
    {
        SCOPED_TRACE ("strip " + juce::String ((int) i));
        EXPECT_FLOAT_EQ (after[i].volume, before[i].volume);
        EXPECT_NEAR (after[i].pan, before[i].pan, 1.0e-4f);
        EXPECT_EQ (after[i].mute, before[i].mute);
        EXPECT_EQ (after[i].solo, before[i].solo);
        EXPECT_FLOAT_EQ (after[i].gains[0], before[i].gains[0]);
        EXPECT_FLOAT_EQ (after[i].gains[1], before[i].gains[1]);
    }

    // The new editor's first strip shows the loaded mute.
    runOnMessageThread ([&]
    {
        auto* shown = editor->mixerStrips[0]->muteButton.getMidiParam();
        ASSERT_NE (shown, nullptr);
        EXPECT_EQ (shown->getPlainValue(), 1.0f);
    });

    const auto diff = treeDifferences (first, savedTree());
    EXPECT_TRUE (diff.isEmpty()) << diff.joinIntoString ("\n");
}
} // namespace
