// Compressed files longer than the frames a reader of the decoder keeps (16 MiB:
// some 47.5 s of 44.1 kHz stereo), for the tests of readers that read a whole file
// in order (the overview, the clip's loader). FLAC and Ogg Vorbis are written by
// the framework's writers; MP3, which has no encoder here, repeats a stereo 44.1 kHz
// file of the fuzz corpus whole, each copy an encode of its own (its tag frame
// included), which the decoder reads one after the other.
#pragma once

#include "support/HostileAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace long_compressed_audio
{
inline constexpr double rate = 44100.0;

// Stereo, every frame different from its neighbours and the channels from each other.
inline juce::AudioBuffer<float> music (int frames, int firstFrame)
{
    juce::AudioBuffer<float> audio (2, frames);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
        {
            const auto t = (double) (firstFrame + i) / rate;
            const auto swell = 0.5 + 0.4 * std::sin (0.7 * t + c);
            audio.setSample (c, i, (float) (swell * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * c) * t)));
        }

    return audio;
}

// At least seconds of music in format, written a second at a time.
inline juce::File writeWith (juce::AudioFormat& format, const juce::File& file, double seconds, int quality = 0)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, quality));
    const auto frames = (int) std::ceil (seconds * rate);

    for (int start = 0; start < frames; start += (int) rate)
    {
        const auto n = juce::jmin ((int) rate, frames - start);
        writer->writeFromAudioSampleBuffer (music (n, start), 0, n);
    }

    return file;
}

inline juce::File writeFlac (const juce::File& file, double seconds)
{
    juce::FlacAudioFormat flac;
    return writeWith (flac, file, seconds);
}

inline juce::File writeOgg (const juce::File& file, double seconds)
{
    juce::OggVorbisAudioFormat ogg;
    return writeWith (ogg, file, seconds);
}

// The corpus's 0.37 s of 192 kbps stereo at 44.1 kHz, repeated to at least seconds.
inline juce::File writeMp3 (const juce::File& file, double seconds)
{
    juce::MemoryBlock encode;
    hostile_audio::fuzzInputs().getChildFile ("corpus/mp3/burst-mpeg1-44k-192-stereo.mp3").loadFileAsData (encode);
    constexpr double secondsPerCopy = 14 * 1152 / rate; // its frames, the tag frame among them

    juce::MemoryOutputStream bytes;

    for (double written = 0.0; written < seconds && encode.getSize() > 0; written += secondsPerCopy)
        bytes << encode;

    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getDataSize());
    return file;
}

// The three formats, each at least seconds long, made once per folder.
struct Files
{
    juce::File mp3, flac, ogg;
};

inline Files writeAll (const juce::File& folder, double seconds)
{
    return { writeMp3 (folder.getChildFile ("long.mp3"), seconds), writeFlac (folder.getChildFile ("long.flac"), seconds),
             writeOgg (folder.getChildFile ("long.ogg"), seconds) };
}
} // namespace long_compressed_audio
