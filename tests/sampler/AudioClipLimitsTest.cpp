// Audio files whose headers ask for more than they hold, or for clips longer than the
// limit: refused from the header alone, the clip and the pad kept as they were, and the
// log saying why.
#include "sampler/SamplePlayerFixture.h"

#include "sampler/AudioClip.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

namespace
{
using hostile_files::statusKb;
using hostile_files::wavBytes;
using testing_support::drainMessageQueue;
using testing_support::LogCapture;
using testing_support::runOnMessageThread;
using testing_support::waitFor;

juce::File clipsDir()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("limits");
}

// "fLaC" and a STREAMINFO block (42 bytes) declaring a length, with no frames after it.
juce::MemoryBlock flacHeaderOnly (juce::uint64 totalSamples)
{
    juce::MemoryOutputStream out;
    out.write ("fLaC", 4);
    out.writeByte ((char) 0x80); // last metadata block, type STREAMINFO
    out.writeByte (0);
    out.writeByte (0);
    out.writeByte (34);
    out.writeShortBigEndian (4096); // min block size
    out.writeShortBigEndian (4096); // max block size
    out.writeRepeatedByte (0, 6);   // min and max frame size unknown

    // 20 bits rate (44100), 3 bits channels - 1 (0), 5 bits bits - 1 (15), 36 bits of samples.
    const juce::uint64 packed = ((juce::uint64) 44100 << 44) | ((juce::uint64) 0 << 41) | ((juce::uint64) 15 << 36)
                                | (totalSamples & 0xfffffffffULL);
    out.writeInt64BigEndian ((juce::int64) packed);
    out.writeRepeatedByte (0, 16); // MD5 unknown
    return out.getMemoryBlock();
}

juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = clipsDir().getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// A genuine 8-bit mono WAV of `frames` samples, written without holding them in memory.
juce::File writeLongWav (const juce::String& name, juce::uint32 frames, juce::uint32 rate)
{
    const auto file = writeBytes (name, wavBytes (1, 8, rate, frames, 0));
    std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::app);
    std::vector<char> silence (1 << 20, (char) 0x80);

    for (juce::uint32 left = frames; left > 0;)
    {
        const auto n = juce::jmin (left, (juce::uint32) silence.size());
        out.write (silence.data(), n);
        left -= n;
    }

    return file;
}

bool waitUntilIdle (AudioClip& clip)
{
    return waitFor ([&clip] { return ! clip.loading.load() && ! clip.isThreadRunning(); }, 20000);
}

struct Hostile
{
    const char* what;
    juce::File file;
    const char* reason; // a part of the log line
};

std::vector<Hostile> hostileFiles()
{
    constexpr juce::uint32 int32Max = 0x7fffffff;

    return {
        { "42-byte FLAC declaring 2^31 - 1 samples", writeBytes ("lieMax.flac", flacHeaderOnly (int32Max)),
          "more than the file's" },
        { "12 KB WAV at 1 Hz", writeBytes ("oneHertz.wav", wavBytes (1, 16, 1, 12000, 12000)), "a rate of 1 Hz" },
        { "1 MB WAV at 1 kHz, converted to 48 kHz", writeLongWav ("oneKilohertz.wav", 1000000, 1000),
          "more than the limit" },
        { "genuine WAV one sample over the limit", writeLongWav ("overLimit.wav", (juce::uint32) AudioClip::maxClipSamples + 1, 48000),
          "more than the limit" },
    };
}
} // namespace

TEST (AudioClipLimits, ClipsOfTheLimitOrShorterLoad)
{
    AudioClip clip;
    clip.targetSampleRate = 48000.0f;

    // 1000 samples at 1 kHz become 48000 at the host rate.
    const auto small = writeLongWav ("small.wav", 1000, 1000);
    EXPECT_TRUE (clip.checkFile (small).wasOk());
    ASSERT_TRUE (clip.loadFile (small.getFullPathName()));
    ASSERT_TRUE (waitUntilIdle (clip));
    EXPECT_EQ (clip.buffer.getNumSamples(), 48000);
    EXPECT_EQ (clip.getPath(), small.getFullPathName());

    const auto atLimit = writeLongWav ("atLimit.wav", (juce::uint32) AudioClip::maxClipSamples, 48000);
    EXPECT_TRUE (clip.checkFile (atLimit).wasOk()) << clip.checkFile (atLimit).getErrorMessage();
    atLimit.deleteFile();
}

TEST (AudioClipLimits, AFileThatAsksForTooMuchLeavesTheClipAsItWas)
{
    const auto files = hostileFiles();

    // The crafted headers are read as they claim: the limits, not the readers, refuse them.
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> flac (formats.createReaderFor (files[0].file));
        ASSERT_NE (flac, nullptr);
        EXPECT_EQ (flac->lengthInSamples, 0x7fffffff);
        EXPECT_LT (files[0].file.getSize(), 64);
    }

    AudioClip clip;
    clip.targetSampleRate = 48000.0f;
    const auto good = writeLongWav ("good.wav", 4800, 48000);
    ASSERT_TRUE (clip.loadFile (good.getFullPathName()));
    ASSERT_TRUE (waitUntilIdle (clip));
    ASSERT_EQ (clip.buffer.getNumSamples(), 4800);
    const auto before = clip.buffer.getSample (0, 100);

    LogCapture log;
    const auto rssBefore = statusKb ("VmRSS");

    for (const auto& h : files)
    {
        SCOPED_TRACE (h.what);
        EXPECT_TRUE (clip.checkFile (h.file).failed());

        ASSERT_TRUE (clip.loadFile (h.file.getFullPathName()));
        ASSERT_TRUE (waitUntilIdle (clip));

        EXPECT_EQ (clip.getPath(), good.getFullPathName());
        EXPECT_EQ (clip.buffer.getNumSamples(), 4800);
        EXPECT_EQ (clip.buffer.getSample (0, 100), before);
        EXPECT_TRUE (log.all().contains ("Clip not loaded: " + h.file.getFileName() + ": ")) << log.all();
        EXPECT_TRUE (log.all().contains (h.reason)) << log.all();
    }

    const auto peak = statusKb ("VmHWM");
    std::cout << "resident before the hostile files: " << rssBefore << " kB, peak after them: " << peak << " kB\n";

    // Nothing near a clip's size was ever allocated for them (the longest genuine one
    // is 32 MB on disk and never read).
    EXPECT_LT (peak - rssBefore, 16 * 1024);

    for (const auto& h : files)
        h.file.deleteFile();
}

// A WAV whose header declares far more than the file holds (cut short, or
// crafted) is read up to what it holds: a clip of a few samples, nothing near
// the declared length allocated.
TEST (AudioClipLimits, AWavCutShortLoadsWhatItHolds)
{
    AudioClip clip;
    clip.targetSampleRate = 44100.0f;
    const auto rssBefore = statusKb ("VmRSS");

    for (const auto declared : { 600000000u, 0xfffffffeu })
    {
        const auto file = writeBytes ("cutShort.wav", wavBytes (1, 16, 44100, declared, 64));
        EXPECT_TRUE (clip.checkFile (file).wasOk()) << clip.checkFile (file).getErrorMessage();
        ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
        ASSERT_TRUE (waitUntilIdle (clip));

        // 64 bytes of 16-bit mono data; the header's bytes count as room too.
        EXPECT_GE (clip.buffer.getNumSamples(), 32);
        EXPECT_LE (clip.buffer.getNumSamples(), (int) file.getSize() / 2);
        EXPECT_EQ (clip.getPath(), file.getFullPathName());
        clip.clear();
        file.deleteFile();
    }

    EXPECT_LT (statusKb ("VmHWM") - rssBefore, 16 * 1024);
}

// Through the pad: a refused file changes nothing of it, not even the settings a new
// sample would reset.
class AudioClipLimitsPad : public SamplePlayerTest
{
};

TEST_F (AudioClipLimitsPad, ARefusedFileLeavesThePadAsItWas)
{
    const auto good = writeTestAudio (clipsDir().getChildFile ("Snare.wav"), 1, 44100, 44100.0);
    loadAndWait (*player, good);
    ASSERT_EQ (player->meta.getProperty ("filename").toString(), "Snare");
    param (SamplePlayer::tempoIndex).setPlainValue (2.0f);
    const auto length = player->getClipLength();

    LogCapture log;
    const auto hostile = writeBytes ("Kick.flac", flacHeaderOnly (0x7fffffff));
    loadAndWait (*player, hostile);

    EXPECT_EQ (player->meta.getProperty ("filename").toString(), "Snare");
    EXPECT_FLOAT_EQ (param (SamplePlayer::tempoIndex).getPlainValue(), 2.0f);
    EXPECT_EQ (player->clip->getPath(), good.getFullPathName());
    EXPECT_EQ (player->getClipLength(), length);
    EXPECT_TRUE (log.all().contains ("Clip not loaded: Kick.flac: ")) << log.all();

    // A state naming the file reaches the clip directly, and is refused there too.
    runOnMessageThread ([&] { player->clip->loadFile (hostile.getFullPathName()); });
    ASSERT_TRUE (waitUntilIdle (*player));
    EXPECT_EQ (player->clip->getPath(), good.getFullPathName());
    EXPECT_EQ (player->getClipLength(), length);
}

namespace
{
// Every property of the tree and its children that holds `from` holds `to` instead.
void replaceEverywhere (juce::ValueTree tree, const juce::String& from, const juce::String& to)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (tree[tree.getPropertyName (i)].toString() == from)
            tree.setProperty (tree.getPropertyName (i), to, nullptr);

    for (auto child : tree)
        replaceEverywhere (child, from, to);
}
} // namespace

// A state or a choice naming what is no regular file (a FIFO nobody writes to, a
// device, a folder) is not opened: neither the restore nor the pad's destruction
// waits on it, and the pad ends without a clip.
TEST_F (AudioClipLimitsPad, APathThatIsNoRegularFileIsNeitherOpenedNorWaitedFor)
{
    const auto good = writeTestAudio (clipsDir().getChildFile ("Snare.wav"), 1, 4410, 44100.0);
    loadAndWait (*player, good);
    ASSERT_EQ (player->clip->getPath(), good.getFullPathName());

    juce::MemoryBlock saved;
    runOnMessageThread ([&] { player->getStateInformation (saved); });
    const hostile_files::SpecialFiles special (clipsDir().getChildFile ("special"), "wav");
    const auto release = [&special] { special.releaseReaders(); };

    for (const auto& s : special.all())
    {
        SCOPED_TRACE (s.what);
        const auto path = s.file.getFullPathName();
        auto state = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
        replaceEverywhere (state, good.getFullPathName(), path);
        juce::MemoryOutputStream out;
        state.writeToStream (out);

        auto fresh = makePlayer (44100.0);

        EXPECT_TRUE (hostile_files::returnsUnaided ([&]
                                                    {
                                                        runOnMessageThread ([&] { fresh->setStateInformation (out.getData(), (int) out.getDataSize()); });
                                                        waitFor ([&] { return ! fresh->isLoadingState(); }, 20000);
                                                        waitUntilIdle (*fresh);
                                                    },
                                                    release));
        EXPECT_TRUE (fresh->clip->getPath().isEmpty());
        EXPECT_EQ (fresh->getClipLength(), 0);

        // Chosen by the user, or asked of the clip directly: refused at once.
        EXPECT_TRUE (hostile_files::returnsUnaided ([&]
                                                    {
                                                        runOnMessageThread ([&]
                                                                            {
                                                                                fresh->loadFile (path);
                                                                                EXPECT_TRUE (fresh->clip->checkFile (s.file).failed());
                                                                                EXPECT_FALSE (fresh->clip->loadFile (path));
                                                                            });
                                                        waitUntilIdle (*fresh);
                                                    },
                                                    release));
        EXPECT_TRUE (fresh->clip->getPath().isEmpty());

        EXPECT_TRUE (hostile_files::returnsUnaided ([&] { destroy (fresh); }, release));
    }
}
