// What the largest JPEGs the reader lets through cost to read, and what the worst
// it refuses cost before the refusal: the decoding thread's processor time against
// the second a picture may take, beside the work the reader counted for it.
//
// The largest of each coding is a picture-like photo of the largest size the coding
// holds (4096 a side; a progressive one keeps its coefficients whole, within the
// decoder's memory: 4080 a side at 4:2:0) at the highest quality the reader still
// reads. Counters: "cpu_ms", the thread's processor time per decode; "counted_ms",
// the reader's count; "of_bound_pct", the time in percent of the second; "mb", the
// file's size.
#include "support/Budget.h"

#include "browser/Pictures.h"
#include "formats/JpegReaderWork.h"
#include "support/HostilePictures.h"
#include "support/JpegFiles.h"

#include <map>

namespace
{
juce::Image picturesJpegBenchRead (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    return pictures::decode (in);
}

// The photo at the highest quality (down from 100, in steps of 2) whose file the
// reader reads.
juce::MemoryBlock picturesJpegBenchLargest (int side, bool arithmetic, bool progressive, float grain)
{
    const auto photo = jpeg_files::photo (side, side, 11, grain);

    for (int quality = 100; quality > 10; quality -= 2)
    {
        auto bytes = jpeg_files::encode (photo, { arithmetic, progressive, true, quality, 0 });

        if (picturesJpegBenchRead (bytes).isValid())
            return bytes;
    }

    return {};
}

enum class PicturesJpegBenchFile
{
    baseline,
    progressive,
    arithmetic,
    progressiveArithmetic,
    arithmeticAtTheMaximum,
    denseHuffman,
    denseProgressiveHuffman
};

const juce::MemoryBlock& picturesJpegBenchFile (PicturesJpegBenchFile which)
{
    static std::map<PicturesJpegBenchFile, juce::MemoryBlock> made;
    auto& bytes = made[which];

    if (bytes.isEmpty())
    {
        const auto side = pictures::maxSide;

        switch (which)
        {
            case PicturesJpegBenchFile::baseline: bytes = picturesJpegBenchLargest (side, false, false, 0.3f); break;
            case PicturesJpegBenchFile::progressive: bytes = picturesJpegBenchLargest (4080, false, true, 0.3f); break;
            case PicturesJpegBenchFile::arithmetic: bytes = picturesJpegBenchLargest (side, true, false, 0.02f); break;
            case PicturesJpegBenchFile::progressiveArithmetic: bytes = picturesJpegBenchLargest (4080, true, true, 0.02f); break;
            case PicturesJpegBenchFile::arithmeticAtTheMaximum:
                bytes = jpeg_files::encodeBlocks ({ side, side, 1, true, false, 0, -1, 16385 });
                break;
            case PicturesJpegBenchFile::denseHuffman: bytes = hostile_pictures::jpegDense (side, false); break;
            case PicturesJpegBenchFile::denseProgressiveHuffman: bytes = hostile_pictures::slowestToRefuse(); break;
        }
    }

    return bytes;
}

void BM_PicturesJpegRead (benchmark::State& state, PicturesJpegBenchFile which, bool expectPicture)
{
    const auto& bytes = picturesJpegBenchFile (which);
    double cpu = 0.0;
    juce::int64 blocks = 0, counted = 0;

    for (auto _ : state)
    {
        const auto start = bench_support::threadCpuSeconds();
        const auto picture = picturesJpegBenchRead (bytes);
        const auto seconds = bench_support::threadCpuSeconds() - start;
        state.SetIterationTime (seconds);
        cpu += seconds;

        if (picture.isValid() != expectPicture)
            state.SkipWithError (expectPicture ? "the picture was refused" : "the picture was read");

        juce::getLastJpegReadWork (blocks, counted);
    }

    const auto perRead = cpu / (double) juce::jmax ((benchmark::IterationCount) 1, state.iterations());
    state.counters["cpu_ms"] = 1000.0 * perRead;
    state.counters["counted_ms"] = (double) counted / 1.0e6;
    state.counters["of_bound_pct"] = 100.0 * perRead;
    state.counters["mb"] = (double) bytes.getSize() / 1.0e6;
}
} // namespace

BENCHMARK_CAPTURE (BM_PicturesJpegRead, Baseline4096, PicturesJpegBenchFile::baseline, true)
    ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
BENCHMARK_CAPTURE (BM_PicturesJpegRead, Progressive4080, PicturesJpegBenchFile::progressive, true)
    ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
BENCHMARK_CAPTURE (BM_PicturesJpegRead, Arithmetic4096, PicturesJpegBenchFile::arithmetic, true)
    ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
BENCHMARK_CAPTURE (BM_PicturesJpegRead, ProgressiveArithmetic4080, PicturesJpegBenchFile::progressiveArithmetic, true)
    ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);

// Refused at the budget: its real cost at the worst.
BENCHMARK_CAPTURE (BM_PicturesJpegRead, RefusedArithmeticAtTheMaximum4096, PicturesJpegBenchFile::arithmeticAtTheMaximum, false)
    ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
BENCHMARK_CAPTURE (BM_PicturesJpegRead, RefusedDenseHuffman4096, PicturesJpegBenchFile::denseHuffman, false)
    ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
BENCHMARK_CAPTURE (BM_PicturesJpegRead, RefusedDenseProgressiveHuffman2800, PicturesJpegBenchFile::denseProgressiveHuffman, false)
    ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
