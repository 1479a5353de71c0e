// FLAC streams written here frame by frame, for the shapes an encoder of this
// system's libraries does not write: frames of any sizes, numbered by frame (a
// fixed-size stream) or by sample (a variable-size one), under a STREAMINFO
// that states whatever block sizes the test says. Each channel is a VERBATIM
// subframe of 16-bit samples, so a frame holds its samples as they are.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace flac_frames
{
inline juce::uint8 crc8 (const juce::uint8* data, size_t size)
{
    juce::uint8 crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];

        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }

    return crc;
}

inline juce::uint16 crc16 (const juce::uint8* data, size_t size)
{
    juce::uint16 crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint16) (data[i] << 8);

        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint16) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
    }

    return crc;
}

// A frame or sample number as FLAC codes it: UTF-8, extended to 36 bits.
inline void putNumber (std::vector<juce::uint8>& out, juce::uint64 value)
{
    if (value < 0x80)
    {
        out.push_back ((juce::uint8) value);
        return;
    }

    int bytes = 2;

    while (bytes < 7 && value >= ((juce::uint64) 1 << (5 * bytes + 1)))
        ++bytes;

    const auto lead = (juce::uint8) (0xff00 >> bytes);
    out.push_back ((juce::uint8) (lead | (value >> (6 * (bytes - 1)))));

    for (int i = bytes - 2; i >= 0; --i)
        out.push_back ((juce::uint8) (0x80 | ((value >> (6 * i)) & 0x3f)));
}

inline void putBigEndian (std::vector<juce::uint8>& out, juce::uint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back ((juce::uint8) (value >> (8 * i)));
}

struct Shape
{
    std::vector<int> blockSizes; // one frame each, in order; audio must hold them all
    bool variable = false;       // frames numbered by their first sample, not by their index
    int statedMinBlock = 0, statedMaxBlock = 0; // STREAMINFO's claims; 0: the frames' own

    // A stereo frame coded as left and side (a multiple of 8 samples long) whose
    // right channel comes to 60,000, beyond 16 bits: its CRCs hold, so a walk
    // over the frames counts it, and a decoder that checks its samples drops it.
    int outOfRangeFrame = -1;
};

// The first frames of audio (two channels at most a sample each of 16 bits) as
// a FLAC stream of the given shape at 44.1 kHz.
inline juce::MemoryBlock write (const juce::AudioBuffer<float>& audio, const Shape& shape)
{
    const auto channels = audio.getNumChannels();
    int smallest = 65536, largest = 0;
    juce::int64 total = 0;

    for (const auto size : shape.blockSizes)
    {
        smallest = juce::jmin (smallest, size);
        largest = juce::jmax (largest, size);
        total += size;
    }

    std::vector<juce::uint8> out { 'f', 'L', 'a', 'C', 0x80, 0, 0, 34 };
    putBigEndian (out, (juce::uint64) (shape.statedMinBlock > 0 ? shape.statedMinBlock : smallest), 2);
    putBigEndian (out, (juce::uint64) (shape.statedMaxBlock > 0 ? shape.statedMaxBlock : largest), 2);
    putBigEndian (out, 0, 6); // frame sizes not known
    // 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of total samples.
    putBigEndian (out, ((juce::uint64) 44100 << 44) | ((juce::uint64) (channels - 1) << 41) | ((juce::uint64) 15 << 36) | (juce::uint64) total, 8);
    out.insert (out.end(), 16, 0); // no MD5

    juce::int64 sample = 0;

    for (size_t index = 0; index < shape.blockSizes.size(); ++index)
    {
        const auto size = shape.blockSizes[index];
        const auto frameStart = out.size();
        out.push_back (0xff);
        out.push_back (shape.variable ? 0xf9 : 0xf8);
        out.push_back (0x79); // block size in 16 bits after the number; 44.1 kHz
        const bool outOfRange = (int) index == shape.outOfRangeFrame;
        jassert (! outOfRange || (channels == 2 && size % 8 == 0));
        // Independent channels (or left and side), 16 bits.
        out.push_back ((juce::uint8) (((outOfRange ? 8 : channels - 1) << 4) | (4 << 1)));
        putNumber (out, shape.variable ? (juce::uint64) sample : (juce::uint64) index);
        putBigEndian (out, (juce::uint64) (size - 1), 2);
        out.push_back (crc8 (out.data() + frameStart, out.size() - frameStart));

        if (outOfRange)
        {
            out.push_back (0x02); // left: VERBATIM, no wasted bits, 16 bits of 30,000
            for (int i = 0; i < size; ++i)
                putBigEndian (out, 30000, 2);

            out.push_back (0x02); // side: 17 bits of -30,000, packed
            juce::uint64 bits = 0;
            int held = 0;

            for (int i = 0; i < size; ++i)
            {
                bits = (bits << 17) | (juce::uint64) ((juce::uint32) -30000 & 0x1ffff);
                held += 17;

                for (; held >= 8; held -= 8)
                    out.push_back ((juce::uint8) (bits >> (held - 8)));
            }

            putBigEndian (out, crc16 (out.data() + frameStart, out.size() - frameStart), 2);
            sample += size;
            continue;
        }

        for (int c = 0; c < channels; ++c)
        {
            out.push_back (0x02); // VERBATIM, no wasted bits

            for (int i = 0; i < size; ++i)
            {
                const auto value = juce::roundToInt (juce::jlimit (-1.0f, 1.0f, audio.getSample (c, (int) sample + i)) * 32767.0f);
                putBigEndian (out, (juce::uint64) (juce::uint16) (juce::int16) value, 2);
            }
        }

        putBigEndian (out, crc16 (out.data() + frameStart, out.size() - frameStart), 2);
        sample += size;
    }

    return juce::MemoryBlock (out.data(), out.size());
}

// STREAMINFO's minimum and maximum block sizes rewritten, as a tool may leave them.
inline juce::MemoryBlock withStatedBlockSizes (juce::MemoryBlock bytes, int minBlock, int maxBlock)
{
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    jassert (bytes.getSize() > 12 && data[0] == 'f' && (data[4] & 0x7f) == 0);
    data[8] = (juce::uint8) (minBlock >> 8);
    data[9] = (juce::uint8) minBlock;
    data[10] = (juce::uint8) (maxBlock >> 8);
    data[11] = (juce::uint8) maxBlock;
    return bytes;
}
} // namespace flac_frames
