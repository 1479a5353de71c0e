/*
 * Stress test that renders a BPMShifter on one thread while the main thread keeps loading,
 * reloading and clearing the AudioClip it reads from. Sine files are written to disk first; then
 * for ten seconds the main thread makes random calls while the audio thread renders blocks and
 * tallies peaks through atomics. The tallies are judged only after loading has settled and the
 * audio thread has been joined.
 */
#include "plugin/SharedDataFixture.h"

#include "sampler/AudioClip.h"
#include "sampler/BPMShifter.h"
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

juce::File writeSine (const juce::String& name, int length, double frequency)
{
    juce::AudioBuffer<float> audio (2, length);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));

    const auto file = userRoot.getChildFile ("stretch").getChildFile (name);
    file.getParentDirectory().createDirectory();

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    // The writer deletes the stream it was given, so the unique_ptr has to let go of it. The
    // writer's own destruction on return finishes the file before a caller loads it.
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    return file;
}

using StretcherStressTest = SharedDataTest;
} // namespace

// The voice renders from a clip that another thread loads, reloads and clears:
// blocks during a load are silence, and nothing else is out of bounds.
TEST_F (StretcherStressTest, RendersWhileTheClipLoadsAndClears)
{
    auto shared = makeShared();
    // The lengths differ widely, 3000 to 60000 samples, so a reload can leave a play position
    // beyond the end of the new clip.
    const juce::File files[] = { writeSine ("a.wav", 22050, 220.0), writeSine ("b.wav", 60000, 330.0),
                                 writeSine ("c.wav", 3000, 440.0) };

    // Declared before the voice, which is handed pointers to it, so the clip is destroyed after
    // the voice.
    AudioClip clip;
    clip.targetSampleRate = (float) rate;

    BPMShifter voice;
    voice.prepare (rate, blockSize);
    voice.setClip (&clip.buffer, &clip);
    voice.getParameter (BPMShifter::loopingIndex).setPlainValue (1.0f);
    voice.getParameter (BPMShifter::tempoIndex).setPlainValue (1.5f);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, soundingBlocks { 0 }, badSamples { 0 };
    std::atomic<size_t> audioAllocations { 0 };

    std::thread audio ([&]
                       {
                           std::vector<float> speeds (blockSize);
                           juce::AudioBuffer<float> out (2, blockSize);
                           // Starts after the two buffers exist, so their own allocations are not
                           // counted.
                           testing_support::ScopedAllocationCounter allocations;

                           while (! stop.load())
                           {
                               // Speeds ramp from 1.0 to just under 1.5 across a block; every
                               // seventh block, starting with block 3, runs from -1.0 to just
                               // under -0.5 instead.
                               for (int i = 0; i < blockSize; ++i)
                                   speeds[(size_t) i] = (blocks.load() % 7 == 3 ? -1.0f : 1.0f) + 0.5f * (float) i / blockSize;

                               // Every third block triggers at a scattered position: block 3 gives
                               // 12297, and block 15 gives 61485 % 50000 = 11485.
                               if (blocks.load() % 3 == 0)
                                   voice.addTrigger ((float) ((blocks.load() * 4099) % 50000), 100.0f, 1.0f);

                               // Without this, sound left from the previous block could be counted
                               // in this block's peak.
                               out.clear();
                               voice.process (speeds.data(), out);

                               const auto peak = juce::jmax (out.getMagnitude (0, 0, blockSize), out.getMagnitude (1, 0, blockSize));

                               // The clip peaks at 0.707; a fading tail adds at most as much again.
                               if (! std::isfinite (peak) || peak > 1.5f)
                                   ++badSamples;

                               if (peak > 0.0f)
                                   ++soundingBlocks;

                               ++blocks;
                               // A block lasts about 11.6 ms at this rate, so the short pause
                               // renders far faster than real time and meets more load and clear
                               // moments.
                               std::this_thread::sleep_for (std::chrono::microseconds (200));
                           }

                           audioAllocations = allocations.allocations();
                       });

    // The fixed seed repeats the same sequence of choices, though thread timing still varies
    // between runs. Of ten values, six load, two clear and two trigger.
    juce::Random random (99);
    const auto end = juce::Time::getMillisecondCounterHiRes() + 10000.0;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        const auto choice = random.nextInt (10);

        if (choice < 6)
            clip.loadFile (files[random.nextInt (3)].getFullPathName());
        else if (choice < 8)
            clip.clear();
        else
            voice.triggerAt (random.nextInt (40000), 0.0, 1.0f); // a note start from another thread

        juce::Thread::sleep (random.nextInt (15));
    }

    // Rendering continues while the last load finishes, so that final hand-over is exercised too.
    ASSERT_TRUE (testing_support::waitFor ([&clip] { return ! clip.loading.load() && ! clip.isThreadRunning(); }, 20000));
    stop = true;
    // The allocation count is stored only as the thread ends, so it must be joined before the
    // checks.
    audio.join();

    EXPECT_EQ (badSamples.load(), 0);
    EXPECT_EQ (audioAllocations.load(), 0u);
    // This and the next check show that the run met both sounding and silent blocks; an always
    // silent voice would otherwise pass.
    EXPECT_GT (soundingBlocks.load(), 0);
    EXPECT_GT (blocks.load() - soundingBlocks.load(), 0);
}
