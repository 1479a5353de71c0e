// Ogg pages and FLAC frames carry checksums, and their readers drop whatever fails
// one: a mutant would reach the decoders only where it missed them all. These give
// every page and frame the checksum of what it now holds, so mutants are decoded.
// The audio fuzz targets apply them to every input, and tests of what the fuzzer
// found apply them as the targets did.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz_audio
{
inline std::uint32_t oggChecksum (const std::uint8_t* bytes, std::size_t size)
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

inline void withOggChecksums (std::vector<std::uint8_t>& bytes)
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

inline std::uint32_t flacChecksum (const std::uint8_t* bytes, std::size_t size, int width, std::uint32_t polynomial)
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
inline void withFlacChecksums (std::vector<std::uint8_t>& bytes)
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
} // namespace fuzz_audio
