// Compressed audio as encoders write it, through the guarded opening and the
// decoder program: MP3 of MPEG-1, 2 and 2.5 (Layer III and II) declares the length
// it decodes and starts where its encoder's tag says; chained Ogg Vorbis streams
// whose links change their channels decode in the first link's layout, and a
// change of rate is refused with its reason; a reader read backwards does not start
// the decoder again for each read.
#include "core/OutsideAudio.h"

#include "core/OutsideFiles.h"
#include "support/HostileAudio.h"
#include "support/HostileFiles.h"
#include "support/NoiseBurst.h"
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
