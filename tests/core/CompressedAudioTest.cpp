// Compressed audio as encoders write it, through the guarded opening and the
// decoder program: MP3 of MPEG-1, 2 and 2.5 (Layer III and II) declares the length
// it decodes and starts where its encoder's tag says; chained Ogg Vorbis streams
// whose links change their channels decode in the first link's layout, and a
// change of rate is refused with its reason; a reader read backwards does not start
// the decoder again for each read.
#include "core/OutsideAudio.h"

#include "core/OutsideFiles.h"
#include "fuzz/AudioChecksums.h"
#include "support/AudioBuffers.h"
#include "support/DecoderWatch.h"
#include "support/FlacFrames.h"
#include "support/HostileAudio.h"
#include "support/HostileFiles.h"
#include "support/LongCompressedAudio.h"
#include "support/NoiseBurst.h"
#include "support/ProcessResources.h"
#include "support/SanitizerBuild.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <iostream>

// Named: the test files of a folder compile as one unit.
namespace compressed_audio
{
juce::File seed (const juce::String& format, const juce::String& name)
{
    return hostile_audio::fuzzInputs().getChildFile ("corpus").getChildFile (format).getChildFile (name);
}

juce::File scratchFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("compressed-audio");
}

juce::AudioBuffer<float> readRange (juce::AudioFormatReader& reader, juce::int64 start, int frames)
{
    juce::AudioBuffer<float> audio ((int) reader.numChannels, frames);
    reader.read (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, frames);
    return audio;
}

float largestDifference (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int frames)
{
    float largest = 0.0f;

    for (int c = 0; c < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < frames; ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (c, aStart + i) - b.getSample (c, i)));

    return largest;
}

// A reader made here, as the decoder program makes it, over the file's bytes.
std::unique_ptr<juce::AudioFormatReader> openHere (const juce::MemoryBlock& bytes, const juce::String& name)
{
    juce::String why;
    bool beyondBounds = false;
    return OutsideAudioDecoder::openCompressed ([&] { return std::make_unique<juce::MemoryInputStream> (bytes, false); },
                                                (juce::int64) bytes.getSize(), OutsideAudioDecoder::hintForName (name), why,
                                                beyondBounds);
}

// Opening and reading a file whole: under a second of processor time and 50 MB
// beyond its own audio.
void expectReadWithinBounds (const juce::String& name, const std::function<void()>& read, juce::int64 audioBytes)
{
    hostile_files::resetPeakResident();
    const auto residentKb = hostile_files::statusKb ("VmRSS");
    const auto processorBefore = hostile_files::processCpuMs();
    read();
    const auto processorMs = hostile_files::processCpuMs() - processorBefore;
    const auto growthKb = hostile_files::statusKb ("VmHWM") - residentKb;
    std::cout << name << ": " << juce::String (processorMs, 1) << " ms of processor time, peak " << growthKb
              << " kB over the resident size\n";

    EXPECT_LT (processorMs, sanitizerScaled (1000));
    EXPECT_LT (growthKb, 50 * 1024 + audioBytes / 1024);
}

// What a reader said of a file and gave of it, read whole and ended (so that the
// decoder process's processor time counts).
struct Opened
{
    bool opened = false, failed = false;
    juce::String why;
    double rate = 0.0;
    int channels = 0;
    juce::int64 length = 0;
    juce::AudioBuffer<float> audio;
};

Opened openAndReadWhole (const juce::File& file, int beyondTheEnd = 0)
{
    Opened result;
    OutsideAudioVerdict verdict;
    const auto reader = openOutsideAudio (file, &verdict);
    result.why = verdict.why;

    if (reader == nullptr)
        return result;

    result.opened = true;
    result.rate = reader->sampleRate;
    result.channels = (int) reader->numChannels;
    result.length = reader->lengthInSamples;
    result.audio = readRange (*reader, 0, (int) reader->lengthInSamples + beyondTheEnd);
    result.failed = reader->hasFailed();
    return result;
}

// Where the file's audio shows against the burst its encoder was given.
int lagAgainstSource (const juce::AudioBuffer<float>& decoded, int decodedStart, int decodedFrames,
                      const juce::AudioBuffer<float>& source, int channel)
{
    return noise_burst::lagOf (source.getReadPointer (channel), source.getNumSamples(),
                               decoded.getReadPointer (channel, decodedStart), decodedFrames, 1500);
}

// A stand-in decoder program that notes each start in a file and runs the real one.
struct CountedDecoderStarts
{
    CountedDecoderStarts()
    {
        const auto real = outsideAudioDecoderProgram();
        script.getParentDirectory().createDirectory();
        starts.deleteFile();
        script.replaceWithText ("#!/bin/bash\necho started >> '" + starts.getFullPathName() + "'\nexec '"
                                    + real.getFullPathName() + "' \"$@\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        useOutsideAudioDecoderProgram (script);
    }

    ~CountedDecoderStarts() { useOutsideAudioDecoderProgram ({}); }

    int count() const
    {
        juce::StringArray lines;
        starts.readLines (lines);
        lines.removeEmptyStrings();
        return lines.size();
    }

    const juce::File script = scratchFolder().getChildFile ("counted-decoder");
    const juce::File starts = scratchFolder().getChildFile ("decoder-starts.txt");
};
} // namespace compressed_audio

using namespace compressed_audio;

//==============================================================================
// Each file was encoded from a burst of 0.3 s (sourceFrames). A LAME tag names the
// encoder's delay and padding: the file then declares and gives exactly the burst,
// from its first sample. A file without one declares every sample its frames hold
// (576 for a Layer III frame of MPEG-2 and 2.5, 1152 otherwise), the burst where the
// encoder and the decoder put it.
TEST (CompressedAudio, MpegFilesDeclareTheLengthTheyDecodeAndStartWhereTheirTagSays)
{
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        int sourceFrames;
        juce::int64 length;
        int lag; // of the burst in the decoded audio
    };

    constexpr int untaggedLag = 576 + 529; // the encoder's delay, and the decoder's
    constexpr int layerTwoLag = 481;       // the encoder's and the decoder's filter banks

    const Case cases[] = {
        { "burst-mpeg1-44k-192-stereo.mp3", 44100, 2, 13230, 13230, 0 },
        { "burst-mpeg1-48k.mp3", 48000, 1, 14400, 14400, 0 },
        { "burst-mpeg1-32k.mp3", 32000, 1, 9600, 9600, 0 },
        { "burst-mpeg2-22k.mp3", 22050, 1, 6615, 6615, 0 },
        { "burst-mpeg2-24k-stereo.mp3", 24000, 2, 7200, 7200, 0 },
        { "burst-mpeg2-16k-vbr.mp3", 16000, 1, 4800, 4800, 0 },
        { "burst-mpeg2-22k-untagged.mp3", 22050, 1, 6615, 14 * 576, untaggedLag },
        { "burst-mpeg25-11k.mp3", 11025, 1, 3308, 3308, 0 },
        { "burst-mpeg25-12k-stereo.mp3", 12000, 2, 3600, 3600, 0 },
        { "burst-mpeg25-8k.mp3", 8000, 1, 2400, 2400, 0 },
        { "burst-layer2-48k.mp3", 48000, 1, 14400, 13 * 1152, layerTwoLag },
        { "burst-layer2-24k-stereo.mp3", 24000, 2, 7200, 7 * 1152, layerTwoLag },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = seed ("mp3", c.name);
        Opened opened;
        expectReadWithinBounds (c.name, [&] { opened = openAndReadWhole (file, 2000); },
                                (juce::int64) c.length * c.channels * (juce::int64) sizeof (float));

        ASSERT_TRUE (opened.opened) << opened.why;
        EXPECT_EQ (opened.rate, c.rate);
        EXPECT_EQ (opened.channels, c.channels);
        EXPECT_EQ (opened.length, c.length);
        EXPECT_FALSE (opened.failed);
        const auto& whole = opened.audio;
        ASSERT_GE (whole.getNumSamples(), (int) c.length);

        const auto source = noise_burst::make (c.sourceFrames, c.channels);

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (lagAgainstSource (whole, 0, (int) juce::jmin ((juce::int64) whole.getNumSamples(), c.length), source, ch), c.lag)
                << "channel " << ch;

        // The burst's decay ends in silence before the end: nothing is cut off.
        EXPECT_LT (whole.getMagnitude (0, (int) c.length - c.sourceFrames / 10, c.sourceFrames / 20), 0.05f);
        EXPECT_GT (whole.getMagnitude (0, c.lag + c.sourceFrames / 10, c.sourceFrames / 10), 0.1f);

        // Past the declared end, silence.
        EXPECT_EQ (whole.getMagnitude ((int) c.length, whole.getNumSamples() - (int) c.length), 0.0f);

        // A read from anywhere gives what the whole read gave there: the decoder
        // decodes again from the first frame up to it.
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);

        for (const auto start : { c.length / 2, c.length / 3, (juce::int64) 7, c.length - 600 })
        {
            const auto here = openHere (bytes, c.name);
            ASSERT_NE (here, nullptr);
            const auto part = readRange (*here, start, 500);
            EXPECT_EQ (largestDifference (whole, (int) start, part, 500), 0.0f) << "from " << start;
        }
    }
}

// A Layer III file of MPEG-2 counts 576 samples per frame: 11 minutes at 22.05 kHz
// fit a clip at 44.1 kHz (counted as 1152, they did not), and the length is the
// frames' own, counted, not guessed from the first frame's size.
TEST (CompressedAudio, ElevenMinutesOfMpeg2FitTheClipLimit)
{
    juce::MemoryBlock frames;
    seed ("mp3", "burst-mpeg2-22k-untagged.mp3").loadFileAsData (frames);
    constexpr int repeats = 1800; // 14 frames of 576 samples each time: 658 s

    juce::MemoryOutputStream bytes;

    for (int i = 0; i < repeats; ++i)
        bytes << frames;

    const auto file = scratchFolder().getChildFile ("eleven-minutes.mp3");
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getDataSize());

    std::unique_ptr<OutsideAudioReader> reader;
    expectReadWithinBounds ("eleven minutes, opened", [&] { reader = openOutsideAudio (file); }, 0);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) repeats * 14 * 576);
    EXPECT_TRUE (checkOutsideAudioLength (reader->lengthInSamples, reader->sampleRate, 44100.0).wasOk());

    // Its last frames read as its first ones do.
    const auto end = readRange (*reader, reader->lengthInSamples - 8064, 8064);
    EXPECT_GT (end.getMagnitude (0, 8064), 0.1f);
    EXPECT_FALSE (reader->hasFailed());
}

//==============================================================================
// Chained streams (files of one stream each, one after the other): every link is
// read in the first link's channels, a mono link in all of them; the length is the
// links' together. Links that change the rate are refused, saying why.
TEST (CompressedAudio, ChainedOggStreamsReadInTheFirstStreamsChannels)
{
    struct Link
    {
        int channels, frames;
    };

    struct Case
    {
        const char* name;
        double rate;
        std::vector<Link> links;
    };

    const Case cases[] = {
        { "chained-2-then-1.ogg", 44100, { { 2, 8820 }, { 1, 4410 } } },
        { "chained-6-then-1.ogg", 44100, { { 6, 4410 }, { 1, 4410 } } },
        { "chained-1-then-2.ogg", 22050, { { 1, 4410 }, { 2, 4410 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto channels = c.links.front().channels;
        juce::int64 length = 0;

        for (const auto& link : c.links)
            length += link.frames;

        Opened opened;
        expectReadWithinBounds (c.name, [&] { opened = openAndReadWhole (seed ("ogg", c.name)); },
                                length * channels * (juce::int64) sizeof (float));

        ASSERT_TRUE (opened.opened) << opened.why;
        EXPECT_EQ (opened.rate, c.rate);
        EXPECT_EQ (opened.channels, channels);
        EXPECT_EQ (opened.length, length);
        EXPECT_FALSE (opened.failed);
        const auto& whole = opened.audio;
        ASSERT_EQ (whole.getNumSamples(), (int) length);

        int start = 0;

        for (const auto& link : c.links)
        {
            const auto source = noise_burst::make (link.frames, link.channels);

            // Each link's audio where the link starts (the first channel: Vorbis at
            // its lowest quality mixes a few channels into each other).
            EXPECT_EQ (noise_burst::lagOf (source.getReadPointer (0), link.frames, whole.getReadPointer (0, start), link.frames, 500), 0)
                << "the link from " << start;

            // A mono link in every channel.
            if (link.channels == 1)
                for (int ch = 1; ch < channels; ++ch)
                    for (int i = start; i < start + link.frames; ++i)
                        ASSERT_EQ (whole.getSample (ch, i), whole.getSample (0, i)) << "channel " << ch << " at " << i;

            // A link of fewer channels than the first, but not mono: the rest silent.
            if (link.channels > 1)
                for (int ch = link.channels; ch < channels; ++ch)
                    EXPECT_EQ (whole.getMagnitude (ch, start, link.frames), 0.0f) << "channel " << ch;

            start += link.frames;
        }

        // Read back from the middle of the second link, as a read from the start had it.
        const auto reader = openOutsideAudio (seed ("ogg", c.name));
        ASSERT_NE (reader, nullptr);
        const auto back = readRange (*reader, length - 3000, 1000);
        EXPECT_EQ (largestDifference (whole, (int) length - 3000, back, 1000), 0.0f);
        EXPECT_FALSE (reader->hasFailed());
    }

    OutsideAudioVerdict verdict;
    EXPECT_EQ (openOutsideAudio (seed ("ogg", "refused-chained-rate-change.ogg"), &verdict), nullptr);
    EXPECT_EQ (verdict.refusal, OutsideAudioVerdict::Refusal::unreadable);
    EXPECT_TRUE (verdict.why.contains ("change the sample rate (44100 Hz, then 22050 Hz)")) << verdict.why;
}

//==============================================================================
// Reads that go back, a little at a time and one channel after the other as a
// waveform is drawn pixel by pixel, come from the frames already decoded: the
// decoder program starts once, for the opening.
TEST (CompressedAudio, ReadingBackwardsStartsTheDecoderOnce)
{
    CountedDecoderStarts decoder;

    for (const auto& [format, name] : { std::pair<const char*, const char*> { "ogg", "stereo.ogg" },
                                        { "flac", "stereo16.flac" },
                                        { "mp3", "burst-mpeg1-44k-192-stereo.mp3" } })
    {
        SCOPED_TRACE (name);
        const auto before = decoder.count();
        const auto reader = openOutsideAudio (seed (format, name));
        ASSERT_NE (reader, nullptr);
        const auto length = (int) reader->lengthInSamples;
        const auto whole = readRange (*reader, 0, length);
        constexpr int step = 64;

        // Twice from the end to the start, as two channels are drawn one after the other.
        for (int pass = 0; pass < 2; ++pass)
        {
            for (int start = length - step; start >= 0; start -= step)
            {
                const auto part = readRange (*reader, start, step);
                ASSERT_EQ (largestDifference (whole, start, part, step), 0.0f) << "from " << start;
            }
        }

        EXPECT_FALSE (reader->hasFailed());
        EXPECT_EQ (decoder.count() - before, 1);
    }
}

// A file longer than the frames a reader keeps (16 MiB), read in order to its end
// as each reader reads: the thumbnail's 20 frames at a time (as readMaxLevels, up
// to its last whole 20), the clip loader's 8192. The decoder starts once for all of
// it, and every read gives what one read of the whole gives. Once a read has taken
// the last frame the decoder is gone and the end's frames are let go (the reader
// keeps none): a read that goes back, and one of the end again, each start it once
// more.
TEST (CompressedAudio, ALongFileReadInOrderStartsTheDecoderOnceHoweverSmallItsReads)
{
    // Not a whole number of 20 frames: the thumbnail's reads end before the file's.
    const auto files = long_compressed_audio::writeAll (scratchFolder().getChildFile ("long"), 62.5);

    struct Pattern
    {
        const char* name;
        int frames;
        bool levels; // read as the thumbnail does, through readMaxLevels
    };

    const Pattern patterns[] = { { "the thumbnail's", 20, true }, { "the clip loader's", 8192, false } };

    for (const auto& file : { files.mp3, files.flac, files.ogg })
    {
        juce::AudioBuffer<float> whole;

        {
            const auto reader = openOutsideAudio (file);
            ASSERT_NE (reader, nullptr) << file.getFileName();
            whole = readRange (*reader, 0, (int) reader->lengthInSamples);
            ASSERT_FALSE (reader->hasFailed());
        }

        const auto length = whole.getNumSamples();
        // Past the frames kept: 4 Mi floats of two channels.
        ASSERT_GT ((juce::int64) length * 2, OutsideAudioDecoder::DecodedFrames::maxFloats) << file.getFileName();

        for (const auto& pattern : patterns)
        {
            SCOPED_TRACE (file.getFileName() + ", " + pattern.name + " reads");
            const auto children = process_resources::childProcesses();
            decoder_watch::CountedStarts starts;
            const auto reader = openOutsideAudio (file);
            ASSERT_NE (reader, nullptr);
            int reads = 0;

            if (pattern.levels)
            {
                for (int start = 0; start + pattern.frames <= length; start += pattern.frames, ++reads)
                {
                    juce::Range<float> levels[2];
                    reader->readMaxLevels (start, pattern.frames, levels, 2);

                    for (int c = 0; c < 2; ++c)
                    {
                        const auto expected = juce::FloatVectorOperations::findMinAndMax (whole.getReadPointer (c, start), pattern.frames);
                        ASSERT_EQ (levels[c], expected) << "channel " << c << " from " << start;
                    }
                }
            }
            else
            {
                for (int start = 0; start < length; start += pattern.frames, ++reads)
                {
                    const auto n = juce::jmin (pattern.frames, length - start);
                    ASSERT_EQ (largestDifference (whole, start, readRange (*reader, start, n), n), 0.0f) << "from " << start;
                }
            }

            EXPECT_FALSE (reader->hasFailed());
            EXPECT_EQ (starts.count(), 1) << "over " << reads << " reads";

            // The clip loader's last read took the last frame; a read of it now takes it.
            const bool endTaken = length % pattern.frames == 0 || ! pattern.levels;
            const auto last = readRange (*reader, length - 7, 7);
            EXPECT_EQ (largestDifference (whole, length - 7, last, 7), 0.0f);
            EXPECT_EQ (starts.count(), endTaken ? 2 : 1);
            EXPECT_EQ (process_resources::childProcesses(), children);
            EXPECT_EQ (OutsideAudioDecoder::DecodedFrames::floatsHeld(), 0);

            // Back to the start, then the end again: the decoder for each.
            const auto before = starts.count();
            EXPECT_EQ (largestDifference (whole, 0, readRange (*reader, 0, 4096), 4096), 0.0f);
            EXPECT_EQ (starts.count(), before + 1);
            EXPECT_FALSE (reader->hasFailed());
        }
    }
}

// The overview's thumbnail, drawn from its reader at fewer samples per pixel than
// it keeps: one opening for the whole draw, not one per pixel.
TEST (CompressedAudio, AThumbnailDrawnCloseUpStartsTheDecoderOnce)
{
    CountedDecoderStarts decoder;
    const auto file = seed ("ogg", "mono.ogg");

    juce::AudioFormatManager formats;
    OutsideAudioFormat::registerWith (formats);
    juce::AudioThumbnailCache cache (2);
    juce::AudioThumbnail thumbnail (20, formats, cache);
    thumbnail.setSource (new juce::FileInputSource (file, false));

    ASSERT_TRUE (testing_support::waitFor ([&] { return thumbnail.isFullyLoaded(); }, 10000));
    ASSERT_GT (thumbnail.getTotalLength(), 0.0);

    const auto opened = decoder.count();
    constexpr int width = 516;
    const auto rate = thumbnail.getTotalLength() > 0.0 ? (double) thumbnail.getNumSamplesFinished() / thumbnail.getTotalLength() : 0.0;
    const auto seconds = 5.0 * width / rate; // five samples per pixel

    juce::Image image (juce::Image::RGB, width, 100, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        thumbnail.drawChannel (g, { 0, 0, width, 100 }, 0.0, seconds, 0, 1.0f);
    }

    EXPECT_LE (decoder.count() - opened, 1);

    // Something was drawn.
    int lit = 0;

    for (int x = 0; x < width; ++x)
        for (int y = 0; y < 100; ++y)
            lit += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;

    EXPECT_GT (lit, width / 4);
}

//==============================================================================
// A header's claim of length (FLAC's STREAMINFO total, the last Ogg page's granule
// position, an MP3 VBR header's count of frames) beside the file's true frames:
// the guarded reader and the reader the decoder program makes are as long as the
// file decodes, and give the same samples as the file that claims nothing false.
TEST (CompressedAudio, AClaimedLengthIsHeldToWhatDecodes)
{
    using namespace compressed_audio;

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* format;
        const char* intact;  // the seed it was made from
        juce::int64 decodes; // its frames, as decoded
    };

    const Case cases[] = {
        { "claims-8000000.flac", hostile_audio::flacClaiming (8000000), "flac", "stereo16.flac", 1200 },
        { "claims-unknown.flac", hostile_audio::flacClaiming (0), "flac", "stereo16.flac", 1200 },
        { "claims-68719476735.flac", hostile_audio::flacClaiming (((juce::uint64) 1 << 36) - 1), "flac", "stereo16.flac", 1200 },
        // A total below the frames is kept: the stream ends there.
        { "claims-1000.flac", hostile_audio::flacClaiming (1000), "flac", "stereo16.flac", 1000 },
        // The end's padding is no longer taken off: what the packets give.
        { "claims-30000000.ogg", hostile_audio::oggClaiming (30000000), "ogg", "two-pages.ogg", 71232 },
        { "claims-4611686018427387904.ogg", hostile_audio::oggClaiming ((juce::int64) 1 << 62), "ogg", "two-pages.ogg", 71232 },
        { "claims-2147483647.mp3", hostile_audio::mp3Claiming (0x7fffffffu), "mp3", "burst-mpeg1-44k-192-stereo.mp3", 13871 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratchFolder().getChildFile (c.name);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (c.bytes.getData(), c.bytes.getSize());

        const auto intact = openAndReadWhole (seed (c.format, c.intact));
        ASSERT_TRUE (intact.opened) << intact.why;

        Opened claimed;
        expectReadWithinBounds (c.name, [&] { claimed = openAndReadWhole (file); }, c.decodes * 2 * 4);
        ASSERT_TRUE (claimed.opened) << claimed.why;
        EXPECT_FALSE (claimed.failed);
        EXPECT_EQ (claimed.length, c.decodes);

        // The frames both hold are the same samples.
        const auto common = (int) juce::jmin (intact.length, claimed.length);
        EXPECT_EQ (largestDifference (intact.audio, 0, claimed.audio, common), 0.0f);

        // The reader the decoder program makes says the same.
        const auto here = openHere (c.bytes, c.name);
        ASSERT_NE (here, nullptr);
        EXPECT_EQ (here->lengthInSamples, c.decodes);
    }
}

//==============================================================================
namespace compressed_audio
{
// Channel c of the files below holds a tone of toneHz (c + 1), as the WAV the
// Ogg seeds "tones-<n>ch" were encoded from does (scripts/make-compressed-seeds.py).
constexpr double toneHz = 200.0;
constexpr int toneRate = 22050, toneFrames = 4410;

std::vector<double> toneFrequencies()
{
    std::vector<double> frequencies;

    for (int c = 0; c < 8; ++c)
        frequencies.push_back (toneHz * (c + 1));

    return frequencies;
}

juce::AudioBuffer<float> tones (int channels)
{
    return testing_support::makeBuffer (channels, toneFrames, [] (int c, int i)
                                        {
                                            return 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * toneHz * (c + 1) * i / toneRate);
                                        });
}

// A 16-bit WAV of audio: plain PCM, or WAVE_FORMAT_EXTENSIBLE naming the
// speakers a WAV of its count of channels has by default.
juce::MemoryBlock wavOf (const juce::AudioBuffer<float>& audio, int rate, bool withMask)
{
    // FL FR FC; FL FR BL BR; FL FR FC BL BR; FL FR FC LFE BL BR; FL FR FC LFE BC SL SR; FL FR FC LFE BL BR SL SR.
    static constexpr juce::uint32 masks[] = { 0x7, 0x33, 0x37, 0x3f, 0x70f, 0x63f };
    const auto channels = audio.getNumChannels();
    const auto dataBytes = (juce::uint32) (audio.getNumSamples() * channels * 2);

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (4 + 8 + (withMask ? 40 : 16) + 8 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (withMask ? 40 : 16);
    out.writeShort ((short) (withMask ? 0xfffe : 1));
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * channels * 2);
    out.writeShort ((short) (channels * 2));
    out.writeShort (16);

    if (withMask)
    {
        static constexpr juce::uint8 pcm[] = { 0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        out.writeShort (22);
        out.writeShort (16);
        out.writeInt ((int) masks[channels - 3]);
        out.write (pcm, sizeof (pcm));
    }

    out.write ("data", 4);
    out.writeInt ((int) dataBytes);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < channels; ++c)
            out.writeShort ((short) juce::roundToInt (audio.getSample (c, i) * 32767.0f));

    return out.getMemoryBlock();
}

juce::File writeScratch (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = scratchFolder().getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

juce::MemoryBlock flacOf (const juce::AudioBuffer<float>& audio, double rate, int level)
{
    juce::MemoryBlock bytes;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, (unsigned int) audio.getNumChannels(), 16, {}, level));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset(); // STREAMINFO is written whole at the end
    return bytes;
}
} // namespace compressed_audio

// Files of 3 to 8 channels come in one order, that of a WAV of the same layout
// (front left, front right, centre, LFE, back, side), so a pad, which plays the
// first two, plays front left and right. Ogg Vorbis orders them its own way (the
// centre second, the LFE last) and is put in a WAV's order; FLAC's order is a
// WAV's already, and a WAV is read as it is stored, with or without its mask.
TEST (CompressedAudio, MultichannelFilesComeInTheOrderOfAWavOfTheirLayout)
{
    const auto frequencies = toneFrequencies();

    for (int channels = 3; channels <= 8; ++channels)
    {
        const auto audio = tones (channels);
        const auto name = juce::String (channels) + "ch";

        const std::pair<juce::String, juce::File> files[] = {
            { "ogg", seed ("ogg", "tones-" + name + ".ogg") },
            { "flac", writeScratch ("tones-" + name + ".flac", flacOf (audio, toneRate, 5)) },
            { "wav", writeScratch ("tones-" + name + ".wav", wavOf (audio, toneRate, false)) },
            { "wav with a channel mask", writeScratch ("tones-" + name + "-mask.wav", wavOf (audio, toneRate, true)) },
        };

        for (const auto& [kind, file] : files)
        {
            SCOPED_TRACE (name + " " + kind);
            const auto opened = openAndReadWhole (file);
            ASSERT_TRUE (opened.opened) << opened.why;
            ASSERT_EQ (opened.channels, channels);
            EXPECT_FALSE (opened.failed);

            for (int c = 0; c < channels; ++c)
                EXPECT_EQ (testing_support::strongestTone (opened.audio, c, opened.rate, frequencies), toneHz * (c + 1))
                    << "channel " << c;
        }
    }
}

//==============================================================================
namespace compressed_audio
{
juce::AudioBuffer<float> noiseAndTone (int channels, int frames)
{
    return testing_support::makeBuffer (channels, frames, [] (int c, int i)
                                        {
                                            return 0.5f * testing_support::whiteNoise (c, i)
                                                   + 0.4f * (float) std::sin ((double) i * 0.01 * (c + 1));
                                        });
}

// Frame sizes an encoder of variable blocks might choose, repeated up to frames.
std::vector<int> variedBlockSizes (int frames)
{
    static constexpr int pattern[] = { 1152, 4096, 192, 4608, 576, 16, 2048, 8192, 100, 3000, 256, 65535 };
    std::vector<int> sizes;

    for (int total = 0, i = 0; total < frames; ++i)
    {
        const auto size = juce::jmin (pattern[i % (int) std::size (pattern)], frames - total);
        sizes.push_back (size);
        total += size;
    }

    return sizes;
}

std::vector<juce::int64> startsOf (const std::vector<int>& sizes)
{
    std::vector<juce::int64> starts;
    juce::int64 start = 0;

    for (const auto size : sizes)
    {
        starts.push_back (start);
        start += size;
    }

    return starts;
}

bool readInto (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& audio, juce::int64 start)
{
    return reader.read (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, audio.getNumSamples());
}

// An input of the Ogg fuzz target as the target reads it: its pages' CRCs made to match.
juce::MemoryBlock withOggChecksums (const juce::MemoryBlock& found)
{
    std::vector<std::uint8_t> bytes (static_cast<const std::uint8_t*> (found.getData()),
                                     static_cast<const std::uint8_t*> (found.getData()) + found.getSize());
    fuzz_audio::withOggChecksums (bytes);
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

// The pages of an Ogg file: where each starts.
std::vector<size_t> oggPages (const juce::MemoryBlock& bytes)
{
    std::vector<size_t> pages;
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());

    for (size_t at = 0; at + 27 <= bytes.getSize();)
    {
        pages.push_back (at);
        size_t size = 27 + data[at + 26];

        for (int s = 0; s < data[at + 26]; ++s)
            size += data[at + 27 + s];

        at += size;
    }

    return pages;
}

// An Ogg file with one page's granule position set to granule, its CRC to match.
juce::MemoryBlock withPageGranule (juce::MemoryBlock bytes, size_t pageIndex, juce::int64 granule)
{
    const auto pages = oggPages (bytes);
    auto* page = static_cast<juce::uint8*> (bytes.getData()) + pages[pageIndex];
    const auto end = pageIndex + 1 < pages.size() ? pages[pageIndex + 1] : bytes.getSize();

    for (int i = 0; i < 8; ++i)
        page[6 + i] = (juce::uint8) ((juce::uint64) granule >> (8 * i));

    std::memset (page + 22, 0, 4);
    const auto crc = hostile_audio::oggPageCrc (page, end - pages[pageIndex]);

    for (int i = 0; i < 4; ++i)
        page[22 + i] = (juce::uint8) (crc >> (8 * i));

    return bytes;
}
} // namespace compressed_audio

// A read from any position, on a fresh reader, gives the samples the sequential
// read gave there: from every frame's start and the samples beside it, and from
// a grid over the file. FLAC with STREAMINFO stating the block sizes its frames
// have or others (rewritten to 16), frames of a fixed or varying size numbered
// by frame or by sample; Ogg Vorbis of one stream and of chained ones. The reader
// the decoder program makes is read here for every start; the decoder program
// itself, for a few of them. An Ogg file whose pages name other samples than its
// packets give (a granule position rewritten, or packets the decoder skips) reads
// from the start as its packets decode, and a read from elsewhere fails rather
// than read other samples than that.
TEST (CompressedAudio, AReadFromAnyPositionGivesWhatTheSequentialReadGave)
{
    constexpr int frames = 70000, partFrames = 1500;
    const auto audio = noiseAndTone (2, frames);
    const auto flac8 = flacOf (audio, 44100.0, 8);
    std::vector<int> fixedSizes (frames / 4096, 4096);
    fixedSizes.push_back (frames % 4096);
    const auto varied = variedBlockSizes (frames);

    flac_frames::Shape bySample { varied, true };
    flac_frames::Shape byIndex { varied, false };

    struct Case
    {
        juce::String name;
        juce::MemoryBlock bytes;
        std::vector<juce::int64> frameStarts; // empty where not known: a grid only
        bool mayFail = false;                 // a read from elsewhere than the start may fail
    };

    const auto seedBytes = [] (const char* name)
    {
        juce::MemoryBlock bytes;
        seed ("ogg", name).loadFileAsData (bytes);
        return bytes;
    };

    const Case cases[] = {
        { "level-8.flac", flac8, startsOf (fixedSizes) },
        { "level-8-stating-blocks-of-16.flac", flac_frames::withStatedBlockSizes (flac8, 16, 16), startsOf (fixedSizes) },
        { "varied-blocks-by-sample.flac", flac_frames::write (audio, bySample), startsOf (varied) },
        { "varied-blocks-by-sample-stating-4096.flac", flac_frames::withStatedBlockSizes (flac_frames::write (audio, bySample), 4096, 4096),
          startsOf (varied) },
        { "varied-blocks-by-index.flac", flac_frames::write (audio, byIndex), startsOf (varied) },
        { "two-pages.ogg", seedBytes ("two-pages.ogg"), {} },
        { "stereo.ogg", seedBytes ("stereo.ogg"), {} },
        { "chained-2-then-1.ogg", seedBytes ("chained-2-then-1.ogg"), {} },
        { "chained-6-then-1.ogg", seedBytes ("chained-6-then-1.ogg"), {} },
        { "tones-6ch.ogg", seedBytes ("tones-6ch.ogg"), {} },
        { "first-page-naming-60000.ogg", withPageGranule (seedBytes ("two-pages.ogg"), 2, 60000), {}, true },
        // A fuzz finding: packets the decoder skips under a page that names samples past them.
        { "packets-skipped.ogg", withOggChecksums (hostile_audio::fuzzInput ("findings/ogg/seek-differed-004e46da2c285c99b97c0a150d64628ec0aabb79")), {},
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sequentialReader = openHere (c.bytes, c.name);
        ASSERT_NE (sequentialReader, nullptr);
        const auto length = sequentialReader->lengthInSamples;
        const auto channels = (int) sequentialReader->numChannels;
        ASSERT_GT (length, partFrames);
        juce::AudioBuffer<float> sequential (channels, (int) length);
        ASSERT_TRUE (readInto (*sequentialReader, sequential, 0));

        std::vector<juce::int64> starts;

        for (const auto start : c.frameStarts)
            for (const auto near : { start - 1, start, start + 1 })
                starts.push_back (near);

        for (juce::int64 start = 0; start < length; start += 457)
            starts.push_back (start);

        starts.push_back (length - partFrames);
        int differing = 0;

        for (const auto start : starts)
        {
            if (start < 0 || start + partFrames > length)
                continue;

            const auto fresh = openHere (c.bytes, c.name);
            juce::AudioBuffer<float> part (channels, partFrames);
            const auto read = readInto (*fresh, part, start);
            const auto difference = largestDifference (sequential, (int) start, part, partFrames);

            if (read ? difference != 0.0f : ! c.mayFail)
                ADD_FAILURE() << "from " << start << ": " << (read ? "read, " : "failed, ") << "differing by " << difference
                              << (++differing > 5 ? " (and more)" : "");

            if (differing > 5)
                break;
        }

        // Through the decoder program: a new process for each start.
        const auto file = writeScratch (c.name, c.bytes);

        for (const auto start : { length / 3 + 7, length - partFrames, juce::jmin ((juce::int64) 4097, length - partFrames), length / 2 })
        {
            const auto reader = openOutsideAudio (file);
            ASSERT_NE (reader, nullptr);
            juce::AudioBuffer<float> part (channels, partFrames);
            const auto read = readInto (*reader, part, start);
            EXPECT_EQ (read, ! reader->hasFailed());
            EXPECT_TRUE (read || c.mayFail) << "from " << start;

            if (read)
                EXPECT_EQ (largestDifference (sequential, (int) start, part, partFrames), 0.0f) << "from " << start;
        }
    }
}

// What a reader cannot give within the length, it says it did not read: a FLAC
// frame whose samples pass its 16 bits (counted by the walk at the opening,
// dropped by the decoder) and an Ogg Vorbis file with a page taken out of its
// middle read as far as they decode, and the read fails, here and through the
// decoder program; it never hands over silence as audio.
TEST (CompressedAudio, AudioThatDoesNotDecodeIsAFailedReadNotSilence)
{
    const auto audio = noiseAndTone (2, 3 * 4096);
    flac_frames::Shape shape { { 4096, 4096, 4096 } };
    shape.outOfRangeFrame = 1;
    const auto flac = flac_frames::write (audio, shape);

    // Two seconds of Ogg Vorbis on a few dozen pages, without one of the middle.
    juce::MemoryBlock ogg;
    {
        juce::OggVorbisAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (ogg, false), 44100.0, 2, 16, {}, 5));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (noiseAndTone (2, 88200), 0, 88200);
    }

    const auto pages = oggPages (ogg);
    ASSERT_GE (pages.size(), 8u);
    const auto middle = pages.size() / 2;
    juce::MemoryBlock holed;
    holed.append (ogg.getData(), pages[middle]);
    holed.append (static_cast<const char*> (ogg.getData()) + pages[middle + 1], ogg.getSize() - pages[middle + 1]);

    for (const auto& [name, bytes] : { std::pair<const char*, juce::MemoryBlock> { "out-of-range-frame.flac", flac },
                                      { "holed.ogg", holed } })
    {
        SCOPED_TRACE (name);
        const auto here = openHere (bytes, name);
        ASSERT_NE (here, nullptr);
        juce::AudioBuffer<float> whole ((int) here->numChannels, (int) here->lengthInSamples);
        EXPECT_FALSE (readInto (*here, whole, 0));

        const auto opened = openAndReadWhole (writeScratch (name, bytes));
        ASSERT_TRUE (opened.opened) << opened.why;
        EXPECT_TRUE (opened.failed);
    }
}
