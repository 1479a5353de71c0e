// Picture files built to break a naive reader: PNGs that libpng refuses part-way,
// a cut JPEG, GIFs with broken headers, and bombs whose headers declare far more
// pixels than their bytes hold.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace hostile_pictures
{
inline juce::uint32 crc32 (const juce::uint8* data, size_t size, juce::uint32 crc = 0)
{
    crc = ~crc;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }

    return ~crc;
}

inline void writeBigEndian (juce::MemoryOutputStream& out, juce::uint32 value)
{
    const juce::uint8 b[] = { (juce::uint8) (value >> 24), (juce::uint8) (value >> 16), (juce::uint8) (value >> 8), (juce::uint8) value };
    out.write (b, 4);
}

// One chunk with its length and CRC; a wrong CRC when badCrc.
inline void pngChunk (juce::MemoryOutputStream& out, const char* type, const juce::MemoryBlock& data, bool badCrc = false)
{
    juce::MemoryBlock typed (type, 4);
    typed.append (data.getData(), data.getSize());
    writeBigEndian (out, (juce::uint32) data.getSize());
    out.write (typed.getData(), typed.getSize());
    writeBigEndian (out, crc32 ((const juce::uint8*) typed.getData(), typed.getSize()) ^ (badCrc ? 1u : 0u));
}

inline juce::MemoryBlock pngHeaderData (juce::uint32 width, juce::uint32 height)
{
    juce::MemoryOutputStream out;
    writeBigEndian (out, width);
    writeBigEndian (out, height);
    const juce::uint8 rest[] = { 8, 0, 0, 0, 0 }; // 8-bit grey, no interlace
    out.write (rest, sizeof (rest));
    return out.getMemoryBlock();
}

// zlib data of `rows` grey rows of `width` zero pixels, each led by its filter byte.
inline juce::MemoryBlock pngRows (int width, int rows)
{
    juce::MemoryOutputStream packed;

    {
        juce::GZIPCompressorOutputStream zip (packed, 9);
        juce::MemoryBlock row ((size_t) width + 1, true);

        for (int i = 0; i < rows; ++i)
            zip.write (row.getData(), row.getSize());
    }

    return packed.getMemoryBlock();
}

inline const juce::uint8* pngSignature()
{
    static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    return signature;
}

// A grey PNG of width x height whose image data holds `rows` rows (all of them
// when rows is -1); with an end chunk when `end`.
inline juce::MemoryBlock png (juce::uint32 width, juce::uint32 height, int rows, bool end = true)
{
    juce::MemoryOutputStream out;
    out.write (pngSignature(), 8);
    pngChunk (out, "IHDR", pngHeaderData (width, height));

    if (rows != 0)
        pngChunk (out, "IDAT", pngRows ((int) width, rows < 0 ? (int) height : rows));

    if (end)
        pngChunk (out, "IEND", {});

    return out.getMemoryBlock();
}

inline juce::MemoryBlock encoded (juce::ImageFileFormat&& format, int width, int height)
{
    juce::Image picture (juce::Image::RGB, width, height, false);
    picture.clear (picture.getBounds(), juce::Colours::orange);
    picture.clear ({ 0, 0, width / 2, height / 2 }, juce::Colours::navy);
    juce::MemoryOutputStream out;
    format.writeImageToStream (picture, out);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock cut (const juce::MemoryBlock& bytes, size_t size)
{
    return { bytes.getData(), juce::jmin (size, bytes.getSize()) };
}

// A GIF's screen and first frame of the given sizes, with a frame of no data.
inline juce::MemoryBlock gif (const char* signature, int screenWidth, int screenHeight, int frameWidth, int frameHeight)
{
    juce::MemoryOutputStream out;
    out.write (signature, 6);
    out.writeShort ((short) screenWidth);
    out.writeShort ((short) screenHeight);
    const juce::uint8 screen[] = { 0, 0, 0 }; // no colour table
    out.write (screen, 3);
    out.writeByte (',');
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short) frameWidth);
    out.writeShort ((short) frameHeight);
    const juce::uint8 rest[] = { 0, 2, 0, ';' }; // no table, code size 2, no data, trailer
    out.write (rest, sizeof (rest));
    return out.getMemoryBlock();
}

// A JPEG of the given size whose frame header declares another.
inline juce::MemoryBlock jpegDeclaring (int width, int height)
{
    auto bytes = encoded (juce::JPEGImageFormat(), 16, 16);
    auto* b = (juce::uint8*) bytes.getData();

    for (size_t i = 2; i + 8 < bytes.getSize(); ++i)
        if (b[i] == 0xff && b[i + 1] == 0xc0)
        {
            b[i + 5] = (juce::uint8) (height >> 8);
            b[i + 6] = (juce::uint8) height;
            b[i + 7] = (juce::uint8) (width >> 8);
            b[i + 8] = (juce::uint8) width;
            break;
        }

    return bytes;
}

struct Case
{
    const char* name;
    juce::MemoryBlock bytes;
};

// Files that hold no picture; none may take the reader down.
inline std::vector<Case> malformed()
{
    const auto goodPng = encoded (juce::PNGImageFormat(), 100, 100);
    const auto goodJpeg = encoded (juce::JPEGImageFormat(), 100, 100);

    juce::MemoryOutputStream badCrc;
    badCrc.write (pngSignature(), 8);
    pngChunk (badCrc, "IHDR", pngHeaderData (100, 100), true);
    pngChunk (badCrc, "IDAT", pngRows (100, 100));
    pngChunk (badCrc, "IEND", {});

    juce::MemoryOutputStream notZlib;
    notZlib.write (pngSignature(), 8);
    pngChunk (notZlib, "IHDR", pngHeaderData (100, 100));
    pngChunk (notZlib, "IDAT", juce::MemoryBlock ("not deflated at all", 19));
    pngChunk (notZlib, "IEND", {});

    return {
        { "png-header-and-end-only", png (100, 100, 0) }, // 45 bytes
        { "png-header-only", png (100, 100, 0, false) },
        { "png-too-little-data", png (100, 100, 3) },
        { "png-data-not-zlib", notZlib.getMemoryBlock() },
        { "png-header-bad-crc", badCrc.getMemoryBlock() },
        { "png-cut-in-half", cut (goodPng, goodPng.getSize() / 2) },
        { "png-signature-only", cut (goodPng, 8) },
        { "jpeg-cut-in-half", cut (goodJpeg, goodJpeg.getSize() / 2) },
        { "jpeg-cut-in-header", cut (goodJpeg, 40) },
        { "gif-bad-signature", gif ("GIF8xa", 10, 10, 10, 10) },
        { "gif-cut-in-header", cut (gif ("GIF89a", 10, 10, 10, 10), 9) },
        { "gif-frame-of-no-size", gif ("GIF89a", 10, 10, 0, 0) },
    };
}

// Headers that declare more pixels than any view shows.
inline std::vector<Case> bombs()
{
    return {
        { "png-30000-square", png (30000, 30000, 4) },
        { "png-one-past-wide", png ((juce::uint32) 4097, 1, -1) },
        { "png-beyond-int", png (0x80000000u, 0x80000000u, 0) },
        { "jpeg-30000-square", jpegDeclaring (30000, 30000) },
        { "gif-frame-65535-square", gif ("GIF89a", 10, 10, 65535, 65535) },
        { "gif-screen-one-past-tall", gif ("GIF89a", 10, 4097, 10, 10) },
    };
}

inline juce::File write (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
} // namespace hostile_pictures
