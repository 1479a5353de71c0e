/*
 * Runs one AudioClip for ten seconds under two threads: the test thread loads, clears, saves and
 * queries it at random while an audio thread reads it in blocks. makeFixture writes the test files
 * and works out in memory what the clip has to hold for each, so the reader can compare sample by
 * sample. The reader tells the fixtures apart by their lengths, which therefore have to differ.
 * The counters are judged after the reader has been joined, and two loads in a row give the clip a
 * known last file to check.
 */
#include "sampler/AudioClip.h"

#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

// One test file and the audio the clip must hold once it is loaded (level-corrected).
struct Fixture
{
    juce::File file;
    juce::AudioBuffer<float> expected;
};

// Writes a sine file and repeats the clip's own processing on the same samples. The file is
// 32-bit, which WAV stores as float, so the audio comes back bit for bit and can be compared with
// ==.
Fixture makeFixture (const juce::String& name, int channels, int length, double frequency)
{
    juce::AudioBuffer<float> audio (channels, length);

    // The channels differ in level, 0.3 and 0.4, so swapped channels would show up as mismatches.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, (0.3f + 0.1f * (float) c) * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));

    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("stress").getChildFile (name);
    file.getParentDirectory().createDirectory();

    {
        // The scope ends the writer before the file is used; its destructor completes the WAV
        // header. Once created, the writer owns the stream, hence the release.
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) channels, 32, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, length);
    }

    // The clip holds two channels (mono doubled) brought to a 0.707 peak.
    float peak = 0.0f;

    // One peak over both channels gives one gain, which keeps the balance between them. A stereo
    // fixture peaks near 0.4, so its gain is about 0.707 / 0.4 = 1.77.
    for (int c = 0; c < channels; ++c)
        peak = juce::jmax (peak, audio.getMagnitude (c, 0, length));

    juce::AudioBuffer<float> expected (2, length);

    // For a mono file jmin gives channel 0 both times.
    for (int c = 0; c < 2; ++c)
        expected.copyFrom (c, 0, audio, juce::jmin (c, channels - 1), 0, length);

    // The reader compares for exact equality, so this gain has to match the clip's to the last
    // bit, including the division in double and the narrowing to float.
    expected.applyGain ((float) (0.707 / peak));
    return { file, std::move (expected) };
}

// Audio blocks read through the try-lock while another thread loads, reloads and
// clears: every block is either silence or exactly the audio of one complete file.
TEST (AudioClipStress, LoadingAndClearingWhileTheAudioThreadReads)
{
    // Lengths of 22050, 44117 and 75000 samples are unique, and they survive loading because the
    // files already have the clip's target rate.
    const Fixture fixtures[] = {
        makeFixture ("a.wav", 2, 22050, 220.0),
        makeFixture ("b.wav", 2, 44100 + 17, 330.0),
        makeFixture ("c.wav", 1, 75000, 440.0),
    };
    const auto unreadable = fixtures[0].file.getSiblingFile ("text.wav");
    ASSERT_TRUE (unreadable.replaceWithText ("not audio"));
    const auto missing = fixtures[0].file.getSiblingFile ("missing.wav");

    AudioClip clip;
    clip.targetSampleRate = (float) rate;

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, silentBlocks { 0 }, glitches { 0 };
    std::atomic<size_t> audioAllocations { 0 };

    std::thread audio ([&]
                       {
                           // Allocated before the counter starts, so that the buffer's own memory
                           // is not counted against the reading loop.
                           juce::AudioBuffer<float> out (2, blockSize);
                           testing_support::ScopedAllocationCounter allocations;
                           int position = 0;

                           while (! stop.load())
                           {
                               out.clear();
                               bool silent = true;

                               {
                                   // The access ends with this scope, before the sleep, so the
                                   // loading side gets its chance between blocks.
                                   AudioClip::ScopedTryAccess access (clip);

                                   if (access && access.getBuffer().getNumSamples() > 0)
                                   {
                                       const auto& b = access.getBuffer();
                                       const int length = b.getNumSamples();
                                       const juce::AudioBuffer<float>* expected = nullptr;

                                       // A length that matches no fixture leaves the pointer null
                                       // and counts as a glitch: it would mean a partly built
                                       // buffer was visible.
                                       for (const auto& f : fixtures)
                                           if (f.expected.getNumSamples() == length)
                                               expected = &f.expected;

                                       if (expected == nullptr || b.getNumChannels() != 2)
                                       {
                                           ++glitches;
                                       }
                                       else
                                       {
                                           silent = false;

                                           for (int i = 0; i < blockSize; ++i)
                                           {
                                               // Reading wraps round at the clip's end. With at
                                               // least 200 microseconds a block, position stays
                                               // near 77 million even after 30 seconds, far below
                                               // the limit of int.
                                               const int index = (position + i) % length;

                                               for (int c = 0; c < 2; ++c)
                                               {
                                                   const float x = b.getSample (c, index);
                                                   out.setSample (c, i, x);

                                                   if (x != expected->getSample (c, index))
                                                   {
                                                       ++glitches;
                                                       // Leaves the channel loop alone, so a bad frame
                                                       // counts as one glitch and the block goes on.
                                                       break;
                                                   }
                                               }
                                           }
                                       }
                                   }
                               }

                               position += blockSize;
                               ++blocks;

                               if (silent)
                                   ++silentBlocks;

                               // A block of 512 samples lasts 11.6 ms at 44.1 kHz; reading far
                               // more often than that gives more chances to meet a load halfway.
                               std::this_thread::sleep_for (std::chrono::microseconds (200));
                           }

                           audioAllocations = allocations.allocations();
                       });

    // The fixed seed repeats the sequence of operations, though not their timing against the
    // reader.
    juce::Random random (1234);
    const auto end = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    int operations = 0;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        // Out of 100: 45 loads, 15 clears, 8 unreadable files, 4 missing ones, 10 state loads, 8
        // state saves and 10 level queries.
        const int choice = random.nextInt (100);
        const auto& fixture = fixtures[random.nextInt (3)];

        if (choice < 45)
        {
            clip.loadFile (fixture.file.getFullPathName());
        }
        else if (choice < 60)
        {
            clip.clear();
        }
        else if (choice < 68)
        {
            clip.loadFile (unreadable.getFullPathName());
        }
        else if (choice < 72)
        {
            clip.loadFile (missing.getFullPathName());
        }
        else if (choice < 82)
        {
            juce::ValueTree tree ("Sampler0");
            tree.setProperty ("path", fixture.file.getFullPathName(), nullptr);
            clip.loadState (tree);
        }
        else if (choice < 90)
        {
            juce::ValueTree tree ("Sampler0");
            clip.saveState (tree);
            const auto saved = tree["path"].toString();
            EXPECT_TRUE (saved.isEmpty() || juce::File (saved).existsAsFile());
        }
        else
        {
            // Starts reach 80000, beyond the longest fixture, and channels run from -1 to 1, so
            // queries past the end are part of the mix.
            clip.getLevel (random.nextInt (80000), 256, random.nextInt (3) - 1);
        }

        ++operations;
        juce::Thread::sleep (random.nextInt (12));
    }

    // Two loads in a row still end with the second file.
    clip.loadFile (fixtures[1].file.getFullPathName());
    clip.loadFile (fixtures[2].file.getFullPathName());
    ASSERT_TRUE (testing_support::waitFor ([&clip] { return ! clip.loading.load() && ! clip.isThreadRunning(); }, 20000));

    stop = true;
    // The reader stores its allocation count as its last step, so the join has to come before the
    // checks.
    audio.join();

    EXPECT_EQ (glitches.load(), 0);
    EXPECT_EQ (audioAllocations.load(), 0u);
    EXPECT_GT (blocks.load() - silentBlocks.load(), 0); // audio was heard at all
    EXPECT_GT (silentBlocks.load(), 0);                 // and loads were silent
    // Sleeps average 5.5 ms, which allows at most about 1800 operations in ten seconds; 200 is a
    // low floor that still shows the loop was not stuck.
    EXPECT_GT (operations, 200);

    EXPECT_EQ (clip.getPath(), fixtures[2].file.getFullPathName());
    ASSERT_EQ (clip.buffer.getNumSamples(), fixtures[2].expected.getNumSamples());

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < clip.buffer.getNumSamples(); i += 97)
            ASSERT_EQ (clip.buffer.getSample (c, i), fixtures[2].expected.getSample (c, i));
}
} // namespace
