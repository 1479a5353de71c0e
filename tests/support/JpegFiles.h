// JPEG files made with the system's libjpeg for the picture reader's tests and
// benchmarks: pictures in any coding libjpeg writes (arithmetic, progressive, CMYK
// and YCCK), files whose coefficients are chosen block by block to be the decoder's
// worst case, and libjpeg's own decode of a file to compare the reader's with.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace jpeg_files
{
struct Coding
{
    bool arithmetic = false;
    bool progressive = false;
    bool subsampled = true; // 4:2:0, as cameras write; else 4:4:4
    int quality = 90;
    int restartInterval = 0; // in MCUs
};

// An RGB picture coded as YCbCr, as a camera or an editor writes it.
juce::MemoryBlock encode (const juce::Image& picture, const Coding& coding);

// How a four-component picture holds its ink: CMYK as it is (no Adobe segment),
// CMYK inverted with Adobe's APP14 segment (as Adobe's encoders write it), or YCCK
// (which only Adobe's segment can mark, inverted too).
enum class Ink
{
    cmyk,
    adobeCmyk,
    ycck
};

// picture's colours as ink (the plain conversion: black, then the rest of each
// channel), coded as `ink` says at quality 95, 4:4:4.
juce::MemoryBlock encodeInk (const juce::Image& picture, Ink ink);

// A grey picture, or a YCbCr one of 4:4:4, whose quantisation steps are all 1 and
// whose coefficients are all 0 but for the first `blocksAtValue` blocks of the first
// component, in rows (all of them when -1): every AC coefficient of those is `value`.
// Sequential, or progressive with a DC scan and one scan of the AC band for each
// component; `acShift` is then written into the AC scans' headers after the coding,
// so the decoder shifts each value it decodes by it, as a first scan of successive
// approximation does.
struct Blocks
{
    int width = 8, height = 8, components = 1;
    bool arithmetic = true;
    bool progressive = false;
    int acShift = 0;
    int blocksAtValue = -1;
    short value = 0;
};

juce::MemoryBlock encodeBlocks (const Blocks& blocks);

// Picture-like content: soft shapes over a few scales with grain, from a seed; grain
// from 0 (smooth) up makes the coded file larger.
juce::Image photo (int width, int height, int seed, float grain);

// libjpeg's own decode of a JPEG to RGB (grey and YCbCr only); none when it fails.
juce::Image decodeWithLibjpeg (const juce::MemoryBlock& bytes);

// The number of 8 x 8 blocks a picture of width x height holds in all its components.
juce::int64 blocksOf (int width, int height, int components, bool subsampled);
} // namespace jpeg_files
