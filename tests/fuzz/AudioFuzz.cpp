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
#include "fuzz/AudioChecksums.h"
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
