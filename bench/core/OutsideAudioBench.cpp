// What the guarded opening of outside audio costs a load: a 10 MB file of each
// format opened and read whole in the clip loader's chunks, through the
// framework's readers in this process (as clips were read before the opening;
// libmpg123's for MP3)
// and through the opening (WAV and AIFF here, FLAC, Ogg Vorbis and MP3 in the
// decoder process). Also the opening alone, as the library's scan pays it per
// file, of a plain WAV and of small files of thousands of metadata entries.
// Files are made once in the temporary folder. And the pad's overview of each
// compressed file, as its thumbnail reads it (20 frames at a time, to the end).
#include "core/Mpg123Reader.h"
#include "core/OutsideAudio.h"
#include "support/DecoderWatch.h"
#include "support/HostileAudio.h"
#include "ui/sampler/WaveNavigator.h"

#include <benchmark/benchmark.h>

#include <juce_audio_utils/juce_audio_utils.h>

#include <sys/resource.h>

namespace
{
constexpr juce::int64 outsideAudioTargetBytes = 10 * 1024 * 1024;
constexpr int outsideAudioChunkFrames = 8192; // as the clip loader reads

juce::File outsideAudioBenchFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("outside-audio-bench");
}

// Stereo noise shaped by a slow tone: it compresses about as music does.
juce::AudioBuffer<float> outsideAudioMusic (int frames)
{
    juce::AudioBuffer<float> audio (2, frames);
    juce::Random random (3);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, 0.3f * std::sin ((float) i * 0.01f) + 0.2f * (random.nextFloat() - 0.5f));

    return audio;
}

// Writes blocks of audio until the file reaches 10 MB.
juce::File writeTenMegabytes (juce::AudioFormat& format, const juce::String& name, int bits, int quality = 0)
{
    const auto file = outsideAudioBenchFolder().getChildFile (name);

    if (file.getSize() >= outsideAudioTargetBytes)
        return file;

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    auto* out = stream.get();
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, 44100.0, 2, bits, {}, quality));
    stream.release();
    const auto block = outsideAudioMusic (44100);

    while (out->getPosition() < outsideAudioTargetBytes)
        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());

    return file;
}

// The tree's 3.5 s MP3 repeated to 10 MB: its frames stand alone.
juce::File tenMegabyteMp3()
{
    const auto file = outsideAudioBenchFolder().getChildFile ("ten.mp3");

    if (file.getSize() >= outsideAudioTargetBytes)
        return file;

    const juce::File source (juce::File (juce::String (__FILE__)).getParentDirectory().getSiblingFile ("browser/data/preview-sine.mp3"));
    juce::MemoryBlock frames;
    source.loadFileAsData (frames);
    juce::MemoryOutputStream out;

    while ((juce::int64) out.getDataSize() < outsideAudioTargetBytes && frames.getSize() > 0)
        out << frames;

    file.getParentDirectory().createDirectory();
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

juce::File outsideAudioBenchFile (int format)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    switch (format)
    {
        case 0: return writeTenMegabytes (wav, "ten.wav", 16);
        case 1: return writeTenMegabytes (aiff, "ten.aiff", 16);
        case 2: return writeTenMegabytes (flac, "ten.flac", 16);
        case 3: return writeTenMegabytes (ogg, "ten.ogg", 16, ogg.getQualityOptions().size() - 1);
        default: return tenMegabyteMp3();
    }
}

// The readers the decoder program runs, here: the framework's, and libmpg123's for MP3.
void registerInProcessFormats (juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();
    formats.registerFormat (new OutsideAudioDecoder::Mpg123AudioFormat(), false);
}

const char* outsideAudioFormatName (int format)
{
    const char* names[] = { "WAV", "AIFF", "FLAC", "Ogg Vorbis", "MP3" };
    return names[juce::jlimit (0, 4, format)];
}

void readAsTheClipDoes (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer)
{
    const auto length = (int) reader.lengthInSamples;
    buffer.setSize (2, length, false, false, true);

    for (int start = 0; start < length; start += outsideAudioChunkFrames)
        reader.read (&buffer, start, juce::jmin (outsideAudioChunkFrames, length - start), start, true, true);
}

void BM_LoadTenMegabytesInProcess (benchmark::State& state)
{
    const auto file = outsideAudioBenchFile ((int) state.range (0));
    juce::AudioFormatManager formats;
    registerInProcessFormats (formats);
    juce::AudioBuffer<float> buffer;

    for (auto _ : state)
    {
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        readAsTheClipDoes (*reader, buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetLabel (outsideAudioFormatName ((int) state.range (0)));
    state.counters["seconds of audio"] = buffer.getNumSamples() / 44100.0;
}
BENCHMARK (BM_LoadTenMegabytesInProcess)->DenseRange (0, 4)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

void BM_LoadTenMegabytesGuarded (benchmark::State& state)
{
    const auto file = outsideAudioBenchFile ((int) state.range (0));
    juce::AudioBuffer<float> buffer;

    for (auto _ : state)
    {
        const auto reader = openOutsideAudio (file);

        if (reader == nullptr)
        {
            state.SkipWithError ("not opened");
            return;
        }

        readAsTheClipDoes (*reader, buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetLabel (outsideAudioFormatName ((int) state.range (0)));
    state.counters["seconds of audio"] = buffer.getNumSamples() / 44100.0;
}
BENCHMARK (BM_LoadTenMegabytesGuarded)->DenseRange (0, 4)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

// The overview of a 10 MB FLAC, Ogg Vorbis and MP3 file (1.2, 2.9 and 10.9 minutes)
// as a pad's overview reads it: a thumbnail of 20 frames a point, on its own
// thread, from the overview's reader. Counted per overview: the decoder's starts,
// and its processor time (its ended processes') beside that of one decode of the
// file in the clip loader's chunks.
void BM_OverviewOfTenMegabytesGuarded (benchmark::State& state)
{
    const auto file = outsideAudioBenchFile ((int) state.range (0));
    juce::AudioFormatManager formats;
    OutsideAudioFormat::registerWith (formats);

    double oneDecodeMs = 0.0;

    {
        const auto before = decoder_watch::reapedChildrenCpuMs();
        juce::AudioBuffer<float> buffer;

        if (auto reader = openOutsideAudio (file))
            readAsTheClipDoes (*reader, buffer);

        oneDecodeMs = decoder_watch::reapedChildrenCpuMs() - before;
    }

    decoder_watch::CountedStarts starts;
    double decoderMs = 0.0;
    double seconds = 0.0;

    for (auto _ : state)
    {
        const auto before = decoder_watch::reapedChildrenCpuMs();
        juce::AudioThumbnailCache cache (1);
        juce::AudioThumbnail thumbnail (20, formats, cache);
        auto reader = openOutsideAudio (file);

        if (reader == nullptr)
        {
            state.SkipWithError ("not opened");
            return;
        }

        const auto frames = reader->lengthInSamples;
        thumbnail.setReader (makeOverviewReader (std::move (reader), frames).release(), 1);

        while (! thumbnail.isFullyLoaded())
            juce::Thread::sleep (1);

        seconds = thumbnail.getTotalLength();
        decoderMs += decoder_watch::reapedChildrenCpuMs() - before;
    }

    const auto overviews = (double) juce::jmax ((benchmark::IterationCount) 1, state.iterations());
    state.SetLabel (outsideAudioFormatName ((int) state.range (0)));
    state.counters["seconds of audio"] = seconds;
    state.counters["decoder starts"] = starts.count() / overviews;
    state.counters["decoder ms"] = decoderMs / overviews;
    state.counters["one decode ms"] = oneDecodeMs;
}
BENCHMARK (BM_OverviewOfTenMegabytesGuarded)->DenseRange (2, 4)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

// The header alone, as a scan or a pad's check before loading reads it.
void BM_OpenOnlyInProcess (benchmark::State& state)
{
    const auto file = outsideAudioBenchFile ((int) state.range (0));
    juce::AudioFormatManager formats;
    registerInProcessFormats (formats);

    for (auto _ : state)
        benchmark::DoNotOptimize (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)));

    state.SetLabel (outsideAudioFormatName ((int) state.range (0)));
}
BENCHMARK (BM_OpenOnlyInProcess)->DenseRange (0, 4)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_OpenOnlyGuarded (benchmark::State& state)
{
    const auto file = outsideAudioBenchFile ((int) state.range (0));

    for (auto _ : state)
        benchmark::DoNotOptimize (openOutsideAudio (file));

    state.SetLabel (outsideAudioFormatName ((int) state.range (0)));
}
BENCHMARK (BM_OpenOnlyGuarded)->DenseRange (0, 4)->Unit (benchmark::kMillisecond)->UseRealTime();

// A read of the last second of the 10 MB MP3 (ten minutes) on a fresh reader,
// through the opening: the decoder program decodes the file again from its first
// frame up to there, so that the read gives the samples a read from the start gives.
void BM_Mp3ReadOfTheLastSecondGuarded (benchmark::State& state)
{
    const auto file = tenMegabyteMp3();
    juce::AudioBuffer<float> buffer (2, 44100);

    for (auto _ : state)
    {
        const auto reader = openOutsideAudio (file);

        if (reader == nullptr)
        {
            state.SkipWithError ("not opened");
            return;
        }

        reader->read (&buffer, 0, buffer.getNumSamples(), reader->lengthInSamples - buffer.getNumSamples(), true, true);

        if (reader->hasFailed())
        {
            state.SkipWithError ("the read failed");
            return;
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_Mp3ReadOfTheLastSecondGuarded)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

// The opening alone of 10 MB of MP3, as each reader pays it (the pad, the library
// facts, the preview, the overview, the impulse response): the tree's MP3 repeated,
// whose frames are all alike; frames that change version, layer and rate from one
// to the next, refused (their count was a decode of the file, 1.7 s); and frames
// of every layer at one rate, counted as the gapless decode cuts them. In this
// process, in processor time, and through the decoder program, with the program's
// processor time per opening as a counter.
const char* mp3OpeningNames[] = { "10 MB MP3", "10 MB of every version (refused)", "10 MB of every layer" };

juce::File mp3OpeningBenchFile (int which)
{
    if (which == 0)
        return tenMegabyteMp3();

    const auto file = outsideAudioBenchFolder().getChildFile (which == 1 ? "ten-every-version.mp3" : "ten-every-layer.mp3");

    if (! file.existsAsFile())
    {
        const auto bytes = which == 1 ? hostile_audio::mp3FramesOfEveryVersion() : hostile_audio::mp3FramesOfEveryLayer();
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.getData(), bytes.getSize());
    }

    return file;
}

double processorMsOfProcessAndChildren()
{
    double total = 0.0;

    for (const auto who : { RUSAGE_SELF, RUSAGE_CHILDREN })
    {
        rusage usage {};
        getrusage (who, &usage);
        total += (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
                 + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    }

    return total;
}

void BM_Mp3OpenOnlyInProcess (benchmark::State& state)
{
    const auto file = mp3OpeningBenchFile ((int) state.range (0));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    juce::int64 length = -1;

    for (auto _ : state)
    {
        OutsideAudioDecoder::Mpg123AudioFormat format;
        const std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
        length = reader != nullptr ? reader->lengthInSamples : -1;
        benchmark::DoNotOptimize (length);
    }

    state.SetLabel (mp3OpeningNames[state.range (0)]);
    state.counters["length"] = (double) length;
}
BENCHMARK (BM_Mp3OpenOnlyInProcess)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);

void BM_Mp3OpenOnlyGuarded (benchmark::State& state)
{
    const auto file = mp3OpeningBenchFile ((int) state.range (0));
    const auto before = processorMsOfProcessAndChildren();

    for (auto _ : state)
        benchmark::DoNotOptimize (openOutsideAudio (file));

    state.SetLabel (mp3OpeningNames[state.range (0)]);
    state.counters["processor ms per opening"] = (processorMsOfProcessAndChildren() - before) / (double) state.iterations();
}
BENCHMARK (BM_Mp3OpenOnlyGuarded)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->UseRealTime();

// The opening of a 4 KB WAV and of files of 2000 frames and thousands of entries
// of metadata, of which 512 values are kept: a plain WAV, a cue chunk of 7,000
// points (169 KB), a smpl chunk of 7,000 loops, a LIST of 9,000 regions and an
// AIFF of 30,000 markers; then AIFFs of 100,000 and 1,000,000 empty chunks
// before their sound data (804 KB, 8 MB), walked to the end.
juce::File metadataBenchFile (int which)
{
    const char* names[] = { "plain.wav", "cue-7000.wav", "smpl-7000.wav", "ltxt-9000.wav", "mark-30000.aif",
                            "chunks-100000.aif", "chunks-1000000.aif" };
    const auto file = outsideAudioBenchFolder().getChildFile (names[which]);

    if (! file.existsAsFile())
    {
        using namespace hostile_audio;
        const juce::MemoryBlock bytes[] = { wav (1, 16, 44100, 4000, pcm16 (2000)), wavWithCuePoints (7000), wavWithSampleLoops (7000),
                                            wavWithRegions (9000), aiffWithMarkers (30000), aiffWithEmptyChunks (100000),
                                            aiffWithEmptyChunks (1000000) };
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes[which].getData(), bytes[which].getSize());
    }

    return file;
}

void BM_OpenMetadataGuarded (benchmark::State& state)
{
    const auto file = metadataBenchFile ((int) state.range (0));
    int values = 0;

    for (auto _ : state)
    {
        const auto reader = openOutsideAudio (file);
        values = reader != nullptr ? reader->metadataValues.size() : -1;
        benchmark::DoNotOptimize (values);
    }

    state.SetLabel (file.getFileName().toStdString());
    state.counters["values kept"] = values;
}
BENCHMARK (BM_OpenMetadataGuarded)->DenseRange (0, 6)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
