// The root processor under a host's load: blocks rendered on one thread while
// another restores saved states and a third selects pads and moves host
// parameters. Run it under ThreadSanitizer too (scripts/sanitize.sh thread).
#include "engine/AnalysisRig.h"
#include "engine/KettlerunProcFixture.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

namespace
{
using namespace testing_support;

// One second of a decaying tone, long enough to ring over a beat at 120 BPM. In the
// test process's own home: runs in parallel must not rewrite each other's sample.
juce::File writePadSample()
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("kettle-stress-pad.wav");
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));

    if (writer == nullptr)
        return {};

    const auto audio = makeBuffer (2, 44100, [] (int, int i) { return 0.5f * std::exp (-i / 8000.0f) * std::sin ((float) i * 0.07f); });
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

// Every pad holds the sample and nothing is loading. Asked on the message thread, as a view asks.
bool padsLoaded (KettlerunProc& proc, const juce::File& sample)
{
    bool loaded = true;

    runOnMessageThread ([&]
                        {
                            for (auto* player : proc.players)
                                loaded = loaded && ! player->isBusyOrRestoring() && player->getClipPath() == sample.getFullPathName();

                            loaded = loaded && ! proc.isBusyOrRestoring();
                        });
    return loaded;
}

void loadPads (KettlerunProc& proc, const juce::File& sample)
{
    runOnMessageThread ([&]
                        {
                            for (auto* player : proc.players)
                                player->loadFile (sample.getFullPathName());
                        });
    ASSERT_TRUE (waitFor ([&] { return padsLoaded (proc, sample); }, 30000));
}

juce::MemoryBlock stateOf (KettlerunProc& proc)
{
    juce::MemoryBlock block;
    runOnMessageThread ([&] { proc.getStateInformation (block); });
    return block;
}

// The pads whose taught audio a save keeps, one bit a pad.
int taughtPadsOf (KettlerunProc& proc)
{
    juce::ValueTree session ("session");
    proc.correlator.saveState (session);
    int taught = 0;

    for (int i = 0; i < KettlerunProc::numPads; ++i)
        if (session.getChildWithName ("FP" + juce::String (i)).hasProperty ("onsetAudio"))
            taught |= 1 << i;

    return taught;
}

// The drum pattern over a quiet noise floor, one bar long, looped by the audio thread.
juce::AudioBuffer<float> patternBar (const AnalysisRig& rig)
{
    const int bar = rig.barLength();
    juce::AudioBuffer<float> audio (2, bar);
    audio.clear();

    for (const auto& hit : rig.pattern())
    {
        const int start = (int) std::llround (hit.clipTime / 4.0 * bar);

        for (size_t i = 0; i < hit.sound->size() && start + (int) i < bar; ++i)
            for (int c = 0; c < 2; ++c)
                audio.addSample (c, start + (int) i, (*hit.sound)[i]);
    }

    return audio;
}

// Six loaded pads play every beat of the clip and the input is a taught drum
// pattern, while states (one with taught pads and loaded samples, one with
// empty pads, one from a fresh processor) are restored and saved, pads are
// selected and host parameters move. Nothing crashes, the output stays finite
// and the last state restored is the one the processor ends up with.
TEST (KettlerunProcStress, RestoresPadSelectionAndParametersWhileTheAudioThreadRenders)
{
    const auto sample = writePadSample();
    ASSERT_TRUE (sample.existsAsFile());

    juce::MemoryBlock taught, emptyPads, fresh;
    int taughtPads = 0;
    // The pads taught on purpose, each from a sound of the pattern.
    constexpr int patternPads = 1 << 0 | 1 << 2 | 1 << 5;
    juce::AudioBuffer<float> input;
    {
        AnalysisRig teacher;
        teacher.prepare();
        teacher.setUpPattern();
        taughtPads = taughtPadsOf (*teacher.proc);
        ASSERT_EQ (taughtPads & patternPads, patternPads);
        // The clip plays the pads only while it is not recording.
        teacher.proc->beatClip.recording = false;

        for (int pad : { 1, 3, 4 })
            teacher.proc->correlator.getPad (pad)->enabled = true;

        // Every pad on every beat: the project carries its clip, so the last restore brings it back.
        for (int pad = 0; pad < KettlerunProc::numPads; ++pad)
            for (int beat = 0; beat < 4; ++beat)
                teacher.proc->beatClip.getRow (KettlerunProc::firstPadNote + pad)->addNote ((float) beat, 0.25f, 0.8f);

        emptyPads = stateOf (*teacher.proc);
        loadPads (*teacher.proc, sample);
        taught = stateOf (*teacher.proc);
        input = patternBar (teacher);
    }
    {
        MessageThreadOwned<KettlerunProc> blank;
        blank->beatClip.recording = false;
        fresh = stateOf (*blank);
    }

    RunningKettlerun kettle (44100.0, 512, 120.0);
    auto& proc = *kettle.proc;
    proc.setStateInformation (taught.getData(), (int) taught.getSize());
    ASSERT_TRUE (waitFor ([&] { return padsLoaded (proc, sample); }, 30000));
    ASSERT_EQ (taughtPadsOf (proc), taughtPads);

    std::atomic<bool> restoring { true }, rendering { true };
    std::atomic<bool> listening { false };
    std::atomic<int> blocks { 0 }, badSamples { 0 }, padsHeard { 0 };

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, kettle.blockSize);
                           juce::MidiBuffer midi;
                           midi.ensureSize (8192);
                           int position = 0;

                           while (rendering.load())
                           {
                               for (int c = 0; c < 2; ++c)
                                   for (int i = 0; i < kettle.blockSize; ++i)
                                       buffer.setSample (c, i, input.getSample (c, (position + i) % input.getNumSamples()));

                               position = (position + kettle.blockSize) % input.getNumSamples();
                               midi.clear();

                               {
                                   // As a host does around every block.
                                   const juce::ScopedLock sl (proc.getCallbackLock());
                                   kettle.run (buffer, midi);
                               }

                               for (int c = 0; c < 2; ++c)
                                   for (int i = 0; i < kettle.blockSize; ++i)
                                       if (! std::isfinite (buffer.getSample (c, i)))
                                           ++badSamples;

                               if (listening.load())
                                   for (int pad = 0; pad < KettlerunProc::numPads; ++pad)
                                       if (proc.players[pad]->voiceActive.load())
                                           padsHeard |= 1 << pad;

                               ++blocks;
                           }
                       });

    std::thread controller ([&]
                            {
                                juce::Random random (3);
                                auto& hostParameters = proc.getParameters();

                                for (int round = 0; restoring.load(); ++round)
                                {
                                    const int pad = round % (KettlerunProc::numPads + 1) - 1;
                                    runOnMessageThread ([&] { proc.selectPad (pad); });

                                    for (int k = 0; k < 4; ++k)
                                        hostParameters[random.nextInt (hostParameters.size())]->setValue (random.nextFloat());

                                    juce::Thread::sleep (1);
                                }
                            });

    const juce::MemoryBlock* states[] = { &taught, &emptyPads, &taught, &fresh };
    constexpr int rounds = 24;

    for (int round = 0; round < rounds; ++round)
    {
        const auto* state = states[round % 4];
        proc.setStateInformation (state->getData(), (int) state->getSize());

        // Some restores overtake the last, some finish, some meet a save.
        if (round % 3 == 1)
            waitFor ([&] { return ! proc.isBusyOrRestoring(); }, 5000);
        else if (round % 3 == 2)
            stateOf (proc);

        juce::Thread::sleep (round % 5);
    }

    restoring = false;
    controller.join();

    // The last restore also sets back every parameter the controller moved.
    proc.setStateInformation (taught.getData(), (int) taught.getSize());
    const bool settled = waitFor ([&] { return padsLoaded (proc, sample); }, 30000);

    // The audio thread goes on for a few beats of the last restore.
    const int settledAt = blocks.load();
    listening = true;
    waitFor ([&] { return blocks.load() > settledAt + 200; }, 60000);
    rendering = false;
    audio.join();

    EXPECT_TRUE (settled);
    EXPECT_GT (blocks.load(), settledAt + 200);
    EXPECT_EQ (badSamples.load(), 0);
    EXPECT_EQ (padsHeard.load(), (1 << KettlerunProc::numPads) - 1);
    // The pads taught from the pattern's sounds hear their hits and stay taught. The
    // analysis may have taught an untaught pad a hit meanwhile, and may have unlearnt a
    // pad that a stray onset taught while the teacher was taught (its hits are not in
    // the pattern): which onsets come between the teaching of two pads depends on the
    // analysis thread's turns, so a loaded machine gives the teacher such a pad now and then.
    const int taughtAtTheEnd = taughtPadsOf (proc);
    std::cout << "[ FIGURE   ] taught pads: the teacher's 0x" << juce::String::toHexString (taughtPads) << ", at the end 0x"
              << juce::String::toHexString (taughtAtTheEnd) << std::endl;
    EXPECT_EQ (taughtAtTheEnd & patternPads, patternPads);
    sample.deleteFile();
}
} // namespace
