// The main processor in the host's offline mode, as a DAW bounces: each block
// waits for the analysis of the frames its audio completed, and for a frame
// rebuild that is pending, which the block swaps in itself when the rebuild
// needs the callback lock the block holds. Real time never waits.
#include "engine/AnalysisRig.h"
#include "engine/KettlerunProcFixture.h"

#include <gtest/gtest.h>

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
