// MP3 read as the reference decoder reads it. Each file of the table is opened
// and read whole as the plug-in reads it (through the decoder program) and held
// to the decode `mpg123 --gapless` made of it once (mp3-references beside this
// file; scripts/make-mp3-references.py remakes the files and the decodes): the
// same length, no shift, and the same samples up to the rounding of two builds of
// one decoder. A read that starts in any frame, on a fresh reader, gives what the
// read from the start gave there.
//
// The files are made from drums and a click track by lame, twolame and a Layer I
// encoder of the script, at the three MPEG versions; the shapes around them are
// made here: tags and junk before the first frame (where the LAME tag must still
// be found, or the audio plays its encoder delay late), tags between two encodes,
// and changes of layer.
//
// The opening counts the samples without decoding a frame, and its count is what
// a decode gives, for every file of the corpus and the table and for files made
// of their parts (layers and channels that change, joins, cuts, tags between);
// a file whose frames change the sample rate is refused, with its reason.
#include "core/Mpg123Reader.h"
#include "core/OutsideAudio.h"

#include "support/HostileAudio.h"
#include "support/NoiseBurst.h"
#include "support/ProcessResources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>

#include <unistd.h>

namespace mp3_decode
{
juce::File corpusFile (const juce::String& name)
{
    return hostile_audio::fuzzInputs().getChildFile ("corpus/mp3").getChildFile (name);
}

juce::MemoryBlock bytesOf (const juce::String& name)
{
    juce::MemoryBlock bytes;
    corpusFile (name).loadFileAsData (bytes);
    return bytes;
}

// The decode the reference decoder made of a file, 24-bit: read here, by the
// framework's FLAC reader, as it is no file from outside.
juce::AudioBuffer<float> referenceOf (const juce::String& name, double& rate)
{
    const auto file = juce::File (juce::String (__FILE__)).getSiblingFile ("mp3-references").getChildFile (name + ".flac");
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::FileInputStream (file), true));

    if (reader == nullptr)
        return {};

    rate = reader->sampleRate;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

juce::MemoryBlock operator+ (juce::MemoryBlock a, const juce::MemoryBlock& b)
{
    a.append (b.getData(), b.getSize());
    return a;
}

juce::MemoryBlock zeros (size_t count)
{
    return juce::MemoryBlock (count, true);
}

void putSynchsafe (juce::MemoryOutputStream& out, int size)
{
    for (const auto shift : { 21, 14, 7, 0 })
        out.writeByte ((char) ((size >> shift) & 0x7f));
}

// An ID3v2 tag of size bytes after its header, a title and padding; of version 4
// with its footer (the header again, backwards, after the tag) when footer is set.
juce::MemoryBlock id3Tag (int size, bool footer = false)
{
    const juce::uint8 version = footer ? 4 : 3;
    juce::MemoryOutputStream out;
    out.write ("ID3", 3);
    out.writeByte ((char) version);
    out.writeByte (0);
    out.writeByte ((char) (footer ? 0x10 : 0));
    putSynchsafe (out, size);
    out.write ("TIT2", 4);

    if (footer)
        putSynchsafe (out, 6);
    else
        out.writeIntBigEndian (6);

    out.write ("\0\0\0drums", 8);
    out << zeros ((size_t) size - 16);

    if (footer)
    {
        out.write ("3DI", 3);
        out.writeByte ((char) version);
        out.writeByte (0);
        out.writeByte (0x10);
        putSynchsafe (out, size);
    }

    return out.getMemoryBlock();
}

// An ID3v2.3 tag holding a picture of size bytes, as a cover tag does.
juce::MemoryBlock coverTag (int size)
{
    const char head[] = "\0image/jpeg\0\3\0";
    const auto headSize = (int) sizeof (head) - 1;
    juce::MemoryOutputStream out;
    out.write ("ID3\3\0\0", 6);
    putSynchsafe (out, size + 10);
    out.write ("APIC", 4);
    out.writeIntBigEndian (size);
    out.writeShort (0);
    out.write (head, (size_t) headSize);

    for (int i = 0; i < size - headSize; ++i)
        out.writeByte ((char) ((i * 7 + 3) & 0xff));

    return out.getMemoryBlock();
}

juce::File scratchFile (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("mp3-decode").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

juce::AudioBuffer<float> readSpan (juce::AudioFormatReader& reader, juce::int64 start, int frames)
{
    juce::AudioBuffer<float> audio ((int) reader.numChannels, frames);
    reader.read (&audio, 0, frames, start, true, true);
    return audio;
}

// A reader as the decoder program makes it, here, over the file's bytes.
std::unique_ptr<juce::AudioFormatReader> openHere (const juce::MemoryBlock& bytes)
{
    juce::String why;
    bool beyondBounds = false;
    return OutsideAudioDecoder::openCompressed ([&] { return std::make_unique<juce::MemoryInputStream> (bytes, false); },
                                                (juce::int64) bytes.getSize(), OutsideAudioDecoder::Hint::mp3, why, beyondBounds);
}

double energy (const juce::AudioBuffer<float>& audio, int start, int frames)
{
    double sum = 0.0;

    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = start; i < start + frames; ++i)
            sum += (double) audio.getSample (c, i) * audio.getSample (c, i);

    return sum;
}

double residualEnergy (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int frames)
{
    double sum = 0.0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = start; i < start + frames; ++i)
        {
            const auto d = (double) a.getSample (c, i) - b.getSample (c, i);
            sum += d * d;
        }

    return sum;
}

double decibels (double ratio)
{
    return 10.0 * std::log10 (juce::jmax (ratio, 1.0e-30));
}

// The frames of a that differ from b's, from aStart on against b from its start.
int differingFrames (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int frames)
{
    int differing = 0;

    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (a.getSample (c, aStart + i) != b.getSample (c, i))
            {
                ++differing;
                break;
            }

    return differing;
}

struct Mp3Case
{
    const char* name;
    std::function<juce::MemoryBlock()> bytes;
    const char* reference; // the reference decode it is held to
    int length = 0;        // the frames of that decode it gives; 0 for all of them
};

std::vector<Mp3Case> mp3Cases()
{
    const auto file = [] (const char* name) { return [name] { return bytesOf (name); }; };
    const auto stereo = [] { return bytesOf ("drums-mpeg1-44k-stereo.mp3"); };

    return {
        { "drums-mpeg1-44k-stereo.mp3", file ("drums-mpeg1-44k-stereo.mp3"), "drums-mpeg1-44k-stereo" },
        { "drums-mpeg2-22k.mp3", file ("drums-mpeg2-22k.mp3"), "drums-mpeg2-22k" },
        { "drums-mpeg25-8k.mp3", file ("drums-mpeg25-8k.mp3"), "drums-mpeg25-8k" },
        // Frames of 144 and of 24 bytes, no LAME tag: the main data reaches back
        // several frames.
        { "drums-mpeg25-8k-16kbps.mp3", file ("drums-mpeg25-8k-16kbps.mp3"), "drums-mpeg25-8k-16kbps" },
        { "drums-mpeg2-24k-8kbps.mp3", file ("drums-mpeg2-24k-8kbps.mp3"), "drums-mpeg2-24k-8kbps" },
        // VBR frames of 104 bytes between the clicks.
        { "clicks-mpeg1-44k-vbr.mp3", file ("clicks-mpeg1-44k-vbr.mp3"), "clicks-mpeg1-44k-vbr" },
        { "drums-layer1-48k.mp3", file ("drums-layer1-48k.mp3"), "drums-layer1-48k" },
        { "drums-layer2-48k.mp3", file ("drums-layer2-48k.mp3"), "drums-layer2-48k" },
        { "drums-layer3-48k-untagged.mp3", file ("drums-layer3-48k-untagged.mp3"), "drums-layer3-48k-untagged" },
        // Bytes before the first frame, which holds the LAME tag.
        { "zero-after-id3.mp3", [=] { return id3Tag (100) + zeros (1) + stereo(); }, "drums-mpeg1-44k-stereo" },
        { "id3v24-footer.mp3", [=] { return id3Tag (100, true) + stereo(); }, "drums-mpeg1-44k-stereo" },
        { "zero-at-start.mp3", [=] { return zeros (1) + stereo(); }, "drums-mpeg1-44k-stereo" },
        { "two-id3-tags.mp3", [=] { return id3Tag (100) + id3Tag (200) + stereo(); }, "drums-mpeg1-44k-stereo" },
        { "id3-then-40k-zeros.mp3", [=] { return id3Tag (100) + zeros (40960) + stereo(); }, "drums-mpeg1-44k-stereo" },
        // A download cut short, its tag counting frames it no longer holds: the
        // encoder's delay off the start all the same, and every frame that is there.
        { "cut-short.mp3", [=] { return juce::MemoryBlock (stereo().getData(), 5000); }, "drums-mpeg1-44k-stereo", 10 * 1152 - 1105 },
        // Two encodes with a cover between: the first as its tag says, the second
        // (its tag frame decoded as audio) after it.
        { "joined-with-cover.mp3", [=] { return id3Tag (100) + stereo() + coverTag (60000) + stereo(); }, "joined-with-cover" },
        { "layers-3-2-1-3.mp3",
          [] {
              return bytesOf ("drums-layer3-48k-untagged.mp3") + bytesOf ("drums-layer2-48k.mp3") + bytesOf ("drums-layer1-48k.mp3")
                     + bytesOf ("drums-layer3-48k-untagged.mp3");
          },
          "layers-3-2-1-3" },
    };
}

// Starts a read may begin at: one in every frame (no frame holds fewer than 384
// samples), each at another place in its frame.
constexpr int startStep = 383;

// Blocks of the residual, and the level below which a block counts as that quiet
// (-60 dB of full scale): its few last bits are all a residual can show there.
constexpr int residualBlock = 1152;
constexpr double quietBlockPower = 1.0e-6;
} // namespace mp3_decode

using namespace mp3_decode;

namespace mp3_decode
{
// One case of the table, its failures its own.
void expectDecodedAsTheReference (const Mp3Case& c)
{
    double rate = 0.0;
    auto reference = referenceOf (c.reference, rate);
    ASSERT_GT (reference.getNumSamples(), 0);

    if (c.length > 0)
        reference.setSize (reference.getNumChannels(), c.length, true);

    const auto bytes = c.bytes();

    OutsideAudioVerdict verdict;
    const auto reader = openOutsideAudio (scratchFile (c.name, bytes), &verdict);
    ASSERT_NE (reader, nullptr) << verdict.why;
    EXPECT_EQ (reader->sampleRate, rate);
    ASSERT_EQ ((int) reader->numChannels, reference.getNumChannels());
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) reference.getNumSamples());

    const auto length = (int) juce::jmin (reader->lengthInSamples, (juce::int64) reference.getNumSamples());
    const auto whole = readSpan (*reader, 0, (int) reader->lengthInSamples);
    EXPECT_FALSE (reader->hasFailed());

    // Not shifted: late by the encoder's delay, say, when its tag was missed.
    EXPECT_EQ (noise_burst::lagOf (reference.getReadPointer (0), length, whole.getReadPointer (0), length, 2400), 0);

    const auto residual = decibels (residualEnergy (whole, reference, 0, length) / energy (reference, 0, length));
    EXPECT_LE (residual, -90.0);

    double worstBlock = -300.0;
    int worstAt = 0;

    for (int start = 0; start < length; start += residualBlock)
    {
        const auto frames = juce::jmin (residualBlock, length - start);
        const auto power = juce::jmax (energy (reference, start, frames), quietBlockPower * frames * reference.getNumChannels());
        const auto block = decibels (residualEnergy (whole, reference, start, frames) / power);

        if (block > worstBlock)
        {
            worstBlock = block;
            worstAt = start;
        }
    }

    EXPECT_LE (worstBlock, -60.0) << "the block from " << worstAt;
    std::cout << c.name << ": residual " << juce::String (residual, 1) << " dB, worst block " << juce::String (worstBlock, 1)
              << " dB\n";

    // From a start in every frame, a fresh reader (as the decoder program makes
    // it) gives what the read from the start gave.
    int differingStarts = 0;

    for (int start = 0; start < length; start += startStep)
    {
        const auto here = openHere (bytes);
        ASSERT_NE (here, nullptr);
        const auto frames = juce::jmin (2 * residualBlock, length - start);
        differingStarts += differingFrames (whole, start, readSpan (*here, start, frames), frames) > 0 ? 1 : 0;
    }

    EXPECT_EQ (differingStarts, 0) << "of " << (length + startStep - 1) / startStep << " starts";

    // And so does the plug-in's reader, started again through the decoder program.
    for (const auto start : { length / 2, length - 700 })
    {
        const auto again = openOutsideAudio (scratchFile (c.name, bytes));
        ASSERT_NE (again, nullptr);
        const auto part = readSpan (*again, start, 700);
        EXPECT_EQ (differingFrames (whole, start, part, 700), 0) << "from " << start;
        EXPECT_FALSE (again->hasFailed());
    }
}
} // namespace mp3_decode

TEST (Mp3Decode, FilesDecodeAsTheReferenceDecoderDecodesThem)
{
    for (const auto& c : mp3Cases())
    {
        SCOPED_TRACE (c.name);
        expectDecodedAsTheReference (c);
    }
}

// A file cut short after it was opened (overwritten, or on a drive that went) no
// longer holds the frames its length counted: the read fails, and what it could
// not decode is silence, where it was silence reported as read.
TEST (Mp3Decode, FramesGoneSinceTheOpeningFailTheRead)
{
    // Ten encodes one after the other: more than the decoder reads ahead.
    juce::MemoryBlock bytes;

    for (int i = 0; i < 10; ++i)
        bytes = bytes + bytesOf ("drums-mpeg1-44k-stereo.mp3");

    const auto file = scratchFile ("cut-after-opening.mp3", bytes);
    const auto children = process_resources::childProcesses();
    const auto reader = openOutsideAudio (file);
    ASSERT_NE (reader, nullptr);
    ASSERT_GT (reader->lengthInSamples, 200000);

    // Cut in place: the decoder program reads the file it was given, not its name.
    ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), 4000), 0);
    const auto audio = readSpan (*reader, 0, (int) reader->lengthInSamples);
    EXPECT_TRUE (reader->hasFailed());
    EXPECT_EQ (audio.getMagnitude (audio.getNumSamples() - 1000, 1000), 0.0f);

    // The decoder program stopped at the frame it could not give, and is gone
    // while the reader is kept.
    EXPECT_EQ (process_resources::childProcesses(), children);
}

// A read the library cannot finish (here the file's bytes end early, after the
// reader opened) fails every read after it without decoding the file again from
// its start for each: read as the overview reads, a block at a time, that was a
// decode per block (a fuzz input took a second so).
TEST (Mp3Decode, ReadsAfterAFailedOneDecodeNothingAgain)
{
    // Bytes that end at cut once it is set, and count what is read of them.
    struct CutStream : juce::MemoryInputStream
    {
        using juce::MemoryInputStream::MemoryInputStream;

        juce::int64 getTotalLength() override { return cut > 0 ? cut : juce::MemoryInputStream::getTotalLength(); }

        int read (void* dest, int bytes) override
        {
            if (cut > 0)
                bytes = (int) juce::jlimit ((juce::int64) 0, (juce::int64) bytes, cut - getPosition());

            const auto got = juce::MemoryInputStream::read (dest, bytes);
            bytesRead += got;
            return got;
        }

        juce::int64 cut = 0, bytesRead = 0;
    };

    // Ten encodes one after the other: more than the reader reads ahead.
    juce::MemoryBlock bytes;

    for (int i = 0; i < 10; ++i)
        bytes = bytes + bytesOf ("drums-mpeg1-44k-stereo.mp3");

    auto* stream = new CutStream (bytes, false);
    OutsideAudioDecoder::Mpg123AudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, true));
    ASSERT_NE (reader, nullptr);
    stream->cut = 80000; // past what the reader keeps read ahead

    constexpr int block = 512;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, block);
    juce::int64 failedAt = -1, bytesThen = 0;

    for (juce::int64 start = 0; start < reader->lengthInSamples; start += block)
    {
        const auto read = reader->read (&audio, 0, block, start, true, true);

        if (! read && failedAt < 0)
        {
            failedAt = start;
            bytesThen = stream->bytesRead;
        }

        // The failing read keeps what was decoded before the library gave up.
        if (failedAt >= 0 && start > failedAt)
        {
            EXPECT_FALSE (read) << "from " << start;
            EXPECT_EQ (audio.getMagnitude (0, block), 0.0f) << "from " << start;
        }
    }

    ASSERT_GT (failedAt, 0);
    EXPECT_EQ (stream->bytesRead, bytesThen);
}

// A file whose frames turn from stereo to mono (two encodes joined) is read in its
// first frame's two channels, the mono frames in both, and its length counted
// without decoding it: the same from the opening, the read and a fresh reader.
TEST (Mp3Decode, MonoFramesAfterStereoOnesFillBothChannels)
{
    const auto bytes = bytesOf ("drums-mpeg1-44k-stereo.mp3") + bytesOf ("clicks-mpeg1-44k-vbr.mp3");
    const auto reader = openOutsideAudio (scratchFile ("stereo-then-mono.mp3", bytes));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);

    // The drums, then the clicks with their delays (the second tag frame as one
    // of silence): longer than both sounds.
    const auto length = (int) reader->lengthInSamples;
    EXPECT_GT (length, 22050 + 88200);

    const auto whole = readSpan (*reader, 0, length);
    EXPECT_FALSE (reader->hasFailed());

    const auto clicks = 22050 + 2 * 1152;
    EXPECT_GT (whole.getMagnitude (0, clicks, length - clicks), 0.3f);

    for (int i = clicks; i < length; ++i)
        ASSERT_EQ (whole.getSample (0, i), whole.getSample (1, i)) << "at " << i;

    const auto here = openHere (bytes);
    ASSERT_NE (here, nullptr);
    EXPECT_EQ (here->lengthInSamples, reader->lengthInSamples);
    EXPECT_EQ (differingFrames (whole, length - 5000, readSpan (*here, length - 5000, 5000), 5000), 0);
}

namespace mp3_decode
{
// What an opening in this process made of bytes: its length (-1 when it was not
// opened), why it was not, and the samples the library decoded meanwhile.
struct Opening
{
    juce::int64 length = -1;
    juce::String refusal;
    juce::int64 decoded = 0;
};

Opening openInProcess (const juce::MemoryBlock& bytes)
{
    OutsideAudioDecoder::Mpg123AudioFormat format;
    const auto before = OutsideAudioDecoder::mp3SamplesDecoded();
    const std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    return { reader != nullptr ? reader->lengthInSamples : -1, format.refusal, OutsideAudioDecoder::mp3SamplesDecoded() - before };
}

juce::int64 decodedLength (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream stream (bytes, false);
    return OutsideAudioDecoder::mp3SamplesOfADecode (stream);
}

juce::MemoryBlock framesOf (const std::vector<hostile_audio::MpegFrame>& frames, size_t from, size_t to)
{
    juce::MemoryBlock bytes;

    for (auto i = from; i < juce::jmin (to, frames.size()); ++i)
        bytes.append (frames[i].bytes.getData(), frames[i].bytes.getSize());

    return bytes;
}

juce::MemoryBlock cut (const juce::MemoryBlock& bytes, double share)
{
    return juce::MemoryBlock (bytes.getData(), (size_t) ((double) bytes.getSize() * share));
}

enum class Outcome
{
    counted, // opened, as long as its decode
    refused, // its frames change the sample rate, or the layer where the cut is not known
    either   // a stretch of noise: counted if opened
};

struct Shape
{
    juce::String name;
    juce::MemoryBlock bytes;
    Outcome expect;
    const char* reason = "its frames change the sample rate"; // how a refusal begins
};

constexpr const char* delayReason = "its LAME or Xing tag's delay ends in a frame of another layer and length than its first";

// Files made of the corpus's parts, each named for what it holds.
std::vector<Shape> shapes()
{
    const auto l1 = bytesOf ("drums-layer1-48k.mp3"), l2 = bytesOf ("drums-layer2-48k.mp3"),
               l3 = bytesOf ("drums-layer3-48k-untagged.mp3"), lame48 = bytesOf ("burst-mpeg1-48k.mp3"),
               stereo44 = bytesOf ("drums-mpeg1-44k-stereo.mp3"), mono44 = bytesOf ("clicks-mpeg1-44k-vbr.mp3"),
               l2at24 = bytesOf ("burst-layer2-24k-stereo.mp3"), lame24 = bytesOf ("burst-mpeg2-24k-stereo.mp3"),
               mono24 = bytesOf ("drums-mpeg2-24k-8kbps.mp3"), mpeg2 = bytesOf ("drums-mpeg2-22k.mp3"),
               mpeg25 = bytesOf ("drums-mpeg25-8k.mp3");

    // LAME-tagged Layer III files (the tag's frame first) with frames of another
    // layer after the delay, and at 24 kHz (frames of 576 samples, the delay
    // passing over the first) as the frame the decode starts at.
    const auto tagged48 = hostile_audio::mpegFrames (lame48, true), tagged24 = hostile_audio::mpegFrames (lame24, true);
    const auto layer1 = hostile_audio::mpegFrames (l1), layer2at24 = hostile_audio::mpegFrames (l2at24);
    const auto afterDelay = framesOf (tagged48, 0, 4) + framesOf (layer1, 0, 3) + framesOf (tagged48, 4, tagged48.size());
    const auto afterDelay24 = framesOf (tagged24, 0, 4) + framesOf (layer2at24, 0, 2) + framesOf (tagged24, 4, tagged24.size());
    const auto inDelay24 = framesOf (tagged24, 0, 2) + framesOf (layer2at24, 0, 1) + framesOf (tagged24, 3, tagged24.size());

    std::vector<Shape> made {
        // Layers of 384, 1152 and 1152 samples a frame, and at 24 kHz of 1152 and
        // 576: joined, with and without the LAME tag's cuts before the change.
        { "layer-1-then-2", l1 + l2, Outcome::counted },
        { "layer-2-then-1", l2 + l1, Outcome::counted },
        { "layer-3-then-1-then-2", l3 + l1 + l2, Outcome::counted },
        { "lame-then-layer-1", lame48 + l1, Outcome::counted },
        { "layer-1-then-lame", l1 + lame48, Outcome::counted },
        { "lame-then-layer-2-then-lame", lame48 + l2 + lame48, Outcome::counted },
        { "lame-24k-then-layer-2", lame24 + l2at24, Outcome::counted },
        { "layer-2-24k-then-lame", l2at24 + lame24, Outcome::counted },
        { "lame-24k-then-layer-2-then-mono", lame24 + l2at24 + mono24, Outcome::counted },
        { "layer-1-after-the-delay", afterDelay, Outcome::counted },
        { "layer-2-after-the-delay-24k", afterDelay24, Outcome::counted },
        // Channels that change, with tags between.
        { "stereo-then-mono", stereo44 + mono44, Outcome::counted },
        { "mono-then-stereo", mono44 + stereo44, Outcome::counted },
        { "stereo-cover-mono", stereo44 + coverTag (30000) + mono44, Outcome::counted },
        { "layer-1-id3-layer-2-zeros-layer-3", l1 + id3Tag (200) + l2 + zeros (3000) + l3, Outcome::counted },
        // Frames in turn, a frame of each.
        { "layers-frame-by-frame", hostile_audio::mp3FramesOfEveryLayer (200000), Outcome::counted },
        { "layers-24k-frame-by-frame", hostile_audio::mpegFramesInTurn ({ l2at24, lame24, mono24 }, 100000), Outcome::counted },
        // Another version, or another rate of the same one.
        { "mpeg1-then-mpeg2", stereo44 + mpeg2, Outcome::refused },
        { "mpeg2-then-mpeg25", mpeg2 + mpeg25, Outcome::refused },
        { "44k-then-48k", stereo44 + l2, Outcome::refused },
        { "48k-then-44k-after-a-cover", l1 + coverTag (30000) + stereo44, Outcome::refused },
        { "versions-frame-by-frame", hostile_audio::mp3FramesOfEveryVersion (200000), Outcome::refused },
        // A frame of another length where the decode starts, after one the delay
        // passes over: where the library's cut is not known.
        { "layer-2-in-the-delay-24k", inDelay24, Outcome::refused, delayReason },
    };

    // Each cut short at a third and at two thirds, and with a tag between halves.
    for (size_t i = 0, n = made.size(); i < n; ++i)
    {
        const auto s = made[i]; // a copy: the list grows

        for (const auto share : { 1.0 / 3.0, 2.0 / 3.0 })
            made.push_back ({ s.name + "-cut-" + juce::String (share, 2), cut (s.bytes, share),
                              s.expect == Outcome::counted ? Outcome::counted : Outcome::either, s.reason });

        const auto half = cut (s.bytes, 0.5);
        made.push_back ({ s.name + "-id3-between", half + id3Tag (300) + juce::MemoryBlock ((const char*) s.bytes.getData() + half.getSize(), s.bytes.getSize() - half.getSize()),
                          Outcome::either, s.reason });
    }

    // And parts of them at random: slices of files of one rate (or of any),
    // tags, zeros or noise between, a few bits flipped, cut short.
    const juce::MemoryBlock sameRate[][3] = { { l1, l2, lame48 }, { l2at24, lame24, mono24 }, { stereo44, mono44, l3 } };
    juce::Random random (23);

    for (int i = 0; i < 600; ++i)
    {
        const auto& group = sameRate[random.nextInt (3)];
        juce::MemoryBlock bytes;

        for (int part = 1 + random.nextInt (4); part > 0; --part)
        {
            const auto& from = random.nextInt (5) == 0 ? sameRate[random.nextInt (3)][random.nextInt (3)] : group[random.nextInt (3)];
            const auto start = random.nextBool() ? 0 : (size_t) random.nextInt ((int) from.getSize());
            const auto end = random.nextBool() ? from.getSize() : start + (size_t) random.nextInt ((int) (from.getSize() - start) + 1);
            bytes.append (static_cast<const char*> (from.getData()) + start, end - start);

            switch (random.nextInt (5))
            {
                case 1: bytes = bytes + id3Tag (16 + random.nextInt (2000)); break;
                case 2: bytes = bytes + zeros ((size_t) random.nextInt (2000)); break;
                case 3:
                    for (int j = random.nextInt (300); j > 0; --j)
                    {
                        const auto noise = (juce::uint8) random.nextInt (256);
                        bytes.append (&noise, 1);
                    }

                    break;
                default: break;
            }
        }

        for (int j = random.nextInt (3) == 0 ? random.nextInt (6) : 0; j > 0 && bytes.getSize() > 0; --j)
            static_cast<juce::uint8*> (bytes.getData())[random.nextInt ((int) bytes.getSize())] ^= (juce::uint8) (1 << random.nextInt (8));

        made.push_back ({ "random-" + juce::String (i), bytes, Outcome::either });
    }

    return made;
}

// The opening decoded nothing, and counted what a decode gives, or said why not.
void expectCountedAsDecoded (const juce::String& name, const juce::MemoryBlock& bytes, Outcome expect, int& counted,
                             const char* reason = "its frames change the sample rate")
{
    SCOPED_TRACE (name);
    const auto opening = openInProcess (bytes);
    EXPECT_EQ (opening.decoded, 0);

    if (opening.length > 0)
    {
        ++counted;
        EXPECT_NE (expect, Outcome::refused);
        EXPECT_EQ (opening.length, decodedLength (bytes));
        EXPECT_TRUE (opening.refusal.isEmpty());
        return;
    }

    EXPECT_NE (expect, Outcome::counted) << opening.refusal;

    if (expect == Outcome::refused)
        EXPECT_TRUE (opening.refusal.startsWith (reason)) << opening.refusal;
    else if (opening.refusal.isNotEmpty())
        EXPECT_TRUE (opening.refusal.startsWith ("its frames change the sample rate") || opening.refusal == delayReason)
            << opening.refusal;
}
} // namespace mp3_decode

// Every file of the corpus, the fuzz findings, the table and the shapes made of
// their parts: the opening decodes no frame, and what it counts is what a decode
// from the start gives, sample for sample.
TEST (Mp3Decode, TheOpeningCountsWhatADecodeGivesWithoutDecoding)
{
    int counted = 0, inputs = 0;

    for (const auto* folder : { "corpus/mp3", "findings/mp3" })
        for (const auto& file : hostile_audio::fuzzInputs().getChildFile (folder).findChildFiles (juce::File::findFiles, false))
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            expectCountedAsDecoded (file.getFileName(), bytes, Outcome::either, counted);
            ++inputs;
        }

    for (const auto& c : mp3Cases())
    {
        expectCountedAsDecoded (c.name, c.bytes(), Outcome::counted, counted);
        ++inputs;
    }

    for (const auto& s : shapes())
    {
        expectCountedAsDecoded (s.name, s.bytes, s.expect, counted, s.reason);
        ++inputs;
    }

    std::cout << counted << " of " << inputs << " inputs counted as they decode\n";
    EXPECT_GT (counted, 400);
}

// 10 MB whose frames change version, layer and rate every two frames (a decode of
// them took each reader 1.7 s of processor time) are refused at the opening,
// without a frame decoded, and the reason reaches the reader's caller; 10 MB of
// frames of every layer at one rate are counted without a decode, every frame
// whole as no tag cuts any.
TEST (Mp3Decode, TenMegabytesOfChangingFramesOpenWithoutADecode)
{
    const auto versions = hostile_audio::mp3FramesOfEveryVersion();
    const auto refused = openInProcess (versions);
    EXPECT_EQ (refused.length, -1);
    EXPECT_EQ (refused.decoded, 0);
    EXPECT_EQ (refused.refusal, "its frames change the sample rate (MPEG-1 at 44100 Hz, then MPEG-2 at 22050 Hz from frame 3)");

    OutsideAudioVerdict verdict;
    EXPECT_EQ (openOutsideAudio (scratchFile ("frames-of-every-version.mp3", versions), &verdict), nullptr);
    EXPECT_EQ (verdict.why, "the MP3 file is not read: " + refused.refusal);

    juce::int64 samples = 0;
    const auto layers = hostile_audio::mp3FramesOfEveryLayer (10 * 1024 * 1024, &samples);
    const auto counted = openInProcess (layers);
    EXPECT_EQ (counted.length, samples);
    EXPECT_EQ (counted.decoded, 0);

    const auto reader = openOutsideAudio (scratchFile ("frames-of-every-layer.mp3", layers));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, samples);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    readSpan (*reader, samples - 5000, 5000);
    EXPECT_FALSE (reader->hasFailed());
}
