#include "effects/host/EffectsHost.h"
#include "engine/KettlerunProcFixture.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// Puts audio straight into a player's clip, as a finished load leaves it.
void fillClip (SamplePlayer& p, int length, float level)
{
    {
        const juce::ScopedLock sl (p.clip->lock);
        p.clip->buffer = makeBuffer (2, length, [level] (int, int) { return level; });
    }

    p.shifter.setClip (&p.clip->buffer, p.clip.get());
}

int firstNonZero (const juce::AudioBuffer<float>& b, int n)
{
    for (int i = 0; i < n; ++i)
        if (b.getSample (0, i) != 0.0f)
            return i;

    return -1;
}

TEST (KettlerunProcPlayers, AClipNoteSoundsItsPadsPlayerInTheBeatsPathFromItsOffset)
{
    RunningKettlerun kettle (44100.0, 512);
    auto& proc = *kettle.proc;
    proc.beatClip.recording = false;
    fillClip (*proc.players[2], 200000, 0.5f);
    // Lands inside a block, not on its edge.
    proc.beatClip.getRow (66)->addNote (1.03f, 0.5f, 1.0f);

    const int n = kettle.blockSize;
    int blocksWithNote = 0;

    for (int b = 0; b < 2 * kettle.samplesPerBar() / n && blocksWithNote == 0; ++b)
    {
        auto audio = makeBuffer (2, n, [] (int, int) { return 0.0f; });
        juce::MidiBuffer midi;
        kettle.run (audio, midi);

        int noteOffset = -1;

        for (const auto m : midi)
            if (m.getMessage().isNoteOn() && m.getMessage().getNoteNumber() == 66)
                noteOffset = m.samplePosition;

        const auto& beats = proc.beatsNode.getBuffer();
        const auto& pad2 = proc.players[2]->node.getBuffer();

        for (int other : { 0, 1, 3, 4, 5 })
            EXPECT_EQ (proc.players[other]->node.getBuffer().getMagnitude (0, n), 0.0f) << other;

        if (noteOffset < 0)
        {
            ASSERT_EQ (beats.getMagnitude (0, n), 0.0f) << "block " << b;
            continue;
        }

        ++blocksWithNote;
        ASSERT_GT (noteOffset, 0);
        EXPECT_NEAR (firstNonZero (pad2, n), noteOffset, 1);
        EXPECT_NEAR (firstNonZero (beats, n), noteOffset, 1);
        EXPECT_GT (beats.getMagnitude (0, noteOffset + 2, n - noteOffset - 2), 0.05f);
    }

    EXPECT_EQ (blocksWithNote, 1);
}

TEST (KettlerunProcPlayers, PlayersAreNamedByPadAndKnownToTheAnalysis)
{
    // A second processor numbers its players from 0 again.
    for (int instance = 0; instance < 2; ++instance)
    {
        MessageThreadOwned<KettlerunProc> proc;
        ASSERT_EQ (proc->players.size(), KettlerunProc::numPads);

        for (int i = 0; i < KettlerunProc::numPads; ++i)
        {
            auto* host = proc->players[i]->getEffectsHost();
            EXPECT_EQ (host->name.toString(), "Sampler" + juce::String (i));
            EXPECT_EQ (host->getDisplayName(), "Sampler " + juce::String (i + 1));
        }
    }
}

TEST (KettlerunProcPlayers, StateKeepsEachPlayerInItsOwnSamplerChild)
{
    MessageThreadOwned<KettlerunProc> proc;
    proc->players[3]->setCuePoint (0, 0.3f);
    proc->players[1]->setCuePoint (2, 0.7f);

    juce::ValueTree saved ("state");
    proc->saveExtraState (saved);

    ASSERT_EQ (saved.getNumChildren(), KettlerunProc::numPads);

    for (int i = 0; i < KettlerunProc::numPads; ++i)
    {
        auto child = saved.getChildWithName ("Sampler" + juce::String (i));
        ASSERT_TRUE (child.isValid()) << i;
        EXPECT_TRUE (child.getChildWithName (proc->players[i]->getStateIdentifier()).isValid()) << i;
    }

    proc->players[3]->setCuePoint (0, 0.9f);
    proc->players[1]->setCuePoint (2, 0.1f);
    proc->loadExtraState (saved);

    EXPECT_FLOAT_EQ (proc->players[3]->getCuePoint (0), 0.3f);
    EXPECT_FLOAT_EQ (proc->players[1]->getCuePoint (2), 0.7f);
}

TEST (KettlerunProcPlayers, AStateWithoutSamplerChildrenClearsEveryPlayer)
{
    MessageThreadOwned<KettlerunProc> proc;
    fillClip (*proc->players[4], 1000, 0.5f);
    ASSERT_GT (proc->players[4]->getClipLength(), 0);

    juce::ValueTree preset ("state");
    proc->loadExtraState (preset);

    EXPECT_EQ (preset.getNumChildren(), KettlerunProc::numPads);

    for (auto* player : proc->players)
        EXPECT_EQ (player->getClipLength(), 0);
}
} // namespace
