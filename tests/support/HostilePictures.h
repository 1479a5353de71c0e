// Picture files built to break a naive reader: PNGs that libpng refuses part-way,
// a cut JPEG, GIFs with broken headers, bombs whose headers declare far more
// pixels than their bytes hold, and files whose header is sound but which the
// decoders themselves must turn away (JPEGs that libjpeg refuses part-way or that
// repeat scans without end, a GIF whose decoded frame is not its header's).
#pragma once

#include "browser/Pictures.h"
#include "support/HostileFiles.h"
#include "support/SanitizerBuild.h"

#include <juce_graphics/juce_graphics.h>

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <mutex>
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

// A PNG of width x height in RGBA of 8 or 16 bits whose rows are all zero, each led
// by the Paeth filter, the slowest to undo: the most work and memory a picture of that
// size can ask of the reader, in a file of a few hundred KB.
inline juce::MemoryBlock pngRgbaOfZeros (juce::uint32 width, juce::uint32 height, int bitDepth)
{
    juce::MemoryOutputStream header;
    writeBigEndian (header, width);
    writeBigEndian (header, height);
    const juce::uint8 rest[] = { (juce::uint8) bitDepth, 6, 0, 0, 0 };
    header.write (rest, sizeof (rest));

    juce::MemoryOutputStream packed;

    {
        juce::GZIPCompressorOutputStream zip (packed, 9);
        juce::MemoryBlock row ((size_t) width * (size_t) bitDepth / 2 + 1, true);
        row[0] = 4; // Paeth

        for (juce::uint32 i = 0; i < height; ++i)
            zip.write (row.getData(), row.getSize());
    }

    static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    juce::MemoryOutputStream out;
    out.write (signature, 8);
    pngChunk (out, "IHDR", header.getMemoryBlock());
    pngChunk (out, "IDAT", packed.getMemoryBlock());
    pngChunk (out, "IEND", {});
    return out.getMemoryBlock();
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

// The offset of the first segment with this marker, walking a JPEG's header by the
// segments' lengths up to its scan; -1 when there is none.
inline int jpegSegment (const juce::MemoryBlock& bytes, juce::uint8 marker)
{
    const auto* b = (const juce::uint8*) bytes.getData();

    for (size_t i = 2; i + 4 <= bytes.getSize() && b[i] == 0xff;)
    {
        if (b[i + 1] == marker)
            return (int) i;

        if (b[i + 1] == 0xda)
            break;

        i += 2 + (size_t) ((b[i + 2] << 8) | b[i + 3]);
    }

    return -1;
}

// A small baseline JPEG, as the framework writes it, with the byte at offset from
// the start of the segment with that marker set to value.
inline juce::MemoryBlock jpegWith (juce::uint8 marker, int offset, juce::uint8 value)
{
    auto bytes = encoded (juce::JPEGImageFormat(), 8, 8);
    const auto at = jpegSegment (bytes, marker);
    jassert (at >= 0);
    ((juce::uint8*) bytes.getData())[at + offset] = value;
    return bytes;
}

inline void jpegMarkerSegment (juce::MemoryOutputStream& out, juce::uint8 marker, std::initializer_list<juce::uint8> payload)
{
    const auto length = (int) payload.size() + 2;
    const juce::uint8 head[] = { 0xff, marker, (juce::uint8) (length >> 8), (juce::uint8) length };
    out.write (head, sizeof (head));

    for (auto b : payload)
        out.writeByte ((char) b);
}

// The start of a JPEG: its start-of-image marker and one quantisation table, number 0,
// of 8-bit steps all 1.
inline void jpegStart (juce::MemoryOutputStream& out)
{
    out.writeByte ((char) 0xff);
    out.writeByte ((char) 0xd8);

    juce::MemoryOutputStream table;
    table.writeByte (0);
    table.writeRepeatedByte (1, 64);
    out.writeByte ((char) 0xff);
    out.writeByte ((char) 0xdb);
    out.writeShortBigEndian ((short) (table.getDataSize() + 2));
    out << table.getMemoryBlock();
}

// A grey progressive JPEG of side x side whose every coefficient is 0: a DC scan, then
// acScans scans of the AC band from firstAc to lastAc, each coded as runs of 16384 empty
// blocks (a few bytes a scan, and still a pass over every block for the decoder).
inline juce::MemoryBlock jpegProgressive (int side, int acScans, juce::uint8 firstAc = 1, juce::uint8 lastAc = 63)
{
    juce::MemoryOutputStream out;
    jpegStart (out);

    jpegMarkerSegment (out, 0xc2, { 8, (juce::uint8) (side >> 8), (juce::uint8) side, (juce::uint8) (side >> 8), (juce::uint8) side, 1, 1, 0x11, 0 });

    // One code each, "0": the DC difference 0, and the AC run of 16384 empty blocks.
    jpegMarkerSegment (out, 0xc4, { 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00 });
    jpegMarkerSegment (out, 0xc4, { 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe0 });

    const auto blocks = (size_t) ((side + 7) / 8) * (size_t) ((side + 7) / 8);
    jpegMarkerSegment (out, 0xda, { 1, 1, 0x00, 0, 0, 0 });
    out.writeRepeatedByte (0, (blocks + 7) / 8); // a 1-bit code per block

    // Each run is its code and 14 bits of length, all zero.
    const auto runs = (blocks + 16383) / 16384;

    for (int i = 0; i < acScans; ++i)
    {
        jpegMarkerSegment (out, 0xda, { 1, 1, 0x00, firstAc, lastAc, 0 });
        out.writeRepeatedByte (0, (runs * 15 + 7) / 8);
    }

    out.writeByte ((char) 0xff);
    out.writeByte ((char) 0xd9);
    return out.getMemoryBlock();
}

// A GIF whose graphic-control extension starts with an empty sub-block, which ends it;
// then a 1 x 1 frame, then a frame of width x height. A reader that takes one more
// sub-block for the extension swallows the small frame whole (its ',' reads as a
// length of 44) and decodes the large one.
inline juce::MemoryBlock gifDecoy (int width, int height)
{
    juce::MemoryOutputStream out;
    out.write ("GIF89a", 6);
    out.writeShort (1);
    out.writeShort (1);
    const juce::uint8 screen[] = { 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff }; // two colours
    out.write (screen, sizeof (screen));

    const juce::uint8 extension[] = { '!', 0xf9, 0 };
    out.write (extension, sizeof (extension));

    // The small frame: 44 bytes after its ',', then the empty block that ends its data.
    const juce::uint8 small[] = { ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 33, 0x44, 1 };
    out.write (small, sizeof (small));
    out.writeRepeatedByte (0, 31 + 1);

    const juce::uint8 large[] = { ',', 0, 0, 0, 0, (juce::uint8) width, (juce::uint8) (width >> 8),
                                  (juce::uint8) height, (juce::uint8) (height >> 8), 0, 2, 2, 0x44, 1, 0, ';' };
    out.write (large, sizeof (large));
    return out.getMemoryBlock();
}

// A 16 x 16 grey PNG holding one chunk of the given type whose length field declares
// `declared` bytes, though it holds three, before or after the image data: 83 bytes
// (and its IDAT and IEND) in which the reader must not make room for what the
// chunk declares.
inline juce::MemoryBlock pngChunkDeclaring (const char* type, juce::uint32 declared, bool afterData)
{
    const auto chunk = [&] (juce::MemoryOutputStream& out)
    {
        writeBigEndian (out, declared);
        out.write (type, 4);
        out.write ("a\0b", 3);
        writeBigEndian (out, 0); // no CRC could match
    };

    juce::MemoryOutputStream out;
    out.write (pngSignature(), 8);
    pngChunk (out, "IHDR", pngHeaderData (16, 16));

    if (! afterData)
        chunk (out);

    pngChunk (out, "IDAT", pngRows (16, 16));

    if (afterData)
        chunk (out);

    pngChunk (out, "IEND", {});
    return out.getMemoryBlock();
}

// The ancillary chunks libpng reads into memory of the length they declare.
inline const char* const pngTextLikeChunks[] = { "tEXt", "zTXt", "iTXt", "pCAL", "sCAL", "sPLT" };

// A 16 x 16 PNG that holds, whole and with its CRC, an ancillary chunk of `bytes`
// bytes of the given type before its image data: a file honest about a large chunk.
inline juce::MemoryBlock pngWithLargeChunk (const char* type, size_t bytes)
{
    juce::MemoryBlock data (bytes, false);
    data.fillWith ('k');
    data[1] = 0; // a keyword "k", then text

    juce::MemoryOutputStream out;
    out.write (pngSignature(), 8);
    pngChunk (out, "IHDR", pngHeaderData (16, 16));
    pngChunk (out, type, data);
    pngChunk (out, "IDAT", pngRows (16, 16));
    pngChunk (out, "IEND", {});
    return out.getMemoryBlock();
}

// A progressive JPEG of side x side, grey or of three components (4:4:4, or 4:2:0
// when subsampled), Huffman- or arithmetic-coded, whose scans carry no coded data:
// the decoder reads zeros up to the next marker, a pass over every block for a few
// bytes. `dcScans` scans of the DC band of all components, then `acScans` scans of
// each component's AC band from 1 to 63.
inline juce::MemoryBlock jpegRepeatedScans (int side, int components, bool subsampled, bool arithmetic, int dcScans, int acScans)
{
    juce::MemoryOutputStream out;
    jpegStart (out);

    const auto s1 = (juce::uint8) (side >> 8), s0 = (juce::uint8) side;
    const auto first = (juce::uint8) (components == 3 && subsampled ? 0x22 : 0x11);

    if (components == 3)
        jpegMarkerSegment (out, arithmetic ? 0xca : 0xc2, { 8, s1, s0, s1, s0, 3, 1, first, 0, 2, 0x11, 0, 3, 0x11, 0 });
    else
        jpegMarkerSegment (out, arithmetic ? 0xca : 0xc2, { 8, s1, s0, s1, s0, 1, 1, 0x11, 0 });

    if (! arithmetic)
    {
        // One code each, "0": the DC difference 0, and the AC run of 16384 empty blocks.
        jpegMarkerSegment (out, 0xc4, { 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00 });
        jpegMarkerSegment (out, 0xc4, { 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe0 });
    }

    for (int i = 0; i < dcScans; ++i)
    {
        if (components == 3)
            jpegMarkerSegment (out, 0xda, { 3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0 });
        else
            jpegMarkerSegment (out, 0xda, { 1, 1, 0x00, 0, 0, 0 });
    }

    for (int i = 0; i < acScans; ++i)
        for (juce::uint8 c = 1; c <= components; ++c)
            jpegMarkerSegment (out, 0xda, { 1, c, 0x00, 1, 63, 0 });

    out.writeByte ((char) 0xff);
    out.writeByte ((char) 0xd9);
    return out.getMemoryBlock();
}

// A JPEG of side x side in three components (4:4:4) whose coded data is as dense as
// Huffman codes go: with "0" coding an AC coefficient of size 1, data of zero bytes
// makes every coefficient of every block -1, two bits each. Baseline, or progressive
// with a DC scan and `acScans` scans of each component's AC band from 1 to 63. The
// data that costs libjpeg the most work for its bytes: 12 MB for a baseline picture
// of 4096 a side.
inline juce::MemoryBlock jpegDense (int side, bool progressive, int acScans = 0)
{
    juce::MemoryOutputStream out;
    jpegStart (out);

    const auto s1 = (juce::uint8) (side >> 8), s0 = (juce::uint8) side;
    jpegMarkerSegment (out, progressive ? 0xc2 : 0xc0, { 8, s1, s0, s1, s0, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0 });

    // DC: "0" is the difference 0. AC: "0" is run 0 of size 1, "10" the end of block.
    jpegMarkerSegment (out, 0xc4, { 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00 });
    jpegMarkerSegment (out, 0xc4, { 0x10, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00 });

    const auto blocks = (size_t) ((side + 7) / 8) * (size_t) ((side + 7) / 8);

    if (! progressive)
    {
        jpegMarkerSegment (out, 0xda, { 3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0 });
        out.writeRepeatedByte (0, blocks * 3 * 127 / 8 + 16);
    }
    else
    {
        jpegMarkerSegment (out, 0xda, { 3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0 });
        out.writeRepeatedByte (0, blocks * 3 / 8 + 16);

        for (int i = 0; i < acScans; ++i)
            for (juce::uint8 c = 1; c <= 3; ++c)
            {
                jpegMarkerSegment (out, 0xda, { 1, c, 0x00, 1, 63, 0 });
                out.writeRepeatedByte (0, blocks * 126 / 8 + 16);
            }
    }

    out.writeByte ((char) 0xff);
    out.writeByte ((char) 0xd9);
    return out.getMemoryBlock();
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

// JPEGs whose header passes the check before decoding, which libjpeg refuses part-way
// (undefined tables, an unknown marker, a scan of no component, a band backwards) or
// the reader turns away: past its 100th scan, or a progressive picture whose
// coefficients would take more than libjpeg's memory bound, or whose scans, each a
// pass over every block for a few bytes, would cost more than its work budget (the
// 4:2:0 pictures stay just within the memory bound). None gives a picture.
inline std::vector<Case> jpegRefused()
{
    const auto jpeg = encoded (juce::JPEGImageFormat(), 8, 8);
    const auto frame = jpegSegment (jpeg, 0xc0);

    // A marker no JPEG defines, before the frame header.
    juce::MemoryOutputStream badMarker;
    badMarker.write (jpeg.getData(), (size_t) frame);
    const juce::uint8 unknown[] = { 0xff, 0x4f, 0, 4, 1, 2 };
    badMarker.write (unknown, sizeof (unknown));
    badMarker.write ((const char*) jpeg.getData() + frame, jpeg.getSize() - (size_t) frame);

    return {
        { "jpeg-huffman-table-undefined", jpegWith (0xda, 6, 0x22) }, // the scan's first component names table 2
        { "jpeg-quantisation-table-undefined", jpegWith (0xc0, 12, 3) },
        { "jpeg-scan-of-no-component", jpegWith (0xda, 5, 9) },
        { "jpeg-unknown-marker", badMarker.getMemoryBlock() },
        { "jpeg-progressive-band-backwards", jpegProgressive (64, 1, 9, 2) },
        { "jpeg-20000-scans", jpegProgressive (pictures::maxSide, 20000) },
        { "jpeg-101-scans", jpegProgressive (pictures::maxSide, 100) },
        { "jpeg-arithmetic-full-colour-98-scans", jpegRepeatedScans (pictures::maxSide, 3, false, true, 98, 0) },
        { "jpeg-arithmetic-full-colour-2800-98-scans", jpegRepeatedScans (2800, 3, false, true, 98, 0) },
        { "jpeg-arithmetic-4-2-0-98-scans", jpegRepeatedScans (3968, 3, true, true, 2, 32) },
        { "jpeg-arithmetic-grey-98-scans", jpegRepeatedScans (pictures::maxSide, 1, false, true, 49, 49) },
        { "jpeg-huffman-4-2-0-98-scans", jpegRepeatedScans (3968, 3, true, false, 65, 11) },
    };
}

// A 16 x 4 PNG whose image data chunk declares 2 GiB, in a file that ends after the
// data (56 bytes): the rest of the chunk is no data to skip through.
inline juce::MemoryBlock pngDataPastTheEnd()
{
    juce::MemoryOutputStream out;
    out.write (pngSignature(), 8);
    pngChunk (out, "IHDR", pngHeaderData (16, 4));
    writeBigEndian (out, 0x7fffffff);
    out.write ("IDAT", 4);
    out << pngRows (16, 4);
    return out.getMemoryBlock();
}

// Files whose header passes the check before decoding, which the decoder itself must
// turn away or keep within the limit: the JPEGs above, a JPEG whose coded data is no
// Huffman codes, a PNG whose image data is declared far past the file's end, and GIFs
// whose decoded frame is not the one their header shows.
inline std::vector<Case> decoderTraps()
{
    auto cases = jpegRefused();

    auto scrambled = encoded (juce::JPEGImageFormat(), 8, 8);
    const auto scan = jpegSegment (scrambled, 0xda);
    auto* b = (juce::uint8*) scrambled.getData();
    const auto dataStart = (size_t) scan + 2 + (size_t) ((b[scan + 2] << 8) | b[scan + 3]);

    for (auto i = dataStart; i + 2 < scrambled.getSize(); ++i)
        b[i] = (juce::uint8) (0x5a ^ (i * 37));

    cases.push_back ({ "jpeg-scan-data-scrambled", scrambled });
    cases.push_back ({ "png-data-declared-past-the-end", pngDataPastTheEnd() });
    cases.push_back ({ "png-text-declaring-2-gib-before-the-data", pngChunkDeclaring ("tEXt", 0x7fffffff, false) });
    cases.push_back ({ "png-itxt-declaring-2-gib-after-the-data", pngChunkDeclaring ("iTXt", 0x7fffffff, true) });
    cases.push_back ({ "png-splt-declaring-300-mb", pngChunkDeclaring ("sPLT", 300000000, false) });
    cases.push_back ({ "gif-decoy-16000-square", gifDecoy (16000, 16000) });
    cases.push_back ({ "gif-decoy-65535-square", gifDecoy (65535, 65535) });
    return cases;
}

// The hostile picture that took the decoder longest before its work was bounded: 98
// scans of a full-colour picture of 4096 a side, arithmetic-coded, in 1.5 KB (seconds
// of work). And the one that takes the bounded decoder longest before it gives up:
// dense data of 2800 a side, refused at the work budget.
inline juce::MemoryBlock slowestBeforeTheBounds() { return jpegRepeatedScans (pictures::maxSide, 3, false, true, 98, 0); }
inline juce::MemoryBlock slowestToRefuse() { return jpegDense (2800, true, 3); }

// What a hostile picture may cost the decoder program beyond what it holds for the
// smallest picture: no more memory than the picture's own pixels at 4 bytes each and
// 50 MB, and for a JPEG a copy of its file, which its reader takes whole (its
// processor time the program's bound holds; a decode ended there is a failure of the
// tables that read hostile pictures). Under a sanitizer memory is held back a while.
constexpr juce::int64 readSlackKb = (testing_support::sanitizedBuild ? 4 : 1) * 50 * 1024;

// The decoder program's peak memory for a picture of one pixel, measured once. Any
// thread but the message thread; not while something else watches decodes.
inline juce::int64 decoderBaselineKb()
{
    static const juce::int64 baseline = []
    {
        juce::int64 peakKb = 0;
        pictures::watchDecodes ([&peakKb] (const pictures::DecodeReport& report) { peakKb = report.peakKb; });
        const juce::uint8 onePixel[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                                         ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, ';' };
        juce::MemoryInputStream in (onePixel, sizeof (onePixel), false);
        pictures::decode (in);
        pictures::watchDecodes ({});
        return peakKb;
    }();

    return baseline;
}

inline juce::int64 allowedPeakKb (const juce::Image& picture, const juce::MemoryBlock& bytes)
{
    const auto isJpeg = bytes.getSize() >= 2 && (juce::uint8) bytes[0] == 0xff && (juce::uint8) bytes[1] == 0xd8;
    return decoderBaselineKb() + (juce::int64) picture.getWidth() * picture.getHeight() * 4 / 1024 + readSlackKb
           + (isJpeg ? (juce::int64) bytes.getSize() / 1024 : 0);
}

// What the decoder program's runs cost from this object's making on: the worst
// processor time and peak memory of one, and whether each answered by itself
// (neither its bound nor a fault ended it).
class DecoderCost
{
public:
    DecoderCost()
    {
        decoderBaselineKb();
        pictures::watchDecodes ([this] (const pictures::DecodeReport& report)
                                {
                                    const std::lock_guard<std::mutex> hold (lock);
                                    reports.push_back (report);
                                });
    }

    ~DecoderCost() { pictures::watchDecodes ({}); }

    double worstCpuMs() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        double worst = 0.0;

        for (const auto& report : reports)
            worst = juce::jmax (worst, report.processorMs);

        return worst;
    }

    juce::int64 peakKb() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        juce::int64 peak = 0;

        for (const auto& report : reports)
            peak = juce::jmax (peak, report.peakKb);

        return peak;
    }

    // Every run that started answered by itself (none was ended by its bound or a
    // fault); at least one ran.
    bool allAnswered() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        bool any = false;

        for (const auto& report : reports)
        {
            if (report.started && ! report.answered)
                return false;

            any = any || report.started;
        }

        return any;
    }

private:
    mutable std::mutex lock;
    std::vector<pictures::DecodeReport> reports;
};

inline juce::File write (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

//==============================================================================
// Codes packed as a GIF's image data holds them: each of its own width, least
// significant bit first.
class GifBits
{
public:
    void put (juce::uint32 code, int width)
    {
        pending |= (juce::uint64) code << pendingBits;
        pendingBits += width;

        while (pendingBits >= 8)
        {
            bytes.push_back ((juce::uint8) pending);
            pending >>= 8;
            pendingBits -= 8;
        }
    }

    std::vector<juce::uint8> finish()
    {
        if (pendingBits > 0)
            bytes.push_back ((juce::uint8) pending);

        pending = 0;
        pendingBits = 0;
        return std::move (bytes);
    }

    void reserve (size_t size) { bytes.reserve (size); }

private:
    std::vector<juce::uint8> bytes;
    juce::uint64 pending = 0;
    int pendingBits = 0;
};

// The colours of the GIFs below: a table of 2 << tableBits entries, entry i of grey
// level i * 255 / (entries - 1) but entry 1 white and entry 2 red.
inline juce::Colour gifColour (int index, int tableBits)
{
    if (index == 1)
        return juce::Colours::white;

    if (index == 2)
        return juce::Colours::red;

    const auto entries = 2 << tableBits;
    const auto level = (juce::uint8) (index * 255 / (entries - 1));
    return juce::Colour (level, level, level);
}

// A GIF89a of one frame of width x height, the screen's size, with a global table of
// 2 << tableBits colours (gifColour), whose image data is codes of codeSize (LZW,
// as GifBits packs them) in sub-blocks of up to blockSize bytes. Before the frame, a
// comment of commentBlocks sub-blocks of one byte each.
inline juce::MemoryBlock gifOf (int width, int height, int tableBits, int codeSize, const std::vector<juce::uint8>& data,
                                int blockSize = 255, int commentBlocks = 0)
{
    std::vector<juce::uint8> out { 'G', 'I', 'F', '8', '9', 'a' };
    const auto put16 = [&out] (int v) { out.push_back ((juce::uint8) v); out.push_back ((juce::uint8) (v >> 8)); };
    out.reserve (data.size() + data.size() / (size_t) blockSize + (size_t) commentBlocks * 2 + 1024);

    put16 (width);
    put16 (height);
    out.push_back ((juce::uint8) (0x80 | tableBits));
    out.push_back (0);
    out.push_back (0);

    for (int i = 0; i < (2 << tableBits); ++i)
    {
        const auto c = gifColour (i, tableBits);
        out.push_back (c.getRed());
        out.push_back (c.getGreen());
        out.push_back (c.getBlue());
    }

    if (commentBlocks > 0)
    {
        out.push_back ('!');
        out.push_back (0xfe);

        for (int i = 0; i < commentBlocks; ++i)
        {
            out.push_back (1);
            out.push_back ('x');
        }

        out.push_back (0);
    }

    out.push_back (',');
    put16 (0);
    put16 (0);
    put16 (width);
    put16 (height);
    out.push_back (0); // no table of its own, not interlaced
    out.push_back ((juce::uint8) codeSize);

    for (size_t at = 0; at < data.size(); at += (size_t) blockSize)
    {
        const auto n = juce::jmin ((size_t) blockSize, data.size() - at);
        out.push_back ((juce::uint8) n);
        out.insert (out.end(), data.begin() + (std::ptrdiff_t) at, data.begin() + (std::ptrdiff_t) (at + n));
    }

    out.push_back (0);
    out.push_back (';');
    return { out.data(), out.size() };
}

// A GIF of side x side white pixels whose codes are a clear code before every pixel:
// 12.6 MB at 4096 a side. A reader that resets its whole tables at every clear writes
// 32 KiB a pixel.
inline juce::MemoryBlock gifOfClearCodes (int side)
{
    constexpr int codeSize = 2, clear = 1 << codeSize, end = clear + 1, white = 1;
    GifBits bits;
    const auto pixels = (size_t) side * (size_t) side;
    bits.reserve (pixels * 6 / 8 + 2);

    for (size_t i = 0; i < pixels; ++i)
    {
        bits.put (clear, codeSize + 1);
        bits.put (white, codeSize + 1);
    }

    bits.put (end, codeSize + 1);
    return gifOf (side, side, 1, codeSize, bits.finish());
}

// A 1 x 1 GIF led by a comment of `blocks` sub-blocks of one byte each: 10 MB for
// 5,000,000 of them, each a read of its length and one of its byte.
inline juce::MemoryBlock gifOfOneByteBlocks (int blocks)
{
    GifBits bits;
    bits.put (4, 3); // clear
    bits.put (1, 3); // white
    bits.put (5, 3); // end
    return gifOf (1, 1, 1, 2, bits.finish(), 255, blocks);
}

// index (x, y) as a GIF's LZW data of 8-bit codes, as an encoder writes it: the
// table grows to 4096 entries, then a clear starts it again.
inline juce::MemoryBlock gifEncoded (int width, int height, const std::function<juce::uint8 (int, int)>& index)
{
    constexpr int codeSize = 8, clear = 1 << codeSize, end = clear + 1, maxCodes = 4096;

    // The entry for a code followed by a byte, made in the table's current generation.
    struct Entry
    {
        juce::uint32 generation = 0;
        int code = 0;
    };

    std::vector<Entry> table ((size_t) maxCodes * 256);
    juce::uint32 generation = 1;
    int next = end + 1, codeBits = codeSize + 1;
    GifBits bits;
    bits.reserve ((size_t) width * (size_t) height);
    bits.put (clear, codeBits);

    int prefix = index (0, 0);

    for (int i = 1; i < width * height; ++i)
    {
        const auto k = index (i % width, i / width);
        auto& entry = table[(size_t) prefix * 256 + k];

        if (entry.generation == generation)
        {
            prefix = entry.code;
            continue;
        }

        bits.put ((juce::uint32) prefix, codeBits);

        if (next < maxCodes)
        {
            entry = { generation, next++ };

            if (next > (1 << codeBits) && codeBits < 12)
                ++codeBits;
        }
        else
        {
            bits.put (clear, codeBits);
            ++generation;
            next = end + 1;
            codeBits = codeSize + 1;
        }

        prefix = k;
    }

    bits.put ((juce::uint32) prefix, codeBits);
    bits.put (end, codeBits);
    return gifOf (width, height, 7, codeSize, bits.finish());
}

// A PNG of `side` x `side` grey pixels with `chunks` empty chunks of a kind no reader
// knows between its header and its data: 12 MB for 1,000,000, each a read of its
// length and kind and one of its CRC.
inline juce::MemoryBlock pngOfEmptyChunks (juce::uint32 side, int chunks)
{
    juce::MemoryOutputStream empty;
    pngChunk (empty, "abXy", {});

    juce::MemoryOutputStream out;
    out.preallocate ((size_t) chunks * empty.getDataSize() + 4096);
    out.write (pngSignature(), 8);
    pngChunk (out, "IHDR", pngHeaderData (side, side));

    for (int i = 0; i < chunks; ++i)
        out.write (empty.getData(), empty.getDataSize());

    pngChunk (out, "IDAT", pngRows ((int) side, (int) side));
    pngChunk (out, "IEND", {});
    return out.getMemoryBlock();
}

// A 16 x 16 grey PNG of zeros whose image data goes on after its rows as zeros to
// streamBytes in all (a zlib stream of a piece of zeros repeated: 4.2 MB for 4 GiB),
// with its checksum right. A reader that inflates the data to its end after the last
// row inflates all of it.
inline juce::MemoryBlock pngWhoseDataRunsOn (juce::uint64 streamBytes)
{
    // After a full flush each piece of zeros compresses to the same bytes.
    constexpr size_t piece = (size_t) 16 << 20;
    const std::vector<Bytef> zeros (piece);
    std::vector<Bytef> packed (piece / 64);

    z_stream z {};
    deflateInit (&z, 9);

    const auto deflatePiece = [&] (size_t size, int flush)
    {
        z.next_in = const_cast<Bytef*> (zeros.data());
        z.avail_in = (uInt) size;
        z.next_out = packed.data();
        z.avail_out = (uInt) packed.size();
        deflate (&z, flush);
        jassert (z.avail_in == 0 && z.avail_out > 0);
        return juce::MemoryBlock (packed.data(), packed.size() - z.avail_out);
    };

    const auto pieces = (size_t) ((streamBytes + piece - 1) / piece);
    const auto first = deflatePiece (piece, Z_FULL_FLUSH);
    const auto repeated = deflatePiece (piece, Z_FULL_FLUSH);
    auto last = deflatePiece (0, Z_FINISH);
    deflateEnd (&z);

    // The checksum of pieces x piece zeros: its low half stays 1, the high half counts.
    const auto total = (juce::uint64) pieces * piece;
    const auto adler = (juce::uint32) ((total % 65521) << 16 | 1);
    auto* tail = (juce::uint8*) last.getData() + last.getSize() - 4;
    tail[0] = (juce::uint8) (adler >> 24);
    tail[1] = (juce::uint8) (adler >> 16);
    tail[2] = (juce::uint8) (adler >> 8);
    tail[3] = (juce::uint8) adler;

    juce::MemoryOutputStream data;
    data.preallocate (first.getSize() + repeated.getSize() * pieces + last.getSize());
    data << first;

    for (size_t i = 1; i < pieces; ++i)
        data << repeated;

    data << last;

    juce::MemoryOutputStream out;
    out.write (pngSignature(), 8);
    pngChunk (out, "IHDR", pngHeaderData (16, 16));
    pngChunk (out, "IDAT", data.getMemoryBlock());
    pngChunk (out, "IEND", {});
    return out.getMemoryBlock();
}

// A 16 x 16 grey PNG of zeros, written to file, holding before its image data `chunks`
// chunks of `kind` (private ancillary ones unless said) of `chunkBytes` zeros each,
// with their CRCs right. The zeros are holes of a sparse file: 8 GiB of chunks take
// no room on disk, and a reader that reads them through reads all of them.
inline juce::File writePngWithHugeChunks (const juce::File& file, juce::uint32 chunkBytes, int chunks, const char* kind = "prVt")
{
    // The CRC of the chunk's kind and its zeros, a block of zeros at a time.
    constexpr juce::uint32 block = 1 << 20;
    const std::vector<Bytef> zeros (block);
    const auto zerosCrc = ::crc32 (0, zeros.data(), block);
    auto crc = ::crc32 (0, reinterpret_cast<const Bytef*> (kind), 4);

    for (juce::uint32 left = chunkBytes; left > 0;)
    {
        const auto n = juce::jmin (left, block);
        crc = n == block ? ::crc32_combine (crc, zerosCrc, block) : ::crc32 (crc, zeros.data(), n);
        left -= n;
    }

    juce::MemoryOutputStream head;
    head.write (pngSignature(), 8);
    pngChunk (head, "IHDR", pngHeaderData (16, 16));

    juce::MemoryOutputStream chunkHead;
    writeBigEndian (chunkHead, chunkBytes);
    chunkHead.write (kind, 4);

    juce::MemoryOutputStream chunkEnd;
    writeBigEndian (chunkEnd, (juce::uint32) crc);

    juce::MemoryOutputStream tail;
    pngChunk (tail, "IDAT", pngRows (16, 16));
    pngChunk (tail, "IEND", {});

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    jassert (fd >= 0);

    const auto put = [fd] (const juce::MemoryOutputStream& bytes, juce::int64 at)
    {
        [[maybe_unused]] const auto written = ::pwrite (fd, bytes.getData(), bytes.getDataSize(), (off_t) at);
        jassert (written == (ssize_t) bytes.getDataSize());
        return at + (juce::int64) bytes.getDataSize();
    };

    auto at = put (head, 0);

    for (int i = 0; i < chunks; ++i)
        at = put (chunkEnd, put (chunkHead, at) + chunkBytes);

    put (tail, at);
    ::close (fd);
    return file;
}

} // namespace hostile_pictures
