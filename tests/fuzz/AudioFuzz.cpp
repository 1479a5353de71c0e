// Audio files as a user, a project, a pack or a download brings them, through the
// guarded opening of outside audio and then read as a pad's clip loader reads
// them, their metadata read into a pad's "meta" tree, and their overview's
// thumbnail read and drawn as the waveform viewer does, and read again from its
// middle: whatever the bytes, no reader, or one whose header is within the bounds
// of outside audio and whose reads end, a thumbnail no longer than what the clip
// read, and a read from the middle that gives what the clip read there or fails.
// An MP3's length, counted at its opening without a decode, is what a decode of
// it from the start gives.
//
// In the libFuzzer binary the compressed formats are decoded here, as the decoder
// process decodes them, so that the fuzzer sees inside the decoders; a fault
// there is what the decoder process contains, and a finding all the same. In the
// test binary every input goes through the whole opening, decoder process
// included, as the plug-in opens files.
#include "core/Mpg123Reader.h"
#include "core/OutsideAudio.h"
#include "core/OutsideFiles.h"
#include "fuzz/AudioChecksums.h"
#include "fuzz/FuzzTarget.h"
#include "sampler/SamplePlayer.h"
#include "ui/sampler/WaveNavigator.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double fuzzAudioHostRate = 44100.0;
constexpr int fuzzAudioChunkFrames = 8192; // as the clip loader reads

// Past the end of a few kilobytes every reader gives silence: reading it all
// costs time and shows nothing new.
constexpr juce::int64 fuzzAudioMaxFrames = (juce::int64) 1 << 20;

// Whether the compressed formats are decoded in this process (the libFuzzer
// binary) rather than by the decoder process.
#if KETTLERUN_FUZZ_BINARY
constexpr bool decodedHere = true;
#else
constexpr bool decodedHere = false;
#endif

// The overview's thumbnail: the bounded wait for its thread to read it all, and
// the size of the strip it is drawn into.
constexpr int fuzzOverviewWaitMs = 20000;
constexpr int fuzzOverviewWidth = 300, fuzzOverviewHeight = 25;

// Reads as the clip loader does, once the header has passed the clip's bounds;
// the frames the clip holds, or -1 when it would refuse the file; what it read
// goes into `read`, and whether every chunk said it was read into allRead. A
// reader whose header is past the bounds of outside audio is a finding.
juce::int64 readAsTheClipLoader (juce::AudioFormatReader& reader, juce::int64 fileSize, juce::AudioBuffer<float>& read, bool& allRead)
{
    if (checkOutsideAudioHeader (reader, fileSize).failed())
        std::abort();

    const auto frames = outsideAudioFramesToRead (reader, fileSize);

    // One length for every user of the reader.
    if (frames != reader.lengthInSamples)
        std::abort();

    if (checkOutsideAudioLength (frames, reader.sampleRate, fuzzAudioHostRate).failed())
        return -1;

    const auto length = (int) juce::jmin (frames, fuzzAudioMaxFrames);
    read.setSize (2, length);
    allRead = true;

    for (int start = 0; start < length; start += fuzzAudioChunkFrames)
        allRead = reader.read (&read, start, juce::jmin (fuzzAudioChunkFrames, length - start), start, true, true) && allRead;

    return length;
}

// A read from the middle on a fresh reader, as a read that goes back past the
// frames kept starts the decoder again: the decoder seeks. Decoded here (the
// libFuzzer binary), a FLAC, Ogg Vorbis or MP3 read that says it read gives what
// the clip loader's read gave there, if that said so too. The decoder process is
// not held to it: a stream that faults the system's Vorbis decoder there (its
// residue decoding divides by zero) may read differently from one decode to the
// next before it faults.
void readFromTheMiddle (std::unique_ptr<juce::AudioFormatReader> reader, const juce::AudioBuffer<float>& sequential, bool sequentialRead)
{
    if (reader == nullptr || sequential.getNumSamples() < 2)
        return;

    const auto start = sequential.getNumSamples() / 2;
    juce::AudioBuffer<float> part (2, juce::jmin (fuzzAudioChunkFrames, sequential.getNumSamples() - start));

    if (! reader->read (&part, 0, part.getNumSamples(), start, true, true) || ! sequentialRead || ! decodedHere)
        return;

    const auto format = reader->getFormatName();

    if (! format.containsIgnoreCase ("flac") && ! format.containsIgnoreCase ("ogg") && ! format.containsIgnoreCase ("mp3"))
        return;

    for (int c = 0; c < 2; ++c)
        if (std::memcmp (part.getReadPointer (c), sequential.getReadPointer (c, start), sizeof (float) * (size_t) part.getNumSamples()) != 0)
            std::abort();
}

// The pad's metadata read, from what the clip's one opening gave.
void readAsThePadsMetadata (const juce::File& file, const juce::AudioFormatReader& reader)
{
    juce::ValueTree meta ("meta");
    SamplePlayer::writeFileMetadata (meta, file, AudioClip::factsOf (file, reader));
}

// The waveform's overview of a clip of `frames`: its thumbnail read to the end on
// the thumbnail's thread, then drawn. A thumbnail longer than the clip is a finding.
void drawAsTheOverview (std::unique_ptr<juce::AudioFormatReader> opened, juce::int64 frames)
{
    auto reader = makeOverviewReader (std::move (opened), frames);

    if (reader == nullptr)
        return;

    const auto rate = reader->sampleRate;
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache (1);
    juce::AudioThumbnail thumbnail (20, formats, cache);

    {
        const juce::MessageManagerLock onMessageThread;
        thumbnail.setReader (reader.release(), 1);
    }

    if (thumbnail.getTotalLength() > (double) frames / rate + 1.0e-9)
        std::abort();

    for (int waited = 0; ! thumbnail.isFullyLoaded() && waited < fuzzOverviewWaitMs; ++waited)
        juce::Thread::sleep (1);

    juce::Image strip (juce::Image::ARGB, fuzzOverviewWidth, fuzzOverviewHeight, true, juce::SoftwareImageType());
    juce::Graphics g (strip);
    thumbnail.drawChannel (g, strip.getBounds(), 0.0, thumbnail.getTotalLength(), 0, 0.96f);

    const juce::MessageManagerLock onMessageThread;
    thumbnail.clear();
}

// Every reader of one file: `open` gives a fresh reader of it, as each of the
// plug-in's readers opens the file anew.
void readAsEveryReader (const juce::File& file, juce::int64 fileSize,
                        const std::function<std::unique_ptr<juce::AudioFormatReader>()>& open)
{
    const auto reader = open();

    if (reader == nullptr)
        return;

    juce::AudioBuffer<float> read;
    bool allRead = false;
    const auto frames = readAsTheClipLoader (*reader, fileSize, read, allRead);

    if (frames < 0)
        return;

    readAsThePadsMetadata (file, *reader);
    readFromTheMiddle (open(), read, allRead);
    drawAsTheOverview (open(), frames);
}

// The MP3 reader's count at its opening, in this process, against the samples a
// decode of the bytes from their start gives (up to the clip's frames: past them a
// decode costs time and shows nothing new). Another count is a finding.
void countAsADecodeDoes (const std::uint8_t* data, std::size_t size)
{
    OutsideAudioDecoder::Mpg123AudioFormat format;
    const std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (data, size, false), true));

    if (reader == nullptr || reader->lengthInSamples > fuzzAudioMaxFrames)
        return;

    juce::MemoryInputStream stream (data, size, false);

    if (OutsideAudioDecoder::mp3SamplesOfADecode (stream) != reader->lengthInSamples)
        std::abort();
}

int fuzzAudioFile (const std::uint8_t* data, std::size_t size, const char* extension)
{
    if (juce::String (extension) == "mp3")
        countAsADecodeDoes (data, size);

#if KETTLERUN_FUZZ_BINARY
    // What the decoder process would be given: decoded here.
    if (juce::String (extension) != "wav" && juce::String (extension) != "aif")
    {
        readAsEveryReader (juce::File ("/input." + juce::String (extension)), (juce::int64) size,
                           [&]() -> std::unique_ptr<juce::AudioFormatReader>
                           {
                               juce::String why;
                               bool beyondBounds = false;
                               return OutsideAudioDecoder::openCompressed (
                                   [&] { return std::make_unique<juce::MemoryInputStream> (data, size, false); }, (juce::int64) size,
                                   OutsideAudioDecoder::hintForName (juce::String ("input.") + extension), why, beyondBounds);
                           });
        return 0;
    }
#endif

    const auto file = fuzz_targets::writeInput (data, size, extension);
    readAsEveryReader (file, file.getSize(), [&]() -> std::unique_ptr<juce::AudioFormatReader> { return openOutsideAudio (file); });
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
    fuzz_audio::withFlacChecksums (bytes);
    return fuzzAudioFile (bytes.data(), bytes.size(), "flac");
}

KETTLERUN_FUZZ_TARGET (audio, ogg)
{
    std::vector<std::uint8_t> bytes (data, data + size);
    fuzz_audio::withOggChecksums (bytes);
    return fuzzAudioFile (bytes.data(), bytes.size(), "ogg");
}
KETTLERUN_FUZZ_TARGET (audio, mp3) { return fuzzAudioFile (data, size, "mp3"); }
