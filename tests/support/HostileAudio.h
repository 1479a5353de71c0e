// Audio files built to break a naive reader: WAV metadata chunks that claim far
// more than the file holds, headers of 65,535 channels, an AIFF of 0 bits per
// sample and one whose COMM fields are swapped, AIFFs whose COMM declares 2^31 - 1
// frames after their sound data or with none, WAV and AIFF files of thousands of
// cue points, loops, regions or markers, WAV and AIFF files of up to a million
// empty chunks, an Ogg Vorbis file whose setup makes the system's decoder divide
// by zero (a fuzz finding, kept as a file), and MP3 whose frames change their
// version, layer and rate.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <vector>

namespace hostile_audio
{
inline void fourCC (juce::MemoryOutputStream& out, const char* name)
{
    out.write (name, 4);
}

// Little-endian 16-bit mono samples of a short decaying tone.
inline juce::MemoryBlock pcm16 (int frames)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < frames; ++i)
        out.writeShort ((short) (8000.0 * std::sin (0.05 * i) * std::exp (-i / 2000.0)));

    return out.getMemoryBlock();
}

// A WAV: "fmt " for the given layout (PCM), a data chunk declaring dataBytes and
// holding `data`, then `tail` as it is (further chunks, whole or cut).
inline juce::MemoryBlock wav (int channels, int bits, int rate, juce::uint32 dataBytes, const juce::MemoryBlock& data,
                              const juce::MemoryBlock& tail = {})
{
    juce::MemoryOutputStream body;
    fourCC (body, "WAVE");
    fourCC (body, "fmt ");
    body.writeInt (16);
    body.writeShort (1);
    body.writeShort ((short) channels);
    body.writeInt (rate);
    body.writeInt (rate * channels * bits / 8);
    body.writeShort ((short) (channels * bits / 8));
    body.writeShort ((short) bits);
    fourCC (body, "data");
    body.writeInt ((int) dataBytes);
    body << data << tail;

    juce::MemoryOutputStream out;
    fourCC (out, "RIFF");
    out.writeInt ((int) body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

// A WAV of 400 mono frames (870 bytes in all) ending in a LIST chunk that declares
// listSize bytes around one small "adtl" label.
inline juce::MemoryBlock wavWithListClaiming (juce::uint32 listSize)
{
    juce::MemoryOutputStream list;
    fourCC (list, "LIST");
    list.writeInt ((int) listSize);
    fourCC (list, "adtl");
    fourCC (list, "labl");
    list.writeInt (6);
    list.writeInt (1); // the cue it names
    list.write ("x", 2);
    return wav (1, 16, 44100, 800, pcm16 (400), list.getMemoryBlock());
}

// A 4.9 KB WAV of 2000 mono frames ending in a "bext" chunk that declares bextSize
// bytes and holds 850.
inline juce::MemoryBlock wavWithBextClaiming (juce::uint32 bextSize)
{
    juce::MemoryOutputStream bext;
    fourCC (bext, "bext");
    bext.writeInt ((int) bextSize);
    bext.write ("a description", 13);
    bext.writeRepeatedByte (' ', 850 - 13);
    return wav (1, 16, 44100, 4000, pcm16 (2000), bext.getMemoryBlock());
}

// A 16-bit WAV header of `channels` channels whose data chunk claims nearly 4 GB
// and holds 4 KB.
inline juce::MemoryBlock wavOfChannels (int channels)
{
    return wav (channels, 16, 44100, 0xfffffff0u, pcm16 (2048));
}

// The 80-bit extended float of an AIFF rate.
inline void aiffRate (juce::MemoryOutputStream& out, int rate)
{
    int exponent = 16383 + 31;
    auto mantissa = (juce::uint32) rate;

    while ((mantissa & 0x80000000u) == 0)
    {
        mantissa <<= 1;
        --exponent;
    }

    out.writeShortBigEndian ((short) exponent);
    out.writeIntBigEndian ((int) mantissa);
    out.writeIntBigEndian (0);
}

inline juce::MemoryBlock aiffComm (int channels, juce::uint32 frames, int bits, int rate)
{
    juce::MemoryOutputStream out;
    fourCC (out, "COMM");
    out.writeIntBigEndian (18);
    out.writeShortBigEndian ((short) channels);
    out.writeIntBigEndian ((int) frames);
    out.writeShortBigEndian ((short) bits);
    aiffRate (out, rate);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock aiffSsnd (const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;
    fourCC (out, "SSND");
    out.writeIntBigEndian ((int) data.getSize() + 8);
    out.writeIntBigEndian (0); // offset
    out.writeIntBigEndian (0); // block size
    out << data;
    return out.getMemoryBlock();
}

inline juce::MemoryBlock aiff (const std::vector<juce::MemoryBlock>& chunks)
{
    juce::MemoryOutputStream body;
    fourCC (body, "AIFF");

    for (const auto& chunk : chunks)
        body << chunk;

    juce::MemoryOutputStream out;
    fourCC (out, "FORM");
    out.writeIntBigEndian ((int) body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

// A COMM chunk of 65,535 channels, 2^31 - 1 frames, before 4 KB of sound data.
inline juce::MemoryBlock aiffOfChannels (int channels)
{
    return aiff ({ aiffComm (channels, 0x7fffffffu, 16, 44100), aiffSsnd (pcm16 (2048)) });
}

// The sound data first, then a COMM chunk of 2048 frames of 0 bits per sample: the
// frame the reader divides by is 0 bytes wide.
inline juce::MemoryBlock aiffOfZeroBits()
{
    return aiff ({ aiffSsnd (pcm16 (2048)), aiffComm (1, 2048, 0, 44100) });
}

// The sound data first, then a COMM chunk whose channel and frame counts are
// swapped: 44,100 channels of 2 frames, wider than the reader's copy buffer.
inline juce::MemoryBlock aiffWithSwappedComm()
{
    return aiff ({ aiffSsnd (pcm16 (2048)), aiffComm (44100, 2, 16, 44100) });
}

// A WAV or AIFF that reads: 2000 mono frames.
inline juce::MemoryBlock plainAiff()
{
    juce::MemoryOutputStream bigEndian;
    const auto little = pcm16 (2000);

    for (size_t i = 0; i + 1 < little.getSize(); i += 2)
    {
        bigEndian.writeByte (static_cast<const char*> (little.getData())[i + 1]);
        bigEndian.writeByte (static_cast<const char*> (little.getData())[i]);
    }

    return aiff ({ aiffComm (1, 2000, 16, 44100), aiffSsnd (bigEndian.getMemoryBlock()) });
}

// A COMM chunk declaring 2^31 - 1 frames of `channels` 16-bit channels after 4 KB
// of sound data: 4096 / (2 x channels) frames are there.
inline juce::MemoryBlock aiffWithCommAfterSound (int channels)
{
    return aiff ({ aiffSsnd (pcm16 (2048)), aiffComm (channels, 0x7fffffffu, 16, 44100) });
}

// The same COMM chunk and 2 KB of an application's chunk, with no sound data.
inline juce::MemoryBlock aiffWithNoSound (int channels)
{
    juce::MemoryOutputStream appl;
    fourCC (appl, "APPL");
    appl.writeIntBigEndian (2048);
    appl.writeRepeatedByte (0, 2048);
    return aiff ({ aiffComm (channels, 0x7fffffffu, 16, 44100), appl.getMemoryBlock() });
}

// A WAV of 2000 mono frames followed by a "cue " chunk of `points` cue points
// (24 bytes each: 7,000 make 169 KB in all).
inline juce::MemoryBlock wavWithCuePoints (int points)
{
    juce::MemoryOutputStream cue;
    fourCC (cue, "cue ");
    cue.writeInt (4 + 24 * points);
    cue.writeInt (points);

    for (int i = 0; i < points; ++i)
    {
        cue.writeInt (i + 1); // identifier
        cue.writeInt (i);     // position
        fourCC (cue, "data");
        cue.writeInt (0);     // chunk start
        cue.writeInt (0);     // block start
        cue.writeInt (i % 2000);
    }

    return wav (1, 16, 44100, 4000, pcm16 (2000), cue.getMemoryBlock());
}

// A WAV of 2000 mono frames followed by a "smpl" chunk of `loops` loops.
inline juce::MemoryBlock wavWithSampleLoops (int loops)
{
    juce::MemoryOutputStream smpl;
    fourCC (smpl, "smpl");
    smpl.writeInt (36 + 24 * loops);
    smpl.writeRepeatedByte (0, 28); // maker, product, period, note, fraction, SMPTE
    smpl.writeInt (loops);
    smpl.writeInt (0); // sampler data

    for (int i = 0; i < loops; ++i)
    {
        smpl.writeInt (i);
        smpl.writeInt (0);        // forward
        smpl.writeInt (i % 1000); // start
        smpl.writeInt (1999);     // end
        smpl.writeInt (0);
        smpl.writeInt (0);
    }

    return wav (1, 16, 44100, 4000, pcm16 (2000), smpl.getMemoryBlock());
}

// A WAV of 2000 mono frames followed by a LIST "adtl" of `regions` labelled text
// regions ("ltxt", eight values each).
inline juce::MemoryBlock wavWithRegions (int regions)
{
    juce::MemoryOutputStream entries;

    for (int i = 0; i < regions; ++i)
    {
        fourCC (entries, "ltxt");
        entries.writeInt (20);
        entries.writeInt (i + 1); // the cue it names
        entries.writeInt (100);   // length
        fourCC (entries, "rgn ");
        entries.writeRepeatedByte (0, 8); // country, language, dialect, code page
    }

    juce::MemoryOutputStream list;
    fourCC (list, "LIST");
    list.writeInt ((int) entries.getDataSize() + 4);
    fourCC (list, "adtl");
    list << entries.getMemoryBlock();
    return wav (1, 16, 44100, 4000, pcm16 (2000), list.getMemoryBlock());
}

// The plain AIFF followed by a MARK chunk of `markers` unnamed markers.
inline juce::MemoryBlock aiffWithMarkers (int markers)
{
    juce::MemoryOutputStream mark;
    fourCC (mark, "MARK");
    mark.writeIntBigEndian (2 + 8 * markers);
    mark.writeShortBigEndian ((short) markers);

    for (int i = 0; i < markers; ++i)
    {
        mark.writeShortBigEndian ((short) (i + 1));
        mark.writeIntBigEndian (i % 2000);
        mark.writeByte (0); // an empty name, and its pad byte
        mark.writeByte (0);
    }

    const auto plain = plainAiff();
    juce::MemoryOutputStream out;
    out << plain << mark.getMemoryBlock();
    auto bytes = out.getMemoryBlock();
    // The FORM chunk grows by the marker chunk.
    const auto formSize = (juce::uint32) bytes.getSize() - 8;
    bytes[4] = (char) (formSize >> 24);
    bytes[5] = (char) (formSize >> 16);
    bytes[6] = (char) (formSize >> 8);
    bytes[7] = (char) formSize;
    return bytes;
}

// The plain AIFF's COMM chunk, then `chunks` empty chunks of a kind ("basc" by
// default, a loop's description; 8 bytes each: 100,000 make 804 KB in all), then
// its sound data: a reader walks every one of them before it finds the frames.
inline juce::MemoryBlock aiffWithEmptyChunks (int chunks, const char* kind = "basc")
{
    juce::MemoryOutputStream bigEndian;
    const auto little = pcm16 (2000);

    for (size_t i = 0; i + 1 < little.getSize(); i += 2)
    {
        bigEndian.writeByte (static_cast<const char*> (little.getData())[i + 1]);
        bigEndian.writeByte (static_cast<const char*> (little.getData())[i]);
    }

    juce::MemoryOutputStream empty;
    empty.preallocate ((size_t) chunks * 8);

    for (int i = 0; i < chunks; ++i)
    {
        fourCC (empty, kind);
        empty.writeIntBigEndian (0);
    }

    return aiff ({ aiffComm (1, 2000, 16, 44100), empty.getMemoryBlock(), aiffSsnd (bigEndian.getMemoryBlock()) });
}

// A WAV of 2000 mono frames followed by `chunks` empty chunks of a kind ("acid",
// "inst", "smpl", ...), 8 bytes each.
inline juce::MemoryBlock wavWithEmptyChunks (int chunks, const char* kind)
{
    juce::MemoryOutputStream empty;
    empty.preallocate ((size_t) chunks * 8);

    for (int i = 0; i < chunks; ++i)
    {
        fourCC (empty, kind);
        empty.writeInt (0);
    }

    return wav (1, 16, 44100, 4000, pcm16 (2000), empty.getMemoryBlock());
}

// The folder of the fuzz targets' seeds and findings, where hostile files that
// came from a fuzz run are kept.
inline juce::File fuzzInputs()
{
#ifdef KETTLERUN_FUZZ_INPUTS
    return juce::File (KETTLERUN_FUZZ_INPUTS);
#else
    return {};
#endif
}

// An Ogg Vorbis file of 0.3 s whose setup header differs from a sound one by one
// bit (its page's CRC made to match): the system's decoder divides by zero in its
// residue decoding on the first audio packet.
inline juce::MemoryBlock oggWhoseSetupDividesByZero()
{
    juce::MemoryBlock bytes;
    fuzzInputs().getChildFile ("findings/ogg/setup-divides-by-zero.ogg").loadFileAsData (bytes);
    return bytes;
}

// A seed or finding of the fuzz targets, as its bytes.
inline juce::MemoryBlock fuzzInput (const char* path)
{
    juce::MemoryBlock bytes;
    fuzzInputs().getChildFile (path).loadFileAsData (bytes);
    return bytes;
}

// The FLAC seed of 1,200 stereo frames, its STREAMINFO claiming total samples
// (36 bits; 0 says the total is not known).
inline juce::MemoryBlock flacClaiming (juce::uint64 total)
{
    auto bytes = fuzzInput ("corpus/flac/stereo16.flac");
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    constexpr int info = 8; // "fLaC", then the STREAMINFO block's own header
    b[info + 13] = (juce::uint8) ((b[info + 13] & 0xf0) | ((total >> 32) & 0x0f));

    for (int i = 0; i < 4; ++i)
        b[info + 14 + i] = (juce::uint8) (total >> (24 - 8 * i));

    return bytes;
}

// The CRC an Ogg page's header holds (its own field as zeros).
inline juce::uint32 oggPageCrc (const juce::uint8* page, size_t size)
{
    juce::uint32 crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint32) page[i] << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    return crc;
}

// The Ogg Vorbis seed of 70,560 stereo frames on two audio pages, its last page's
// granule position (which tells a reader the stream's length) set to granule, the
// page's CRC to match. Its packets decode to 71,232 frames: the last granule
// position no longer takes the end's padding off.
inline juce::MemoryBlock oggClaiming (juce::int64 granule)
{
    auto bytes = fuzzInput ("corpus/ogg/two-pages.ogg");
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    size_t last = 0, lastSize = 0;

    for (size_t at = 0; at + 27 <= bytes.getSize();)
    {
        const auto segments = (size_t) b[at + 26];
        size_t size = 27 + segments;

        for (size_t s = 0; s < segments; ++s)
            size += b[at + 27 + s];

        last = at;
        lastSize = size;
        at += size;
    }

    for (int i = 0; i < 8; ++i)
        b[last + 6 + (size_t) i] = (juce::uint8) ((juce::uint64) granule >> (8 * i));

    std::memset (b + last + 22, 0, 4);
    const auto crc = oggPageCrc (b + last, lastSize);

    for (int i = 0; i < 4; ++i)
        b[last + 22 + (size_t) i] = (juce::uint8) (crc >> (8 * i));

    return bytes;
}

// The 44.1 kHz stereo MP3 seed of 13,230 frames, its LAME header's count of frames
// set to frames: its 13 frames decode to 13,871 after the encoder's delay (the
// padding the tag states is taken off only where the tag counts the frames there are).
inline juce::MemoryBlock mp3Claiming (juce::uint32 frames)
{
    auto bytes = fuzzInput ("corpus/mp3/burst-mpeg1-44k-192-stereo.mp3");
    auto* b = static_cast<juce::uint8*> (bytes.getData());

    for (size_t at = 0; at + 12 <= bytes.getSize(); ++at)
    {
        if ((std::memcmp (b + at, "Xing", 4) == 0 || std::memcmp (b + at, "Info", 4) == 0) && (b[at + 7] & 1) != 0)
        {
            for (int i = 0; i < 4; ++i)
                b[at + 8 + (size_t) i] = (juce::uint8) (frames >> (24 - 8 * i));

            break;
        }
    }

    return bytes;
}

// An MPEG audio frame cut from a file: its bytes and the samples it holds.
struct MpegFrame
{
    juce::MemoryBlock bytes;
    int samples = 0;
};

// The audio frames of an MPEG audio file, found by their headers alone: ID3v2
// tags and bytes between frames passed over, a Xing or LAME tag's frame left out
// (kept first, with withTag, where there is one).
inline std::vector<MpegFrame> mpegFrames (const juce::MemoryBlock& file, bool withTag = false)
{
    static const int kbps[2][3][15] = { { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
                                          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
                                          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
                                        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
                                          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
                                          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } } };
    static const int rates[3] = { 44100, 48000, 32000 };
    const auto* b = static_cast<const juce::uint8*> (file.getData());
    const auto size = file.getSize();
    std::vector<MpegFrame> frames;

    for (size_t at = 0; at + 4 <= size;)
    {
        if (std::memcmp (b + at, "ID3", 3) == 0 && at + 10 <= size)
        {
            at += 10 + (size_t) ((b[at + 6] << 21) | (b[at + 7] << 14) | (b[at + 8] << 7) | b[at + 9]);
            continue;
        }

        const int version = (b[at + 1] >> 3) & 3, layerBits = (b[at + 1] >> 1) & 3, bitrate = b[at + 2] >> 4, rate = (b[at + 2] >> 2) & 3;

        if (b[at] != 0xff || (b[at + 1] & 0xe0) != 0xe0 || version == 1 || layerBits == 0 || bitrate == 0 || bitrate == 15 || rate == 3)
        {
            ++at;
            continue;
        }

        const auto mpeg1 = version == 3;
        const auto layer = 4 - layerBits;
        const auto hz = rates[rate] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
        const auto bitsPerSecond = 1000 * kbps[mpeg1 ? 0 : 1][layer - 1][bitrate];
        const auto padding = (b[at + 2] >> 1) & 1;
        const auto bytes = layer == 1 ? (12 * bitsPerSecond / hz + padding) * 4
                                      : (layer == 3 && ! mpeg1 ? 72 : 144) * bitsPerSecond / hz + padding;

        if (at + (size_t) bytes > size)
            break;

        const auto holds = [&] (const char* name)
        {
            for (size_t i = at; i + 4 <= at + (size_t) juce::jmin (bytes, 64); ++i)
                if (std::memcmp (b + i, name, 4) == 0)
                    return true;

            return false;
        };

        if (withTag || ! frames.empty() || ! (holds ("Xing") || holds ("Info")))
            frames.push_back ({ juce::MemoryBlock (b + at, (size_t) bytes), layer == 1 ? 384 : layer == 2 || mpeg1 ? 1152 : 576 });

        at += (size_t) bytes;
    }

    return frames;
}

// Two frames of each file in turn (the library takes bytes for MPEG audio where
// two frames that agree begin them), over and over, until the bytes reach size;
// the samples its frames hold, given whole as no tag cuts any, in samples.
inline juce::MemoryBlock mpegFramesInTurn (const std::vector<juce::MemoryBlock>& files, size_t size, juce::int64* samples = nullptr)
{
    constexpr size_t run = 2;
    std::vector<std::vector<MpegFrame>> frames;

    for (const auto& f : files)
        frames.push_back (mpegFrames (f));

    juce::MemoryOutputStream out;
    juce::int64 total = 0;

    for (size_t i = 0; out.getDataSize() < size; ++i)
    {
        const auto turn = i / run;
        const auto& of = frames[turn % frames.size()];
        const auto& frame = of[((turn / frames.size()) * run + i % run) % of.size()];
        out << frame.bytes;
        total += frame.samples;
    }

    if (samples != nullptr)
        *samples = total;

    return out.getMemoryBlock();
}

// Frames that change MPEG version, layer and rate every two frames: MPEG-1
// Layer III at 44.1 kHz, MPEG-2 at 22.05 kHz, MPEG-2.5 at 8 kHz, MPEG-1 Layers II
// and I at 48 kHz. 10 MB of them took every reader a decode of the file to count.
inline juce::MemoryBlock mp3FramesOfEveryVersion (size_t size = 10 * 1024 * 1024)
{
    return mpegFramesInTurn ({ fuzzInput ("corpus/mp3/drums-mpeg1-44k-stereo.mp3"), fuzzInput ("corpus/mp3/drums-mpeg2-22k.mp3"),
                               fuzzInput ("corpus/mp3/drums-mpeg25-8k.mp3"), fuzzInput ("corpus/mp3/drums-layer2-48k.mp3"),
                               fuzzInput ("corpus/mp3/drums-layer1-48k.mp3") },
                             size);
}

// Frames of Layers I, II and III in turn, two of each, all MPEG-1 at 48 kHz (of
// 384, 1152 and 1152 samples); samples, when given, the samples they hold.
inline juce::MemoryBlock mp3FramesOfEveryLayer (size_t size = 10 * 1024 * 1024, juce::int64* samples = nullptr)
{
    return mpegFramesInTurn ({ fuzzInput ("corpus/mp3/drums-layer1-48k.mp3"), fuzzInput ("corpus/mp3/drums-layer2-48k.mp3"),
                               fuzzInput ("corpus/mp3/drums-layer3-48k-untagged.mp3") },
                             size, samples);
}

struct Case
{
    const char* name; // the file's name, its extension telling the format
    juce::MemoryBlock bytes;
    bool opens;       // its header is within the bounds: a scan lists it
    int frames;       // the frames a sound reader reads from it; 0 when none
    // Whether a reader's processor time is held to a bound: not for the chunk
    // walks, whose cost unmended (one to twenty seconds) and mended (tens of
    // milliseconds) lie too near a second on either side. Their reads are counted.
    bool timeBounded = true;
};

// The hostile files of the guarded opening's table, with what each should give.
inline std::vector<Case> cases()
{
    return {
        { "list-0x40000000.wav", wavWithListClaiming (0x40000000u), true, 400 },
        { "list-0x7fffffff.wav", wavWithListClaiming (0x7fffffffu), true, 400 },
        { "list-0xffffffff.wav", wavWithListClaiming (0xffffffffu), true, 400 },
        { "bext-1GiB.wav", wavWithBextClaiming (0x40000000u), true, 2000 },
        { "channels-65535.wav", wavOfChannels (65535), false, 0 },
        { "channels-65535.aif", aiffOfChannels (65535), false, 0 },
        { "zero-bits.aif", aiffOfZeroBits(), false, 0 },
        { "swapped-comm.aif", aiffWithSwappedComm(), false, 0 },
        // Its header reads; its first audio packet faults the decoder.
        { "setup-divides-by-zero.ogg", oggWhoseSetupDividesByZero(), true, 0 },
        // The sound data before a COMM chunk of 2^31 - 1 frames: what the data holds.
        { "comm-after-sound-64.aif", aiffWithCommAfterSound (64), true, 32 },
        { "comm-after-sound-8.aif", aiffWithCommAfterSound (8), true, 256 },
        { "comm-after-sound-2.aif", aiffWithCommAfterSound (2), true, 1024 },
        // Frames declared and no sound data to read them from.
        { "no-sound-64.aif", aiffWithNoSound (64), false, 0 },
        { "no-sound-2.aif", aiffWithNoSound (2), false, 0 },
        // Thousands of metadata entries, of which 512 values are kept.
        { "cue-7000.wav", wavWithCuePoints (7000), true, 2000 },
        { "smpl-7000.wav", wavWithSampleLoops (7000), true, 2000 },
        { "ltxt-9000.wav", wavWithRegions (9000), true, 2000 },
        { "mark-30000.aif", aiffWithMarkers (30000), true, 2000 },
        // Chunk walks of 100,000 and 1,000,000 empty chunks (804 KB and 8 MB).
        { "empty-chunks-100000.aif", aiffWithEmptyChunks (100000), true, 2000, false },
        { "empty-chunks-1000000.aif", aiffWithEmptyChunks (1000000), true, 2000, false },
        // Compressed files whose header claims a length their frames do not hold
        // (or none): as long as what decodes.
        { "flac-total-8000000.flac", flacClaiming (8000000), true, 1200 },
        { "flac-total-unknown.flac", flacClaiming (0), true, 1200 },
        { "flac-total-68719476735.flac", flacClaiming (((juce::uint64) 1 << 36) - 1), true, 1200 },
        { "ogg-granule-30000000.ogg", oggClaiming (30000000), true, 71232 },
        { "ogg-granule-4611686018427387904.ogg", oggClaiming ((juce::int64) 1 << 62), true, 71232 },
        { "mp3-xing-frames-2147483647.mp3", mp3Claiming (0x7fffffffu), true, 13871 },
        // 10 MB whose frames change version, layer and rate one to the next: refused
        // at the opening, which decoded all of them to count them before.
        { "mp3-frames-of-every-version.mp3", mp3FramesOfEveryVersion(), false, 0 },
    };
}
} // namespace hostile_audio
