// Audio files as a user, a project, a pack or a download brings them, through the
// guarded opening of outside audio and then read as a pad's clip loader reads
// them: whatever the bytes, no reader, or one whose header is within the bounds
// of outside audio and whose reads end.
//
// In the libFuzzer binary the compressed formats are decoded here, as the decoder
// process decodes them, so that the fuzzer sees inside the decoders; a fault
// there is what the decoder process contains, and a finding all the same. In the
// test binary every input goes through the whole opening, decoder process
// included, as the plug-in opens files.
#include "core/OutsideAudio.h"
#include "core/OutsideFiles.h"
#include "fuzz/FuzzTarget.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr double fuzzAudioHostRate = 44100.0;
constexpr int fuzzAudioChunkFrames = 8192; // as the clip loader reads

// Past the end of a few kilobytes every reader gives silence: reading it all
// costs time and shows nothing new.
constexpr juce::int64 fuzzAudioMaxFrames = (juce::int64) 1 << 20;

// Reads as the clip loader does, once the header has passed the clip's bounds. A
// reader whose header is past the bounds of outside audio is a finding.
void readAsTheClipLoader (juce::AudioFormatReader& reader, juce::int64 fileSize)
{
    if (checkOutsideAudioHeader (reader, fileSize).failed())
        std::abort();

    const auto frames = outsideAudioFramesToRead (reader, fileSize);

    if (checkOutsideAudioLength (frames, reader.sampleRate, fuzzAudioHostRate).failed())
        return;

    const auto length = (int) juce::jmin (frames, fuzzAudioMaxFrames);
    juce::AudioBuffer<float> buffer (2, length);

    for (int start = 0; start < length; start += fuzzAudioChunkFrames)
        reader.read (&buffer, start, juce::jmin (fuzzAudioChunkFrames, length - start), start, true, true);
}

// Ogg pages and FLAC frames carry checksums, and their readers drop whatever fails
// one: a mutant would reach the decoders only where it missed them all. These give
// every page and frame the checksum of what it now holds, so mutants are decoded.
std::uint32_t oggChecksum (const std::uint8_t* bytes, std::size_t size)
{
    std::uint32_t crc = 0;

    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= (std::uint32_t) bytes[i] << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    return crc;
}

void withOggChecksums (std::vector<std::uint8_t>& bytes)
{
    constexpr std::size_t headerSize = 27, checksumAt = 22;

    for (std::size_t page = 0; page + headerSize <= bytes.size();)
    {
        if (std::memcmp (bytes.data() + page, "OggS", 4) != 0)
        {
            ++page;
            continue;
        }

        const std::size_t segments = bytes[page + headerSize - 1];
        std::size_t end = page + headerSize + segments;

        if (end > bytes.size())
            return;

        for (std::size_t s = 0; s < segments; ++s)
            end += bytes[page + headerSize + s];

        if (end > bytes.size())
            return;

        std::memset (bytes.data() + page + checksumAt, 0, 4);
        const auto crc = oggChecksum (bytes.data() + page, end - page);

        for (int i = 0; i < 4; ++i)
            bytes[page + checksumAt + (std::size_t) i] = (std::uint8_t) (crc >> (8 * i));

        page = end;
    }
}

std::uint32_t flacChecksum (const std::uint8_t* bytes, std::size_t size, int width, std::uint32_t polynomial)
{
    const auto top = 1u << (width - 1), mask = (width == 32 ? 0xffffffffu : (1u << width) - 1);
    std::uint32_t crc = 0;

    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= (std::uint32_t) bytes[i] << (width - 8);

        for (int bit = 0; bit < 8; ++bit)
            crc = ((crc & top) != 0 ? (crc << 1) ^ polynomial : crc << 1) & mask;
    }

    return crc;
}

// A frame starts at a sync code; it ends where the next one starts.
void withFlacChecksums (std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 8 || std::memcmp (bytes.data(), "fLaC", 4) != 0)
        return;

    std::size_t at = 4;

    // The metadata blocks: a flag and type byte, then 24 bits of length.
    for (bool last = false; ! last && at + 4 <= bytes.size();)
    {
        last = (bytes[at] & 0x80) != 0;
        at += 4 + (((std::size_t) bytes[at + 1] << 16) | ((std::size_t) bytes[at + 2] << 8) | bytes[at + 3]);
    }

    const auto isSync = [&bytes] (std::size_t i) { return i + 1 < bytes.size() && bytes[i] == 0xff && (bytes[i + 1] & 0xfe) == 0xf8; };

    while (at < bytes.size() && ! isSync (at))
        ++at;

    while (at + 6 < bytes.size())
    {
        auto next = at + 2;

        while (next < bytes.size() && ! isSync (next))
            ++next;

        // The header: sync, block size and rate codes, channels and sample size, the
        // frame's number in UTF-8's coding, the block size and rate where their codes
        // say they follow, then its CRC-8.
        const auto blockCode = bytes[at + 2] >> 4, rateCode = bytes[at + 2] & 0x0f;
        std::size_t numberBytes = 1;

        if ((bytes[at + 4] & 0xc0) == 0xc0)
            for (auto lead = (std::uint8_t) (bytes[at + 4] << 1); (lead & 0x80) != 0 && numberBytes < 7; lead = (std::uint8_t) (lead << 1))
                ++numberBytes;

        auto header = at + 4 + numberBytes + (blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0)
                      + (rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0);

        if (header + 3 <= next)
        {
            bytes[header] = (std::uint8_t) flacChecksum (bytes.data() + at, header - at, 8, 0x07);
            const auto crc = flacChecksum (bytes.data() + at, next - 2 - at, 16, 0x8005);
            bytes[next - 2] = (std::uint8_t) (crc >> 8);
            bytes[next - 1] = (std::uint8_t) crc;
        }

        at = next;
    }
}

int fuzzAudioFile (const std::uint8_t* data, std::size_t size, const char* extension)
{
#if KETTLERUN_FUZZ_BINARY
    // What the decoder process would be given: decoded here.
    if (juce::String (extension) != "wav" && juce::String (extension) != "aif")
    {
        juce::String why;
        bool beyondBounds = false;
        const auto reader = OutsideAudioDecoder::openCompressed (
            [&] { return std::make_unique<juce::MemoryInputStream> (data, size, false); }, (juce::int64) size,
            OutsideAudioDecoder::hintForName (juce::String ("input.") + extension), why, beyondBounds);

        if (reader != nullptr)
            readAsTheClipLoader (*reader, (juce::int64) size);

        return 0;
    }
#endif

    const auto file = fuzz_targets::writeInput (data, size, extension);

    if (const auto reader = openOutsideAudio (file))
        readAsTheClipLoader (*reader, file.getSize());

    return 0;
}
} // namespace

// One target per format, each with its own seeds; the bytes are not told apart by
// the target, so a mutant may well reach another format's reader.
KETTLERUN_FUZZ_TARGET (audio, wav) { return fuzzAudioFile (data, size, "wav"); }
KETTLERUN_FUZZ_TARGET (audio, aiff) { return fuzzAudioFile (data, size, "aif"); }
KETTLERUN_FUZZ_TARGET (audio, flac)
{
    std::vector<std::uint8_t> bytes (data, data + size);
    withFlacChecksums (bytes);
    return fuzzAudioFile (bytes.data(), bytes.size(), "flac");
}

KETTLERUN_FUZZ_TARGET (audio, ogg)
{
    std::vector<std::uint8_t> bytes (data, data + size);
    withOggChecksums (bytes);
    return fuzzAudioFile (bytes.data(), bytes.size(), "ogg");
}
KETTLERUN_FUZZ_TARGET (audio, mp3) { return fuzzAudioFile (data, size, "mp3"); }
