/*
 * Exercises AudioClip on real files written into a folder under the user's home: loading on its
 * own thread with rate conversion and peak levelling, the level overview, saving, state trees and
 * the audio thread's try-access. The usual path is to write a file, call loadFile, wait until the
 * clip is idle, drain the message queue if change messages are counted, and then read the clip's
 * members directly. Waiting matters because a load finishes on another thread and its change
 * message arrives later still. Tests that fill the buffer by hand take the clip's lock first, as
 * the loader and the audio thread share it.
 */
#include "sampler/AudioClip.h"

#include "plugin/Defaults.h"
#include "support/TestHelpers.h"

#include "support/AudioBuffers.h"
#include "support/AllocationCounter.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using testing_support::drainMessageQueue;
using testing_support::runOnMessageThread;
using testing_support::waitFor;

juce::File clipsDir()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("clips");
}

enum class Format
{
    wav,
    flac
};

// A failed ASSERT returns from this helper and not from the calling test, which carries on with
// whatever file is there.
void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate,
                     Format format = Format::wav, int bits = 32)
{
    // juce::FileOutputStream appends to a file that exists, so a leftover from an earlier run
    // would end up in front of the new audio.
    file.deleteFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    // The two formats are sibling classes, so one branch has to be cast to the base for the
    // conditional to have a common type.
    juce::AudioFormat& f = format == Format::wav ? static_cast<juce::AudioFormat&> (wav) : flac;

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (f.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // A writer that was created owns the stream. Releasing after the null check means a failed
    // creation still frees the stream through its unique_ptr. The writer's destructor finishes the
    // file when the helper returns.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

// Counts the change messages delivered to the message thread. juce::ChangeBroadcaster sends them
// asynchronously and may merge several into one, so drain the queue before reading the count. The
// counter keeps a reference: declare it after the clip so that it is destroyed first.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b)
    {
        runOnMessageThread ([this] { broadcaster.addChangeListener (this); });
    }

    ~ChangeCounter() override
    {
        runOnMessageThread ([this] { broadcaster.removeChangeListener (this); });
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    std::atomic<int> count { 0 };
};

// The clip is idle once the loading flag is down and the thread has ended; either alone could be
// seen in the middle of a load. Idle does not mean that the change message has arrived. A
// minute-long read may need more than the default timeout.
bool waitUntilIdle (AudioClip& clip, int timeoutMs = 20000)
{
    return waitFor ([&clip] { return ! clip.loading.load() && ! clip.isThreadRunning(); }, timeoutMs);
}

// Looks for a live thread of this process by its kernel name, through Linux's /proc. The comm file
// ends with a newline, hence the trim, and holds at most 15 characters, so a longer name would not
// match.
bool threadNamedExists (const juce::String& name)
{
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            return true;

    return false;
}

// Peak of either sign over both channels.
float peakMagnitude (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;

    for (int c = 0; c < b.getNumChannels(); ++c)
        peak = juce::jmax (peak, b.getMagnitude (c, 0, b.getNumSamples()));

    return peak;
}

// The phase is computed in double and narrowed at the end, which keeps the sine accurate at sample
// numbers in the hundreds of thousands.
float sineAt (double frequency, double rate, int i)
{
    return (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
}

//==============================================================================
TEST (AudioClip, MonoFileIsReadOnTheLoaderThreadAndConvertedToTheHostRate)
{
    // The extra 123 samples make the converted length fractional, so the rounding is tested too.
    const int length = 44100 + 123;
    const auto file = clipsDir().getChildFile ("mono.wav");
    writeAudioFile (file, testing_support::makeBuffer (1, length, [] (int, int i) { return 0.5f * sineAt (440.0, 44100.0, i); }), 44100.0);

    AudioClip clip;
    ChangeCounter changes (clip);
    clip.targetSampleRate = 48000.0f;
    EXPECT_EQ (clip.getThreadName(), "Clip Loader");

    {
        // Holding the clip's lock keeps the read waiting on its thread.
        const juce::ScopedLock sl (clip.lock);
        // The lock is re-entrant, so this thread may call the clip while holding it. The call
        // returns with the load still pending, and the path already names the new file.
        ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
        EXPECT_TRUE (clip.loading.load());
        EXPECT_TRUE (waitFor ([] { return threadNamedExists ("Clip Loader"); }));
        EXPECT_EQ (clip.getPath(), file.getFullPathName());
    }

    ASSERT_TRUE (waitUntilIdle (clip));
    drainMessageQueue();

    // 44223 samples at 44.1 kHz become 48133.88 at 48 kHz, rounded up to 48134.
    const int expectedLength = (int) ((48000LL * length + 44099) / 44100); // ceil
    ASSERT_EQ (clip.buffer.getNumChannels(), 2);
    ASSERT_EQ (clip.buffer.getNumSamples(), expectedLength);
    EXPECT_EQ (changes.count.load(), 1);

    // A mono file fills both channels with the same samples.
    for (int i = 0; i < expectedLength; ++i)
        ASSERT_EQ (clip.buffer.getSample (0, i), clip.buffer.getSample (1, i)) << i;

    // Still a 440 Hz sine, now at 48 kHz, brought to a 0.707 peak.
    int crossings = 0;

    // Half a second of 440 Hz holds 220 cycles with two sign changes each, so 440. Samples copied
    // without conversion would give about 479.
    for (int i = 1000; i < 1000 + 48000 / 2; ++i)
        if ((clip.buffer.getSample (0, i - 1) < 0.0f) != (clip.buffer.getSample (0, i) < 0.0f))
            ++crossings;

    EXPECT_NEAR (crossings, 440, 2);
    EXPECT_NEAR (peakMagnitude (clip.buffer), 0.707f, 0.01f);
}

// The path is what decides: a file that changed on disk under the same name is not read again by
// loadFile.
TEST (AudioClip, LoadingTheCurrentPathAgainReadsNothing)
{
    const auto file = clipsDir().getChildFile ("again.wav");
    writeAudioFile (file, testing_support::makeBuffer (2, 4410, [] (int, int) { return 0.5f; }), 44100.0);

    AudioClip clip;
    clip.targetSampleRate = 44100.0f;
    ChangeCounter changes (clip);
    ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
    ASSERT_TRUE (waitUntilIdle (clip));
    drainMessageQueue();
    ASSERT_EQ (changes.count.load(), 1);

    // Different audio on disk now: a real reload would pick it up.
    writeAudioFile (file, testing_support::makeBuffer (2, 100, [] (int, int) { return -0.25f; }), 44100.0);

    EXPECT_TRUE (clip.loadFile (file.getFullPathName()));
    // Checked straight after the call, without waiting, since the point is that no read was
    // started.
    EXPECT_FALSE (clip.isThreadRunning());
    EXPECT_FALSE (clip.loading.load());
    drainMessageQueue();

    // The count still stands at the first load's message, and the buffer keeps its 4410 samples
    // although the file now has 100.
    EXPECT_EQ (changes.count.load(), 1);
    EXPECT_EQ (clip.buffer.getNumSamples(), 4410);
}

// The refusal comes in two stages: loadFile accepts a path that exists, and the loader thread then
// finds no audio in it and leaves the clip empty.
TEST (AudioClip, UnreadableFileEndsWithAnEmptyClip)
{
    const auto good = clipsDir().getChildFile ("good.wav");
    writeAudioFile (good, testing_support::makeBuffer (2, 1000, [] (int, int i) { return i % 2 ? 0.5f : -0.5f; }), 44100.0);
    const auto bad = clipsDir().getChildFile ("notes.wav");
    ASSERT_TRUE (bad.replaceWithText ("these are not samples"));

    AudioClip clip;
    clip.targetSampleRate = 44100.0f;
    ASSERT_TRUE (clip.loadFile (good.getFullPathName()));
    ASSERT_TRUE (waitUntilIdle (clip));
    drainMessageQueue();
    ASSERT_EQ (clip.buffer.getNumSamples(), 1000);

    // Attached after the first load's message was drained, so the count belongs to the bad file
    // alone.
    ChangeCounter changes (clip);
    EXPECT_TRUE (clip.loadFile (bad.getFullPathName())); // the file exists: accepted
    ASSERT_TRUE (waitUntilIdle (clip));
    drainMessageQueue();

    EXPECT_EQ (clip.buffer.getNumSamples(), 0);
    // An empty clip still has its two channels.
    EXPECT_EQ (clip.buffer.getNumChannels(), 2);
    EXPECT_TRUE (clip.getPath().isEmpty());
    EXPECT_EQ (changes.count.load(), 1);
}

// Unlike an unreadable file, these are turned down inside the call: it returns false and the clip
// is empty at once, so nothing is waited for. The relative path is refused by its form, even
// though a good.wav exists in a folder called clips.
TEST (AudioClip, PathsThatNameNoFileClearTheClip)
{
    const auto good = clipsDir().getChildFile ("good.wav");
    writeAudioFile (good, testing_support::makeBuffer (2, 1000, [] (int, int) { return 0.5f; }), 44100.0);

    for (const juce::String p : { clipsDir().getChildFile ("missing.wav").getFullPathName(),
                                  clipsDir().getFullPathName(),
                                  juce::String ("clips/good.wav"),
                                  juce::String() })
    {
        AudioClip clip;
        clip.targetSampleRate = 44100.0f;
        ASSERT_TRUE (clip.loadFile (good.getFullPathName()));
        ASSERT_TRUE (waitUntilIdle (clip));

        EXPECT_FALSE (clip.loadFile (p)) << p;
        EXPECT_EQ (clip.buffer.getNumSamples(), 0) << p;
        EXPECT_TRUE (clip.getPath().isEmpty()) << p;
        EXPECT_FALSE (clip.loading.load()) << p;
    }
}

// A target rate of 0 means no conversion: 3000 samples at 22.05 kHz stay 3000.
TEST (AudioClip, AFileKeepsItsOwnRateBeforeTheHostRateIsKnown)
{
    const auto file = clipsDir().getChildFile ("early.wav");
    writeAudioFile (file, testing_support::makeBuffer (2, 3000, [] (int, int) { return 0.5f; }), 22050.0);

    AudioClip clip; // target rate still 0
    ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
    ASSERT_TRUE (waitUntilIdle (clip));
    EXPECT_EQ (clip.buffer.getNumSamples(), 3000);
}

// The clip scales a file so that its largest magnitude, of either sign, becomes 0.707. Clips that
// are long, nearly silent or silent are left as they were.
TEST (AudioClip, ShortClipsAreBroughtToACommonPeak)
{
    constexpr double rate = 8000.0;

    struct Case
    {
        const char* name;
        double seconds;
        float positivePeak, negativePeak;
        float expectedGain; // 1 = left as it was
    };

    // The gain is 0.707 over the larger magnitude: 0.707 / 0.25 = 2.828, 0.707 / 1.0 = 0.707 and
    // 0.707 / 0.5 = 1.414. The 61-second case has the same peaks as the first, so its length is
    // what exempts it.
    const Case cases[] = {
        { "quiet", 10.0, 0.25f, -0.1f, 2.828f },
        { "negative peak larger", 10.0, 0.3f, -1.0f, 0.707f },
        { "all negative", 10.0, 0.0f, -0.5f, 1.414f },
        { "long", 61.0, 0.25f, -0.1f, 1.0f },
        { "too quiet", 10.0, 0.005f, -0.001f, 1.0f },
        { "silent", 10.0, 0.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        const int length = (int) (c.seconds * rate);
        // The positive peak sits at sample 100 on the left and 101 on the right, and the negative
        // one at 200 on both. The filler between them stays smaller than the larger peak; for the
        // quiet case it is 0.0375 at most.
        const auto original = testing_support::makeBuffer (2, length, [&c] (int ch, int i)
                                         {
                                             if (i == 100 + ch)
                                                 return c.positivePeak;
                                             if (i == 200)
                                                 return c.negativePeak;
                                             return 0.5f * (c.positivePeak + c.negativePeak) * (i % 3 == 0 ? 0.5f : 0.0f);
                                         });
        const auto file = clipsDir().getChildFile (juce::String (c.name).replaceCharacter (' ', '_') + ".wav");
        writeAudioFile (file, original, rate);

        AudioClip clip;
        clip.targetSampleRate = (float) rate;
        ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
        ASSERT_TRUE (waitUntilIdle (clip));
        ASSERT_EQ (clip.buffer.getNumSamples(), length) << c.name;

        EXPECT_NEAR (clip.buffer.getSample (0, 100), c.positivePeak * c.expectedGain, 2e-3f) << c.name;
        EXPECT_NEAR (clip.buffer.getSample (1, 200), c.negativePeak * c.expectedGain, 2e-3f) << c.name;
        // A corrected clip has to stay within 0.7071, an untouched one within its own original
        // peak.
        EXPECT_LE (peakMagnitude (clip.buffer), juce::jmax (0.7071f, peakMagnitude (original))) << c.name;
    }
}

//==============================================================================
TEST (AudioClip, LevelsAreWindowedRmsValuesOf64Samples)
{
    AudioClip clip;
    clip.targetSampleRate = 44100.0f;

    {
        const juce::ScopedLock sl (clip.lock);
        // The right channel alternates between -1 and 1: its mean is 0 but its RMS is 1, so a
        // plain average would be caught.
        clip.buffer = testing_support::makeBuffer (2, 1000, [] (int c, int i) { return c == 0 ? 0.5f : (i % 2 ? 1.0f : -1.0f); });
        clip.publishLength();
    }

    clip.computeLevels();
    ASSERT_EQ (clip.levels[0].size(), 16); // 15 full windows and one of 40
    // The last entry covers 40 samples and is divided by 40. Dividing by 64 would give about 0.395
    // here.
    EXPECT_FLOAT_EQ (clip.levels[0][15], 0.5f);
    EXPECT_FLOAT_EQ (clip.levels[1][0], 1.0f);

    // A window of the resolution averages four entries; channel -1 reads channel 0.
    EXPECT_FLOAT_EQ (clip.getLevel (0, 64, -1), 0.5f);
    EXPECT_FLOAT_EQ (clip.getLevel (0, 64, 1), 1.0f);
    // Near the end fewer entries exist; missing ones add nothing.
    EXPECT_FLOAT_EQ (clip.getLevel (14 * 64, 64, 0), 0.5f * 2.0f / 4.0f);
    // Starts past the clip's 1000 samples or below zero give silence instead of reaching outside
    // the overview.
    EXPECT_EQ (clip.getLevel (1001, 64, 0), 0.0f);
    EXPECT_EQ (clip.getLevel (-1, 64, 0), 0.0f);

    // A recording writes silence into entries 2 and 3; only that span is recomputed.
    {
        const juce::ScopedLock sl (clip.lock);
        clip.buffer.clear (128, 128);
        // Samples 128 to 255 are entries 2 and 3. The call is made with the clip's lock still
        // held, right after the samples changed.
        clip.updateLevels (128, 128);
    }

    EXPECT_EQ (clip.levels[0][2], 0.0f);
    EXPECT_EQ (clip.levels[1][3], 0.0f);
    // Entry 4 starts just behind the span and keeps its old value.
    EXPECT_FLOAT_EQ (clip.levels[0][4], 0.5f);
}

// The views' queries: windows finer than, equal to and far coarser than an entry
// average the stored entries by the one formula and never recompute the overview.
// The views draw a freshly loaded clip from its overview at once: the whole of it
// is there when the load's change message arrives.
TEST (AudioClip, ALoadedTenMinuteClipHasItsWholeOverviewAtTheLoadsChangeMessage)
{
    constexpr int length = 44100 * 600;
    const auto file = clipsDir().getChildFile ("ten-minutes.wav");
    writeAudioFile (file, testing_support::makeBuffer (1, length, [] (int, int i) { return 0.25f * (float) ((i >> 12) % 3); }),
                    44100.0, Format::wav, 16);

    AudioClip clip;
    clip.targetSampleRate = 44100.0f;

    // Records what a listener finds at the moment of the message. Checking after the wait would
    // miss an overview that was completed later.
    struct OverviewAtChange : juce::ChangeListener
    {
        explicit OverviewAtChange (AudioClip& c) : clip (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            samples = clip.getNumSamples();
            entries = clip.getNumLevels();
        }

        AudioClip& clip;
        // The -1 marks a message that has not arrived yet, since 0 could be a real answer.
        std::atomic<int> samples { -1 }, entries { -1 };
    } seen (clip);

    runOnMessageThread ([&] { clip.addChangeListener (&seen); });
    ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
    ASSERT_TRUE (waitUntilIdle (clip, 60000));
    // An idle clip may still have its message in the queue, so the callback is awaited separately.
    ASSERT_TRUE (waitFor ([&] { return seen.samples.load() >= 0; }, 10000));
    // Removed on the message thread before the listener goes out of scope, so no callback can
    // reach a dead object.
    runOnMessageThread ([&] { clip.removeChangeListener (&seen); });

    EXPECT_EQ (seen.samples.load(), length);
    // 26,460,000 samples at 64 an entry are 413,437.5, so the last, half-filled window gets an
    // entry of its own: 413,438.
    EXPECT_EQ (seen.entries.load(), (length + AudioClip::levelResolution - 1) / AudioClip::levelResolution);
    // The query of a view changes nothing of it.
    runOnMessageThread ([&] { EXPECT_GT (clip.getLevel (length / 2, 68800, 0), 0.0f); });
    EXPECT_EQ (clip.getNumLevels(), seen.entries.load());
    file.deleteFile();
}

TEST (AudioClip, LevelQueriesAverageStoredEntriesAndLeaveTheOverviewAlone)
{
    AudioClip clip;
    constexpr int length = 200000;

    {
        const juce::ScopedLock sl (clip.lock);
        // The value is constant within each entry and repeats over seven entries, so averaging the
        // wrong ones gives a different result.
        clip.buffer = testing_support::makeBuffer (2, length, [] (int, int i) { return (float) (i / 64 % 7) * 0.1f; });
        clip.publishLength();
    }

    clip.computeLevels();
    const auto before = clip.levels[0];

    for (const int window : { 32, 64, 68800 })
    {
        for (const int start : { 0, 1000, 131072 })
        {
            // Starts are rounded down to a multiple of the window, except when the window equals
            // the resolution. With 32 samples, 1000 becomes 992; with 68800, 131072 becomes 68800.
            const int s = window == AudioClip::levelResolution ? start : start / window * window;
            // The window's width in entries plus three: 3.5 for 32 samples, 4 for 64 and 1078 for
            // 68800.
            const float n = (float) window / 64.0f + 3.0f;
            float expected = 0.0f;

            // A fractional n still takes the entry it cuts into: 3.5 sums four entries, each
            // divided by 3.5.
            for (int i = 0; (float) i < n; ++i)
                if (s / 64 + i < before.size())
                    expected += before[s / 64 + i] / n;

            EXPECT_NEAR (clip.getLevel (start, window, 0), expected, 1e-5f) << window << " " << start;
        }
    }

    EXPECT_EQ (clip.levels[0], before);
}

TEST (AudioClip, UpdatingLevelsGrowsTheOverviewWithTheClip)
{
    AudioClip clip;

    {
        const juce::ScopedLock sl (clip.lock);
        clip.buffer = testing_support::makeBuffer (2, 2048, [] (int, int) { return 0.25f; });
        clip.publishLength();
        // A negative start counts back from the end of the buffer, so -512 in 2048 samples begins
        // at 1536, which is entry 24.
        clip.updateLevels (-512, 512); // the last 512 samples: entries 24 to 31
    }

    ASSERT_EQ (clip.levels[0].size(), 32);
    // The overview grew to full size, but entries outside the span stay at zero although the
    // buffer holds 0.25 there; computeLevels was not called.
    EXPECT_EQ (clip.levels[0][23], 0.0f);
    EXPECT_FLOAT_EQ (clip.levels[0][24], 0.25f);
    EXPECT_FLOAT_EQ (clip.levels[0][31], 0.25f);

    {
        const juce::ScopedLock sl (clip.lock);
        clip.buffer.setSize (2, 4096, true, true, true);
        // The overview follows the buffer's real size, 4096 / 64 = 64 entries, even for a span of
        // 100 samples. The length others see stays at 2048 because publishLength was not called.
        clip.updateLevels (2048, 100);
    }

    EXPECT_EQ (clip.levels[0].size(), 64);
    EXPECT_EQ (clip.getNumSamples(), 2048); // published only by whoever resized it
}

// Held by a view from another thread, the overview's lock makes an update skip; the
// span is written at the next update.
TEST (AudioClip, AnUpdateThatFindsTheOverviewBusyWritesItsSpanNextTime)
{
    AudioClip clip;

    {
        const juce::ScopedLock sl (clip.lock);
        clip.buffer = testing_support::makeBuffer (2, 1024, [] (int, int) { return 0.5f; });
        clip.publishLength();
    }

    clip.computeLevels();

    {
        const juce::ScopedLock sl (clip.lock);
        clip.buffer.clear (0, 128);
    }

    std::atomic<bool> held { false }, release { false };
    // The lock has to be held by another thread: it is re-entrant, so on this one the update would
    // get it.
    std::thread view ([&]
    {
        const juce::ScopedLock ll (clip.levelLock);
        held = true;

        while (! release.load())
            std::this_thread::yield();
    });

    // Without this wait the update could run before the view has the lock, and nothing would be
    // skipped.
    while (! held.load())
        std::this_thread::yield();

    {
        const juce::ScopedLock sl (clip.lock);
        // The view lets go after this call has returned, so an update that waited for the lock
        // would hang the test.
        clip.updateLevels (0, 128);
    }

    release = true;
    view.join();
    EXPECT_FLOAT_EQ (clip.levels[0][0], 0.5f); // not written yet

    {
        const juce::ScopedLock sl (clip.lock);
        // Asks for entry 8 alone; the skipped entries 0 and 1 have to be written along with it.
        clip.updateLevels (512, 64);
    }

    EXPECT_EQ (clip.levels[0][0], 0.0f);
    EXPECT_EQ (clip.levels[0][1], 0.0f);
    EXPECT_FLOAT_EQ (clip.levels[0][8], 0.5f);
}

//==============================================================================
TEST (AudioClip, SavingWritesTheFormatChosenByTheExtension)
{
    struct Case
    {
        const char* name;
        bool wavData;
        int bits;
    };

    // The extension is compared with its case: .wav, .aif and .aiff get 32-bit WAV data, while
    // .WAV and .ogg fall to 24-bit FLAC like .flac.
    const Case cases[] = {
        { "take.wav", true, 32 },
        { "take.aif", true, 32 },
        { "take.aiff", true, 32 },
        { "take.flac", false, 24 },
        { "take.WAV", false, 24 },
        { "take.ogg", false, 24 },
    };

    const auto audio = testing_support::makeBuffer (2, 1000, [] (int c, int i) { return 0.5f * sineAt (100.0 + 50.0 * c, 48000.0, i); });

    for (const auto& c : cases)
    {
        AudioClip clip;
        clip.targetSampleRate = 48000.0f;

        {
            const juce::ScopedLock sl (clip.lock);
            clip.buffer.makeCopyOf (audio);
        }

        const auto file = clipsDir().getChildFile ("takes").getChildFile (c.name);
        ASSERT_TRUE (clip.saveToFile (file.getFullPathName())) << c.name;
        // A successful save makes the written file the clip's own path.
        EXPECT_EQ (clip.getPath(), file.getFullPathName()) << c.name;

        juce::MemoryBlock head;
        // The first four bytes identify the container whatever the file is called: RIFF for WAV,
        // fLaC for FLAC.
        file.createInputStream()->readIntoMemoryBlock (head, 4);
        EXPECT_EQ (head.toString(), c.wavData ? "RIFF" : "fLaC") << c.name;

        std::unique_ptr<juce::AudioFormat> format;

        if (c.wavData)
            format = std::make_unique<juce::WavAudioFormat>();
        else
            format = std::make_unique<juce::FlacAudioFormat>();

        // The reader takes over the stream; the true has it deleted as well if no reader can be
        // made.
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << c.name;
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits) << c.name;
        EXPECT_EQ (reader->numChannels, 2u) << c.name;
        EXPECT_EQ (reader->sampleRate, 48000.0) << c.name;
        ASSERT_EQ (reader->lengthInSamples, 1000) << c.name;

        juce::AudioBuffer<float> back (2, 1000);
        reader->read (&back, 0, 1000, 0, true, true);

        // 32-bit float comes back exactly. A 24-bit step is about 1.2e-7, well inside the
        // tolerance for FLAC.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1000; ++i)
                ASSERT_NEAR (back.getSample (ch, i), audio.getSample (ch, i), c.wavData ? 0.0f : 1.0e-6f) << c.name << " " << i;
    }
}

TEST (AudioClip, AFailedSaveKeepsThePathAndTheOldFile)
{
    const auto previous = clipsDir().getChildFile ("previous.wav");
    writeAudioFile (previous, testing_support::makeBuffer (2, 500, [] (int, int) { return 0.5f; }), 44100.0);

    AudioClip clip;
    clip.targetSampleRate = 44100.0f;
    ASSERT_TRUE (clip.loadFile (previous.getFullPathName()));
    ASSERT_TRUE (waitUntilIdle (clip));

    // A folder that cannot be made: its parent is a file.
    const auto blocker = clipsDir().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (clip.saveToFile (blocker.getChildFile ("take.wav").getFullPathName()));
    // A relative path is refused, and neither failed attempt changes the path the clip had.
    EXPECT_FALSE (clip.saveToFile ("relative/take.wav"));
    EXPECT_EQ (clip.getPath(), previous.getFullPathName());

    // Replacing an existing file leaves no temporary files behind.
    const auto target = clipsDir().getChildFile ("replace").getChildFile ("take.wav");
    // The old file is mono, 10 samples long and at another rate, so the 500 samples read back
    // below have to come from the clip.
    writeAudioFile (target, testing_support::makeBuffer (1, 10, [] (int, int) { return 0.1f; }), 8000.0);
    ASSERT_TRUE (clip.saveToFile (target.getFullPathName()));
    EXPECT_EQ (testing_support::listTree (target.getParentDirectory()), juce::StringArray ("take.wav"));

    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (target.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 500);
}

//==============================================================================
TEST (AudioClip, SaveStateWritesThePathTwice)
{
    const auto file = clipsDir().getChildFile ("state.wav");
    writeAudioFile (file, testing_support::makeBuffer (2, 100, [] (int, int) { return 0.5f; }), 44100.0);

    AudioClip clip;
    clip.targetSampleRate = 44100.0f;
    ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
    ASSERT_TRUE (waitUntilIdle (clip));

    juce::ValueTree tree ("Sampler0");
    // A child that is there already shows that saving appends its own and leaves others in place.
    tree.appendChild (juce::ValueTree ("Other"), nullptr);
    clip.saveState (tree);

    EXPECT_EQ (tree["path"].toString(), file.getFullPathName());
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_TRUE (tree.getChild (1).hasType ("AudioClip"));
    EXPECT_EQ (tree.getChild (1)["path"].toString(), file.getFullPathName());

    // Saving again reuses the child; a file gone since it was read (an unplugged
    // drive) is still named, so the project does not lose it; a path that now
    // names a folder saves as "".
    ASSERT_TRUE (file.deleteFile());
    clip.saveState (tree);
    EXPECT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree["path"].toString(), file.getFullPathName());
    EXPECT_EQ (tree.getChild (1)["path"].toString(), file.getFullPathName());

    // A folder now stands where the file was: the path exists but no longer names a file, which is
    // a different case from a missing one.
    ASSERT_TRUE (file.createDirectory());
    clip.saveState (tree);
    EXPECT_EQ (tree["path"].toString(), "");
    EXPECT_EQ (tree.getChild (1)["path"].toString(), "");
    file.deleteRecursively();
}

TEST (AudioClip, LoadStateFindsTheStoredFile)
{
    // The files have 111 and 222 samples, so the length alone tells which one was loaded.
    const auto a = clipsDir().getChildFile ("stored").getChildFile ("a.wav");
    const auto b = clipsDir().getChildFile ("stored").getChildFile ("b.wav");
    writeAudioFile (a, testing_support::makeBuffer (2, 111, [] (int, int) { return 0.5f; }), 44100.0);
    writeAudioFile (b, testing_support::makeBuffer (2, 222, [] (int, int) { return 0.5f; }), 44100.0);
    const auto missing = clipsDir().getChildFile ("stored").getChildFile ("gone.wav").getFullPathName();
    // The literal is two backslashes, so each slash of the path becomes a pair, and loading has to
    // turn them back.
    const auto doubledBackslashes = a.getFullPathName().replace ("/", "\\\\");

    struct Case
    {
        const char* name;
        juce::var path, fileToLoad, childPath; // void = absent
        juce::String expected;                 // "" = cleared
        juce::String unloaded = {};            // the stored file the clip keeps naming
    };

    const auto otherMissing = clipsDir().getChildFile ("elsewhere").getChildFile ("gone too.wav").getFullPathName();
    // A path that names no regular file is passed over for the child's, as a missing one is.
    const hostile_files::SpecialFiles special (clipsDir().getChildFile ("special"), "wav");

    // The order shown is path before fileToLoad, with the child's path used when the one before it
    // names no file. If none can be loaded, the first absolute path is remembered as unloaded;
    // relative paths and folders are not.
    const Case cases[] = {
        { "path wins", a.getFullPathName(), b.getFullPathName(), {}, a.getFullPathName() },
        { "fileToLoad alone", {}, b.getFullPathName(), {}, b.getFullPathName() },
        { "child as fallback", missing, {}, b.getFullPathName(), b.getFullPathName() },
        { "empty path, child", "", {}, a.getFullPathName(), a.getFullPathName() },
        { "doubled backslashes", doubledBackslashes, {}, {}, a.getFullPathName() },
        { "absolute path kept", b.getFullPathName(), {}, a.getFullPathName(), b.getFullPathName() },
        { "nothing stored", {}, {}, {}, "" },
        { "nothing found", missing, missing, missing, "", missing },
        { "the path named first is kept", missing, {}, otherMissing, "", missing },
        { "only the child names one", {}, {}, otherMissing, "", otherMissing },
        { "a relative path is not kept", "gone.wav", {}, {}, "" },
        { "a folder is not kept", clipsDir().getFullPathName(), {}, {}, "" },
        { "a FIFO path, child", special.fifo.getFullPathName(), {}, b.getFullPathName(), b.getFullPathName() },
        { "a /dev/zero link path, child", special.zero.getFullPathName(), {}, a.getFullPathName(), a.getFullPathName() },
        { "a folder path, child", special.directory.getFullPathName(), {}, b.getFullPathName(), b.getFullPathName() },
    };

    for (const auto& c : cases)
    {
        AudioClip clip;
        clip.targetSampleRate = 44100.0f;

        // Every case starts from a loaded clip, so clearing shows.
        const auto start = clipsDir().getChildFile ("start.wav");
        writeAudioFile (start, testing_support::makeBuffer (2, 50, [] (int, int) { return 0.5f; }), 44100.0);
        ASSERT_TRUE (clip.loadFile (start.getFullPathName()));
        ASSERT_TRUE (waitUntilIdle (clip));

        juce::ValueTree tree ("Sampler0");

        // A void value leaves the property out altogether, while an empty string is written, so
        // absent and empty are tested as separate cases.
        if (! c.path.isVoid())
            tree.setProperty ("path", c.path, nullptr);

        if (! c.fileToLoad.isVoid())
            tree.setProperty ("fileToLoad", c.fileToLoad, nullptr);

        if (! c.childPath.isVoid())
            tree.getOrCreateChildWithName ("AudioClip", nullptr).setProperty ("path", c.childPath, nullptr);

        clip.loadState (tree);
        ASSERT_TRUE (waitUntilIdle (clip));

        EXPECT_EQ (clip.getPath(), c.expected) << c.name;
        // The starting clip has 50 samples, so a state that changed nothing would fail here in
        // each case.
        EXPECT_EQ (clip.buffer.getNumSamples(), c.expected.isEmpty() ? 0 : (c.expected == a.getFullPathName() ? 111 : 222)) << c.name;
        EXPECT_EQ (clip.getUnloadedPath(), c.unloaded) << c.name;
        // A remembered path is marked missing in these cases; the refused mark belongs to files
        // that exist but cannot be taken.
        EXPECT_EQ (clip.getUnloadedReason(), c.unloaded.isEmpty() ? AudioClip::Unloaded::none : AudioClip::Unloaded::missing) << c.name;

        // What a save names: the loaded file, else the one that could not be loaded.
        juce::ValueTree saved ("Sampler0");
        // A fresh tree, so the path found in it can come from this save and not from the state
        // that was loaded.
        clip.saveState (saved);
        EXPECT_EQ (saved["path"].toString(), c.expected.isNotEmpty() ? c.expected : c.unloaded) << c.name;
    }
}

// A stored file the clip refuses (its header is unreadable, or it is beyond the
// limits) stays named, marked refused, until some file is read into the clip.
TEST (AudioClip, ARefusedStoredFileStaysNamedUntilAnotherFileIsRead)
{
    const auto junk = clipsDir().getChildFile ("refused").getChildFile ("junk.wav");
    ASSERT_TRUE (junk.getParentDirectory().createDirectory());
    ASSERT_TRUE (junk.replaceWithText ("RIFF, but nothing a reader takes"));
    const auto good = clipsDir().getChildFile ("refused").getChildFile ("good.wav");
    writeAudioFile (good, testing_support::makeBuffer (2, 300, [] (int, int) { return 0.25f; }), 44100.0);

    AudioClip clip;
    clip.targetSampleRate = 44100.0f;
    // loadStoredFile differs from loadFile when the read fails: after loadFile the path is gone,
    // here it is remembered with its reason.
    clip.loadStoredFile (junk.getFullPathName());
    ASSERT_TRUE (waitUntilIdle (clip));

    EXPECT_EQ (clip.getNumSamples(), 0);
    EXPECT_EQ (clip.getUnloadedPath(), junk.getFullPathName());
    EXPECT_EQ (clip.getUnloadedReason(), AudioClip::Unloaded::refused);
    // The stored path is the unloaded one while the clip is empty, and the loaded file's once a
    // read succeeds.
    EXPECT_EQ (clip.getStoredPath(), junk.getFullPathName());

    ASSERT_TRUE (clip.loadFile (good.getFullPathName()));
    ASSERT_TRUE (waitUntilIdle (clip));
    EXPECT_EQ (clip.getNumSamples(), 300);
    EXPECT_TRUE (clip.getUnloadedPath().isEmpty());
    EXPECT_EQ (clip.getUnloadedReason(), AudioClip::Unloaded::none);
    EXPECT_EQ (clip.getStoredPath(), good.getFullPathName());

    // A stored file that loads leaves nothing remembered.
    clip.clear();
    // Without the clear above, the clip would still hold this file's 300 samples and they would
    // prove nothing about this load.
    clip.loadStoredFile (good.getFullPathName());
    ASSERT_TRUE (waitUntilIdle (clip));
    EXPECT_EQ (clip.getNumSamples(), 300);
    EXPECT_TRUE (clip.getUnloadedPath().isEmpty());
}

TEST (AudioClip, PreviewsAreRemovedOnlyFromTheDownloadsFolder)
{
    const auto audio = testing_support::makeBuffer (2, 100, [] (int, int) { return 0.5f; });

    struct Case
    {
        juce::File folder;
        bool previewRemoved;
    };

    // A subfolder of the downloads folder, the folder itself, and a project folder outside it,
    // where the user's files have to stay.
    for (const auto& c : { Case { downloadsDir.getChildFile ("Pack"), true },
                           Case { downloadsDir, true },
                           Case { clipsDir().getChildFile ("Project"), false } })
    {
        const auto full = c.folder.getChildFile ("Kick.wav");
        // The preview of Kick.wav is the file beside it with _p.mp3 in place of the extension. Its
        // content does not matter, as the test asks whether it still exists.
        const auto preview = c.folder.getChildFile ("Kick_p.mp3");
        writeAudioFile (full, audio, 44100.0);
        ASSERT_TRUE (preview.replaceWithText ("preview"));

        AudioClip clip;
        clip.targetSampleRate = 44100.0f;
        ASSERT_TRUE (clip.loadFile (full.getFullPathName()));
        ASSERT_TRUE (waitUntilIdle (clip));

        EXPECT_EQ (preview.existsAsFile(), ! c.previewRemoved) << c.folder.getFullPathName();
        EXPECT_TRUE (full.existsAsFile());

        // Loading the preview itself removes nothing (it would look for Kick_p_p.mp3).
        ASSERT_TRUE (preview.replaceWithText ("preview"));
        // The result is not checked: the preview is plain text and cannot be loaded. What counts
        // is that both files survive the attempt.
        clip.loadFile (preview.getFullPathName());
        ASSERT_TRUE (waitUntilIdle (clip));
        EXPECT_TRUE (preview.existsAsFile());
        EXPECT_TRUE (full.existsAsFile());
    }
}

//==============================================================================
TEST (AudioClip, TheAudioThreadNeverWaitsForTheClip)
{
    const auto file = clipsDir().getChildFile ("access.wav");
    writeAudioFile (file, testing_support::makeBuffer (2, 300, [] (int, int) { return 0.5f; }), 44100.0);

    AudioClip clip;
    clip.targetSampleRate = 44100.0f;

    {
        // An empty clip still grants access, to a buffer of no samples, so a caller has to check
        // the length as well. The scope gives the access back before the next step.
        AudioClip::ScopedTryAccess access (clip);
        ASSERT_TRUE (access);
        EXPECT_EQ (access.getBuffer().getNumSamples(), 0);
    }

    // While another thread holds the lock, and while a load is pending, access fails at once.
    std::atomic<int> granted { -1 };
    // The attempt needs a thread of its own because the lock is re-entrant: the thread holding it
    // would be let in. The join also means a waiting access would hang the test instead of passing
    // late.
    const auto tryFromAnotherThread = [&clip, &granted]
    {
        granted = -1;
        std::thread t ([&clip, &granted]
                       {
                           AudioClip::ScopedTryAccess access (clip);
                           granted = access ? 1 : 0;
                       });
        t.join();
        return granted.load();
    };

    {
        const juce::ScopedLock sl (clip.lock);
        EXPECT_EQ (tryFromAnotherThread(), 0);

        ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
        EXPECT_EQ (tryFromAnotherThread(), 0);
    }

    ASSERT_TRUE (waitUntilIdle (clip));
    EXPECT_EQ (tryFromAnotherThread(), 1);

    AudioClip::ScopedTryAccess access (clip);
    ASSERT_TRUE (access);
    EXPECT_EQ (access.getBuffer().getNumSamples(), 300);
}

TEST (AudioClip, TwoLoadsInARowEndWithTheSecondFile)
{
    const auto first = clipsDir().getChildFile ("first.wav");
    const auto second = clipsDir().getChildFile ("second.flac");
    writeAudioFile (first, testing_support::makeBuffer (2, 44100 * 5, [] (int, int i) { return 0.5f * sineAt (100.0, 44100.0, i); }), 44100.0);
    // Other length, format and channel count than the first file, so a mixture of the two loads
    // could not pass.
    writeAudioFile (second, testing_support::makeBuffer (1, 30000, [] (int, int i) { return 0.25f * sineAt (300.0, 44100.0, i); }), 44100.0, Format::flac, 24);

    AudioClip clip;
    clip.targetSampleRate = 44100.0f;
    ChangeCounter changes (clip);

    {
        // The second request arrives while the first read is under way.
        const juce::ScopedLock sl (clip.lock);
        ASSERT_TRUE (clip.loadFile (first.getFullPathName()));
        ASSERT_TRUE (waitFor ([&clip] { return clip.isThreadRunning(); }));
        // Called while this thread holds the lock the running read needs, so a loadFile that
        // waited for that read to finish would deadlock here.
        ASSERT_TRUE (clip.loadFile (second.getFullPathName()));
    }

    ASSERT_TRUE (waitUntilIdle (clip));
    drainMessageQueue();

    EXPECT_EQ (clip.getPath(), second.getFullPathName());
    ASSERT_EQ (clip.buffer.getNumSamples(), 30000);
    // The source peaks at 0.25 and is raised to 0.707; the rates match, so sample 1000 keeps its
    // position.
    EXPECT_NEAR (clip.buffer.getSample (0, 1000), 0.707f * sineAt (300.0, 44100.0, 1000), 1e-4f);

    juce::ValueTree tree ("Sampler0");
    clip.saveState (tree);
    EXPECT_EQ (tree["path"].toString(), second.getFullPathName());
    // At least one, because the messages of two close loads may be merged or arrive separately.
    EXPECT_GE (changes.count.load(), 1);
}

TEST (AudioClip, LoadStateDuringALoadWins)
{
    const auto first = clipsDir().getChildFile ("first.wav");
    const auto stored = clipsDir().getChildFile ("stored.wav");
    writeAudioFile (first, testing_support::makeBuffer (2, 44100, [] (int, int) { return 0.5f; }), 44100.0);
    writeAudioFile (stored, testing_support::makeBuffer (2, 777, [] (int, int) { return 0.5f; }), 44100.0);

    AudioClip clip;
    clip.targetSampleRate = 44100.0f;

    {
        const juce::ScopedLock sl (clip.lock);
        ASSERT_TRUE (clip.loadFile (first.getFullPathName()));

        juce::ValueTree tree ("Sampler0");
        tree.setProperty ("path", stored.getFullPathName(), nullptr);
        // A state arriving during a read replaces it just as a second loadFile does, and the 777
        // samples show that the first file's 44100 did not land afterwards.
        clip.loadState (tree);
    }

    ASSERT_TRUE (waitUntilIdle (clip));
    EXPECT_EQ (clip.getPath(), stored.getFullPathName());
    EXPECT_EQ (clip.buffer.getNumSamples(), 777);
}

TEST (AudioClip, ClearingDuringALoadEndsEmpty)
{
    const auto file = clipsDir().getChildFile ("long.wav");
    // Twenty seconds of audio that also need rate conversion, so that the read is likely to be
    // still under way when clear is called.
    writeAudioFile (file, testing_support::makeBuffer (2, 44100 * 20, [] (int, int i) { return 0.5f * sineAt (50.0, 44100.0, i); }), 44100.0);

    AudioClip clip;
    clip.targetSampleRate = 48000.0f;
    ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
    ASSERT_TRUE (waitFor ([&clip] { return clip.isThreadRunning(); }));

    clip.clear();

    // Checked without waiting: when clear returns, the loader has stopped and cannot put its audio
    // into the emptied clip.
    EXPECT_FALSE (clip.isThreadRunning());
    EXPECT_FALSE (clip.loading.load());
    EXPECT_EQ (clip.buffer.getNumSamples(), 0);
    EXPECT_TRUE (clip.getPath().isEmpty());

    // The clip loads again afterwards.
    ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
    ASSERT_TRUE (waitUntilIdle (clip));
    // 882,000 samples at 44.1 kHz become 960,000 at 48 kHz.
    EXPECT_EQ (clip.buffer.getNumSamples(), 48000 * 20);
}
} // namespace

// A state load empties every clip; one that is empty already keeps the room it
// holds instead of freeing it and taking it again on whichever thread loads.
TEST (AudioClip, EmptyingAnEmptyClipKeepsItsRoom)
{
    // Counts the allocations of clearing a clip that is empty already. The first clear brings it
    // into that state with the requested room, so the second is the one measured.
    const auto allocationsOfASecondClear = [] (int room)
    {
        AudioClip clip;
        clip.keepRoomWhileEmpty (room);
        clip.clear();
        // Delivers what the first clear posted, so that the measured clear starts with an empty
        // queue.
        drainMessageQueue();

        testing_support::ScopedAllocationCounter counter;
        clip.clear();
        // Read before the EXPECT, whose own allocations would otherwise be counted.
        const auto counted = counter.allocations();
        EXPECT_EQ (clip.getRoomWhileEmpty(), room);
        drainMessageQueue();
        return counted;
    };

    const auto withoutRoom = allocationsOfASecondClear (0);
    const auto withRoom = allocationsOfASecondClear (88200); // two bars at 120 BPM
    // Compared with a clip that keeps no room instead of with zero, as a clear may allocate for
    // other reasons. Keeping room must not add to that.
    EXPECT_LE (withRoom, withoutRoom);
}
