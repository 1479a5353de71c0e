// The main processor in the host's offline mode, as a DAW bounces: each block
// waits for the analysis of the frames its audio completed, and for a frame
// rebuild that is pending, which the block swaps in itself when the rebuild
// needs the callback lock the block holds; and for a project being loaded,
// again after a prepare when an earlier wait for that load ran out. Real time
// never waits.
#include "effects/time/BitCrusherProcessor.h"
#include "engine/AnalysisRig.h"
#include "engine/KettlerunProcFixture.h"
#include "engine/KettlerunProjectRig.h"
#include "support/BusyMessageThread.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

using namespace testing_support;

namespace
{
constexpr int offlineBlock = 1024;

// Noise with a kick on every beat, from the song sample t.
void fillOfflineBeat (juce::AudioBuffer<float>& audio, const DrumSounds& sounds, int L, juce::int64 t, juce::Random& noise)
{
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto inBeat = (t + i) % (L / 4);
        float x = AnalysisRig::noiseAmplitude * (2.0f * noise.nextFloat() - 1.0f);

        if (inBeat < (juce::int64) sounds.kick.size())
            x += sounds.kick[(size_t) inBeat];

        for (int c = 0; c < audio.getNumChannels(); ++c)
            audio.setSample (c, i, x);
    }
}
} // namespace

// As fast as the test thread goes, in short blocks that take far less time
// than the analysis thread's pause: after every block the analysis stands where
// its pass stops, at the block's frame or at the first one not complete.
TEST (KettlerunProcOffline, EveryBlockLeavesNoCompleteFrameUnanalysed)
{
    constexpr int shortBlock = 64;
    RunningKettlerun kettle (44100.0, shortBlock);
    ASSERT_TRUE (kettle.loaded);
    kettle.proc->setNonRealtime (true);

    const DrumSounds sounds;
    const int L = kettle.samplesPerBar();
    juce::AudioBuffer<float> audio (2, shortBlock);
    juce::MidiBuffer midi;
    juce::Random noise (3);
    juce::int64 t = 0;
    int analysed = 0;

    for (int b = 0; b < 2 * L / shortBlock; ++b, t += shortBlock)
    {
        fillOfflineBeat (audio, sounds, L, t, noise);
        const auto position = *kettle.head.getPosition();
        midi.clear();
        kettle.run (audio, midi);

        // The frames the prepare asked for are there from the first block on.
        ASSERT_GT (kettle.proc->getNumFrames(), 0) << "block " << b;
        ASSERT_EQ (kettle.proc->nextFrame.load(), analysisStopFrame (*kettle.proc, position)) << "block " << b;
        analysed = juce::jmax (analysed, kettle.proc->nextFrame.load());
    }

    EXPECT_GT (analysed, kettle.proc->getNumFrames() / 2);
}

// A new tempo asks for a frame rebuild from inside the block, while the block
// holds the callback lock that the rebuild's swap takes: the block swaps the
// rebuilt frames in itself and analyses its audio on the new frames. The test
// holds the lock across each block, so no swap can slip in after it.
TEST (KettlerunProcOffline, ARebuildAskedForInsideABlockIsInPlaceWhenTheBlockEnds)
{
    RunningKettlerun kettle (44100.0, offlineBlock);
    ASSERT_TRUE (kettle.loaded);
    kettle.proc->setNonRealtime (true);

    const DrumSounds sounds;
    juce::AudioBuffer<float> audio (2, offlineBlock);
    juce::MidiBuffer midi;
    juce::Random noise (5);
    juce::int64 t = 0;

    for (const double bpm : { 120.0, 100.0, 140.0, 120.0 })
    {
        SCOPED_TRACE (juce::String (bpm) + " bpm");
        kettle.head.bpm = bpm;

        for (int b = 0; b < 8; ++b, t += offlineBlock)
        {
            fillOfflineBeat (audio, sounds, kettle.samplesPerBar(), t, noise);
            const auto position = *kettle.head.getPosition();
            midi.clear();

            const juce::ScopedLock sl (kettle.proc->getCallbackLock());
            kettle.run (audio, midi);

            EXPECT_FALSE (kettle.proc->analysisThread.rebuildRequested.load()) << "block " << b;
            EXPECT_EQ (kettle.proc->getAnalysisBarLength(), kettle.samplesPerBar());
            ASSERT_EQ (kettle.proc->nextFrame.load(), analysisStopFrame (*kettle.proc, position)) << "block " << b;
        }
    }
}

// A load that outlasts the wait (the message thread held here, as a loaded
// machine can hold it): the block goes on without it, and the log says so. The
// host then prepares and starts its render while the load still stands: the
// render's first block waits for the rest of it, down to the bit crusher in the
// first pad's chain taking up its settings, instead of running over it.
TEST (KettlerunProcOffline, APrepareWaitsAgainForALoadThatOutlastedAnEarlierWait)
{
    if (! hasPrivateHome())
        GTEST_SKIP() << "run through ctest, which gives each test a private home";

    constexpr float savedBits = 13.0f;
    juce::ValueTree project;

    {
        StateRig source;
        auto* crusher = source.choose (*source.kettle.proc->players[0]->getEffectsHost(), 0, "BitCrusher");
        ASSERT_NE (crusher, nullptr);
        runOnMessageThread ([&] { crusher->getParameterById (BitCrusherProcessor::bitsIndex)->setPlainValue (savedBits); });
        ASSERT_TRUE (source.settle());
        project = source.save();
    }

    // The main processor as the plug-in makes it: only the root waits for loads.
    RunningKettlerun kettle (44100.0, offlineBlock);
    runOnMessageThread ([&]
                        {
                            kettle.proc.object.reset (dynamic_cast<KettlerunProc*> (createPluginFilter()));
                            kettle.proc->setPlayHead (&kettle.head);
                            kettle.proc->prepareToPlay (kettle.sampleRate, kettle.blockSize);
                        });
    ASSERT_TRUE (waitFor ([&] { return ! kettle.proc->isLoadingState(); }, 10000));
    auto& proc = *kettle.proc;
    proc.setNonRealtime (true);
    proc.offlineLoadWaitMs = 300;
    LogCapture log;

    const auto bytes = bytesOf (project);
    proc.setStateInformation (bytes.getData(), (int) bytes.getSize());
    // Behind the hand-over: the load's run starts, then stands still at its first job.
    BusyMessageThread busy;

    juce::AudioBuffer<float> audio (2, offlineBlock);
    juce::MidiBuffer midi;
    audio.clear();
    kettle.run (audio, midi);
    ASSERT_TRUE (proc.isLoadingState()) << "the load did not outlast the wait";

    // Prepared on the host's thread, while the load's run waits for the message thread.
    proc.prepareToPlay (kettle.sampleRate, kettle.blockSize);
    proc.offlineLoadWaitMs = 60000;

    std::atomic<bool> rendered { false };
    std::thread render ([&]
                        {
                            juce::AudioBuffer<float> block (2, offlineBlock);
                            juce::MidiBuffer blockMidi;
                            block.clear();
                            kettle.run (block, blockMidi);
                            rendered = true;
                        });

    // Nothing moves the load meanwhile, so the block is still waiting when this looks.
    EXPECT_FALSE (waitFor ([&] { return rendered.load(); }, 1000)) << "the render's first block ran over the load";

    busy.release();
    render.join();

    EXPECT_FALSE (proc.isLoadingState());
    EXPECT_EQ (effectValue (*proc.players[0]->getEffectsHost(), 0, BitCrusherProcessor::bitsIndex), savedBits);
    EXPECT_TRUE (waitFor ([&]
                          {
                              drainMessageQueue();
                              return log.all().contains ("a load outlasted the wait");
                          }));
}
