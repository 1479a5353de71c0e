#include "effects/host/EffectsHost.h"
#include "engine/KettlerunProcFixture.h"
#include "sampler/LoopRecordHelper.h"
#include "support/AllocationCounter.h"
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
        p.clip->publishLength();
    }

    p.shifter.setClip (&p.clip->buffer, p.clip.get());
}

// A clip of noise, different for every pad.
void fillNoise (SamplePlayer& p, int length, int seed)
{
    juce::Random random (seed);
    fillClip (p, length, 0.0f);

    const juce::ScopedLock sl (p.clip->lock);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            p.clip->buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
}

// A looping pad reading its clip at "Tempo" ratio, started at once.
void startLoop (SamplePlayer& p, float tempo)
{
    p.entranceType = 0;
    p.setLooping (true);
    p.getPlayerParameter (SamplePlayer::tempoIndex).setPlainValue (tempo);
    p.getPlayerParameter (SamplePlayer::syncLockIndex).setPlainValue (0.0f);
    p.loopPoints[1]->setPlainValue (1.0f);
    p.startNote (0, 1.0f);
}

void runSilentBlocks (RunningKettlerun& kettle, int blocks)
{
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> audio (2, kettle.blockSize);
        audio.clear();
        juce::MidiBuffer midi;
        kettle.run (audio, midi);
    }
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
    proc->players[3]->loopPoints[1]->setPlainValue (0.3f);
    proc->players[1]->loopPoints[1]->setPlainValue (0.7f);
    proc->players[1]->entranceType = 0;

    juce::ValueTree saved ("state");
    proc->saveExtraState (saved);

    // One child per pad, the thru and beats slots' chain and their routing.
    ASSERT_EQ (saved.getNumChildren(), KettlerunProc::numPads + 2);
    EXPECT_TRUE (saved.getChildWithName ("effectsChain").isValid());
    EXPECT_TRUE (saved.getChildWithName ("slotRouting").isValid());

    for (int i = 0; i < KettlerunProc::numPads; ++i)
    {
        auto child = saved.getChildWithName ("Sampler" + juce::String (i));
        ASSERT_TRUE (child.isValid()) << i;
        EXPECT_TRUE (child.getChildWithName (proc->players[i]->getStateIdentifier()).isValid()) << i;
    }

    proc->players[3]->loopPoints[1]->setPlainValue (0.9f);
    proc->players[1]->loopPoints[1]->setPlainValue (0.1f);
    proc->players[1]->entranceType = 1;
    proc->loadExtraState (saved);

    // Each player applies its child on its own load-save thread.
    EXPECT_TRUE (waitFor ([&]
                          {
                              return proc->players[1]->entranceType.load() == 0
                                     && proc->players[3]->loopPoints[1]->getPlainValue() != 0.9f;
                          },
                          5000));
    EXPECT_FLOAT_EQ (proc->players[3]->loopPoints[1]->getPlainValue(), 0.3f);
    EXPECT_FLOAT_EQ (proc->players[1]->loopPoints[1]->getPlainValue(), 0.7f);
    EXPECT_FLOAT_EQ (proc->players[0]->loopPoints[1]->getPlainValue(), 0.0f);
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

TEST (KettlerunProcPlayers, HostMidiLaterInTheBlockOutlivesSoundingPads)
{
    RunningKettlerun kettle (44100.0, 512);
    auto& proc = *kettle.proc;
    proc.beatClip.recording = false;

    for (int i = 0; i < KettlerunProc::numPads; ++i)
        fillNoise (*proc.players[i], 100000, i + 1);

    startLoop (*proc.players[0], 1.5f);
    proc.players[3]->startNote (0, 1.0f);
    runSilentBlocks (kettle, 4);
    ASSERT_GT (proc.players[0]->node.getBuffer().getMagnitude (0, 512), 0.0f);
    ASSERT_GT (proc.players[3]->node.getBuffer().getMagnitude (0, 512), 0.0f);

    // Each player passes on only the block's early events; the output keeps them all.
    for (int position : { 0, 50, 120, 511 })
    {
        juce::AudioBuffer<float> audio (2, 512);
        audio.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 99), position);
        kettle.run (audio, midi);

        int found = 0;

        for (const auto m : midi)
            if (m.getMessage().isController() && m.samplePosition == position)
                ++found;

        EXPECT_EQ (found, 1) << position;
    }
}

TEST (KettlerunProcPlayers, PadsRecordingInTheSameBlockEachCaptureTheInput)
{
    RunningKettlerun kettle (44100.0, 512);
    auto& proc = *kettle.proc;

    for (int pad : { 1, 2, 4 })
        runOnMessageThread ([&] { proc.players[pad]->prepareRecording(); });

    const int blocks = 8;

    for (int b = 0; b < blocks; ++b)
    {
        auto audio = makeBuffer (2, 512, [] (int c, int) { return c == 0 ? 0.25f : -0.125f; });
        juce::MidiBuffer midi;
        kettle.run (audio, midi);
    }

    for (int pad : { 1, 2, 4 })
    {
        auto& player = *proc.players[pad];
        ASSERT_TRUE (player.recording.load()) << pad;
        const juce::ScopedLock sl (player.clip->lock);
        const auto& recorded = player.clip->buffer;
        ASSERT_GE (recorded.getNumSamples(), blocks * 512) << pad;
        // The first block starts the recording; every later one is written whole.
        EXPECT_EQ (recorded.getSample (0, 3 * 512), 0.25f) << pad;
        EXPECT_EQ (recorded.getSample (1, 3 * 512), -0.125f) << pad;
        EXPECT_EQ (recorded.getSample (0, (blocks - 1) * 512 - 1), 0.25f) << pad;
    }
}

// A clip note-off ends a pad only in sample mode, or once its sample has played out.
TEST (KettlerunProcPlayers, ClipNoteOffsReleaseOnlySamplePads)
{
    struct Case
    {
        int mode;
        bool stillSounding;
    };

    for (const auto& c : { Case { SamplePlayer::loopMode, true }, Case { SamplePlayer::drumMode, true },
                           Case { SamplePlayer::sampleMode, false }, Case { SamplePlayer::trackMode, true } })
    {
        SCOPED_TRACE (c.mode);
        RunningKettlerun kettle (44100.0, 512);
        auto& proc = *kettle.proc;
        proc.beatClip.recording = false;
        auto& player = *proc.players[1];
        fillNoise (player, 200000, 5);

        if (c.mode == SamplePlayer::loopMode)
        {
            player.entranceType = 0;
            player.setLooping (true);
        }
        else
        {
            player.playMode = c.mode;
        }

        // On at beat 1 (sample 22050), off an eighth of a beat later.
        proc.beatClip.getRow (65)->addNote (1.0f, 0.125f, 1.0f);
        runSilentBlocks (kettle, 22050 / 512 + 2);
        ASSERT_TRUE (player.voiceActive.load());

        runSilentBlocks (kettle, 20);
        EXPECT_EQ (player.voiceActive.load(), c.stillSounding);
    }
}

TEST (KettlerunProcPlayers, ADisabledPadsNoteStartsNothing)
{
    RunningKettlerun kettle (44100.0, 512);
    auto& proc = *kettle.proc;
    proc.beatClip.recording = false;
    fillNoise (*proc.players[2], 100000, 3);
    fillNoise (*proc.players[3], 100000, 4);
    proc.correlator.getPad (2)->enabled = false;
    proc.beatClip.getRow (66)->addNote (0.5f, 0.25f, 1.0f);
    proc.beatClip.getRow (67)->addNote (0.5f, 0.25f, 1.0f);

    runSilentBlocks (kettle, 60);

    EXPECT_FALSE (proc.players[2]->voiceActive.load());
    EXPECT_EQ (proc.players[2]->node.getBuffer().getMagnitude (0, 512), 0.0f);
    EXPECT_TRUE (proc.players[3]->voiceActive.load());
    EXPECT_GT (proc.players[3]->node.getBuffer().getMagnitude (0, 512), 0.0f);
}

// Two loop pads at a speed ratio of 1.5 and four drum pads the clip retriggers
// on every beat, all sounding: blocks allocate nothing.
TEST (KettlerunProcPlayers, SixSoundingPadsAllocateNothing)
{
    RunningKettlerun kettle (44100.0, 512);
    auto& proc = *kettle.proc;
    proc.setLatencySamples (2048);
    proc.beatClip.recording = false;

    for (int i = 0; i < KettlerunProc::numPads; ++i)
        fillNoise (*proc.players[i], i < 2 ? 2 * kettle.samplesPerBar() : 30000, i + 1);

    startLoop (*proc.players[0], 1.5f);
    startLoop (*proc.players[1], 1.5f);

    for (int note = 66; note < 70; ++note)
        for (int beat = 0; beat < 4; ++beat)
            proc.beatClip.getRow (note)->addNote ((float) beat, 0.125f, 0.8f);

    auto audio = makeBuffer (2, 512, [] (int, int i) { return std::sin ((float) i * 0.1f) * 0.3f; });
    const auto source = audio;
    juce::MidiBuffer midi;
    midi.ensureSize (8192);

    auto runOne = [&]
    {
        audio.makeCopyOf (source, true);
        midi.clear();
        kettle.run (audio, midi);
    };

    for (int b = 0; b < 800; ++b)
        runOne();

    for (auto* player : proc.players)
        ASSERT_TRUE (player->voiceActive.load());

    ScopedAllocationCounter counter;

    for (int b = 0; b < 10000; ++b)
        runOne();

    EXPECT_EQ (counter.allocations(), 0u);

    for (auto* player : proc.players)
        EXPECT_GT (player->node.getBuffer().getMagnitude (0, 512), 0.0f);
}

TEST (KettlerunProcPlayers, EverySamplerChildHoldsOnePlayerStateWithItsData)
{
    MessageThreadOwned<KettlerunProc> proc;
    juce::ValueTree saved ("Kettlerun");

    // Saving twice into one tree still leaves one player state per child.
    proc->saveExtraState (saved);
    proc->saveExtraState (saved);

    for (int i = 0; i < KettlerunProc::numPads; ++i)
    {
        auto child = saved.getChildWithName ("Sampler" + juce::String (i));
        ASSERT_EQ (child.getNumChildren(), 1) << i;
        EXPECT_EQ (child.getChild (0).getType().toString(), "SamplePlayer") << i;
        EXPECT_TRUE (child.getChild (0).getChildWithName ("samplePlayer").isValid()) << i;
    }
}

bool threadNamedExists (const juce::String& name)
{
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            return true;

    return false;
}

int numThreads()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

// Deleted while its pads load files and one pad folds a recorded loop, the
// processor leaves no thread of its own: not by name, and not by count ("Record
// helper thread" is longer than the OS keeps, so it has no name there). A
// second instance must leave exactly as many threads as the first left, which
// covers what JUCE starts once per process.
TEST (KettlerunProcPlayers, DeletingTheProcessorLeavesNoThreadBehind)
{
    const juce::File sample (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kettle-pad.wav"));
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (sample), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        auto audio = makeBuffer (2, 441000, [] (int, int i) { return 0.1f * std::sin ((float) i * 0.05f); });
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    std::vector<int> left;

    for (int instance = 0; instance < 2; ++instance)
    {
        SCOPED_TRACE (instance);
        {
            RunningKettlerun kettle (44100.0, 512);
            ASSERT_TRUE (waitFor ([] { return threadNamedExists ("KF Allocator"); }));

            // Pad 0 records a bar and a half of input as a loop; finishing it starts the fold.
            auto& looper = *kettle.proc->players[0];
            looper.setLooping (true);
            runOnMessageThread ([&] { looper.prepareRecording(); });

            for (int b = 0; b < 3 * kettle.samplesPerBar() / 2 / 512; ++b)
            {
                auto audio = makeBuffer (2, 512, [] (int, int i) { return 0.1f * std::sin ((float) i); });
                juce::MidiBuffer midi;
                kettle.run (audio, midi);
            }

            ASSERT_TRUE (looper.recording.load());
            looper.finishRecording();
            // A pass started (on a busy machine the short pass may already be over).
            EXPECT_TRUE (looper.recordHelper->hasPendingPass() || looper.recordHelper->loopLength > 0);

            runOnMessageThread ([&]
                                {
                                    for (int i = 1; i < KettlerunProc::numPads; ++i)
                                        kettle.proc->players[i]->loadFile (sample.getFullPathName());
                                });
            runSilentBlocks (kettle, 4);
        }

        // A detached thread's task goes a moment after its function returns.
        EXPECT_TRUE (waitFor ([] { return ! threadNamedExists ("KF Allocator") && ! threadNamedExists ("Clip Loader"); }));

        if (instance == 0)
        {
            // An unnamed task of the first instance may still be on its way out: the
            // pause only narrows what it could hide, as the count can only fall.
            juce::Thread::sleep (200);
            left.push_back (numThreads());
        }
        else
        {
            EXPECT_TRUE (waitFor ([&] { return numThreads() <= left.front(); }))
                << numThreads() << " threads, " << left.front() << " after the first instance";
        }
    }

    sample.deleteFile();
}

// The path gains, the crossfade and the thresholds belong to the project: a
// preset leaves them, a project restore brings them back. The band gains go
// with presets too.
TEST (KettlerunProcState, PresetsLeaveTheProjectsSettingsAndAProjectRestoreSetsThem)
{
    const int projectOnly[] = { KettlerunProc::thruIndex, KettlerunProc::beatsIndex, KettlerunProc::crossfadeIndex,
                                KettlerunProc::magThresholdIndex, KettlerunProc::varThresholdIndex };
    const float saved[] = { -6.0f, -12.0f, 40.0f, -20.0f, -30.0f };
    const float before[] = { -3.0f, -9.0f, -70.0f, -30.0f, -5.0f };
    const float savedBand = -7.0f;

    juce::MemoryBlock block;
    {
        MessageThreadOwned<KettlerunProc> source;

        for (int k = 0; k < 5; ++k)
            source->getParameterById (projectOnly[k])->setPlainValue (saved[k]);

        source->getParameterById (KettlerunProc::thruLoIndex)->setPlainValue (savedBand);
        runOnMessageThread ([&] { source->getStateInformation (block); });
    }

    for (bool project : { false, true })
    {
        SCOPED_TRACE (project ? "project" : "preset");
        MessageThreadOwned<KettlerunProc> proc;

        for (int k = 0; k < 5; ++k)
            proc->getParameterById (projectOnly[k])->setPlainValue (before[k]);

        if (project)
            proc->setStateInformation (block.getData(), (int) block.getSize());
        else
            proc->restoreState (block.getData(), (int) block.getSize(), false);

        auto* band = proc->getParameterById (KettlerunProc::thruLoIndex);
        ASSERT_TRUE (waitFor ([&] { return band->getPlainValue() == savedBand && ! proc->isBusyOrRestoring(); }, 10000));

        for (int k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ (proc->getParameterById (projectOnly[k])->getPlainValue(), project ? saved[k] : before[k]) << k;
    }
}
} // namespace
