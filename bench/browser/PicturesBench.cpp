// What the largest pictures the views allow cost to decode, against the decoder
// program's bounds (browser/PictureDecoder.h): each read from a file through
// pictures::decode (the product's path: the decoder program, the pixels back over
// its socket), with the program's processor time and peak memory as counters, and
// decoded in this process by the very function the program runs, for the part
// that is the readers' own. Run it idle and with every core busy (for example
// stress-ng --cpu 8 --vm 2 beside it): "child_cpu_ms" must stay well within
// maxProcessorMs, "child_peak_mb" within maxMemoryBytes.
#include "browser/PictureDecoder.h"
#include "browser/Pictures.h"
#include "support/HostilePictures.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace
{
juce::File picturesBenchFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("pictures-bench");
}

// A picture of noise over a gradient, as a photograph's detail costs a reader.
juce::Image picturesBenchPhoto (int side)
{
    juce::Image picture (juce::Image::ARGB, side, side, false);
    juce::Random random (7);
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const auto noise = random.nextInt (64);
            const auto r = (juce::uint8) ((x * 255 / side + noise) / 2 + 32);
            const auto g = (juce::uint8) ((y * 255 / side + noise) / 2 + 32);
            const auto b = (juce::uint8) (((x + y) * 127 / side + noise) / 2 + 32);
            pixels.setPixelColour (x, y, juce::Colour (r, g, b, (juce::uint8) (192 + noise)));
        }

    return picture;
}

juce::MemoryBlock picturesBenchEncoded (juce::ImageFileFormat&& format, const juce::Image& picture)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (picture, out);
    return out.getMemoryBlock();
}

struct PicturesBenchCase
{
    const char* name;
    std::function<juce::MemoryBlock()> make;
};

const std::vector<PicturesBenchCase>& picturesBenchCases()
{
    static const std::vector<PicturesBenchCase> cases {
        // Paeth rows, the slowest filter to undo, at the most data the reader takes.
        { "png-8-bit-rgba-4096", [] { return hostile_pictures::pngRgbaOfZeros (4096, 4096, 8); } },
        { "png-16-bit-rgba-2896", [] { return hostile_pictures::pngRgbaOfZeros (2896, 2896, 16); } },
        { "png-photo-rgba-4096", [] { return picturesBenchEncoded (juce::PNGImageFormat(), picturesBenchPhoto (4096)); } },
        { "jpeg-baseline-photo-4096", [] { return picturesBenchEncoded (juce::JPEGImageFormat(), picturesBenchPhoto (4096)); } },
        { "gif-noise-4096", [] { juce::Random random (5); return hostile_pictures::gifEncoded (4096, 4096, [&random] (int, int) { return (juce::uint8) random.nextInt (256); }); } },
    };

    return cases;
}

// Written once per run of the benchmarks.
juce::File picturesBenchFile (size_t index)
{
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold (lock);
    const auto& c = picturesBenchCases()[index];
    const auto file = picturesBenchFolder().getChildFile (c.name).withFileExtension ("img");
    static std::vector<bool> written (picturesBenchCases().size());

    if (! written[index])
    {
        hostile_pictures::write (file, c.make());
        written[index] = true;
    }

    return file;
}

void BM_PictureDecodeInTheDecoderProgram (benchmark::State& state)
{
    const auto file = picturesBenchFile ((size_t) state.range (0));
    state.SetLabel (picturesBenchCases()[(size_t) state.range (0)].name);

    pictures::DecodeReport last;
    pictures::watchDecodes ([&last] (const pictures::DecodeReport& report) { last = report; });
    double cpuMs = 0.0, worstCpuMs = 0.0;
    juce::int64 peakKb = 0;
    int decoded = 0;

    for (auto _ : state)
    {
        juce::FileInputStream in (file);
        const auto picture = pictures::decode (in);
        benchmark::DoNotOptimize (picture.getWidth());

        if (! picture.isValid() || ! last.answered)
        {
            state.SkipWithError ("the picture did not decode");
            break;
        }

        cpuMs += last.processorMs;
        worstCpuMs = juce::jmax (worstCpuMs, last.processorMs);
        peakKb = juce::jmax (peakKb, last.peakKb);
        ++decoded;
    }

    pictures::watchDecodes ({});

    if (decoded > 0)
    {
        state.counters["child_cpu_ms"] = cpuMs / decoded;
        state.counters["child_cpu_worst_ms"] = worstCpuMs;
        state.counters["child_peak_mb"] = (double) peakKb / 1024.0;
        state.counters["bound_ms"] = picture_decoder::maxProcessorMs;
    }
}
BENCHMARK (BM_PictureDecodeInTheDecoderProgram)->DenseRange (0, 4)->Unit (benchmark::kMillisecond)->Iterations (5);

// The same bytes decoded in this process, from memory, by the program's own function:
// the readers' share of the cost, in this thread's processor time.
void BM_PictureDecodeHere (benchmark::State& state)
{
    juce::MemoryBlock bytes;
    picturesBenchFile ((size_t) state.range (0)).loadFileAsData (bytes);
    state.SetLabel (picturesBenchCases()[(size_t) state.range (0)].name);

    for (auto _ : state)
    {
        juce::MemoryInputStream in (bytes, false);
        bool refused = false;
        const auto picture = picture_decoder::decodeHere (in, refused);
        benchmark::DoNotOptimize (picture.getWidth());

        if (! picture.isValid())
        {
            state.SkipWithError ("the picture did not decode");
            break;
        }
    }
}
BENCHMARK (BM_PictureDecodeHere)->DenseRange (0, 4)->Unit (benchmark::kMillisecond)->Iterations (5)->MeasureProcessCPUTime();
} // namespace
