// The one way audio from outside (a user's file, a project's, a pack's, a
// downloaded preview) is opened: every reader of such audio in the plug-in comes
// from here, and its header is held to the bounds of outside audio before anyone
// sizes a buffer from it (checkOutsideAudioHeader: channels, bits, rate, length).
//
// WAV and AIFF are read in this process by the framework's readers, mended to hold
// every chunk to what the file holds. FLAC, Ogg Vorbis and MP3 are decoded by the
// "KettlerunDecoder" program beside the plug-in's module (core/OutsideAudioDecoder.h):
// a fault in those decoders ends that process only, and the file is not loaded.
// Waits for the decoder are bounded: a decoder that sends nothing for
// decoderStallMs, or whose reader's thread is asked to stop, is ended and the read
// fails.
//
// Any thread but the audio thread. Opening a compressed file starts a process and
// waits for its header; reading waits for its frames.
#pragma once

#include "core/OutsideAudioDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

// A reader of outside audio, from openOutsideAudio.
class OutsideAudioReader : public juce::AudioFormatReader
{
public:
    using juce::AudioFormatReader::AudioFormatReader;

    // Whether a read so far gave silence in place of the file's audio: the decoder
    // process ended or stalled, or a frame could not be read. Any thread.
    bool hasFailed() const noexcept { return failed.load(); }

protected:
    std::atomic<bool> failed { false };
};

// How long the decoder process may send nothing before it is ended.
inline constexpr int decoderStallMs = 5000;

// Sets the bound above for every wait on a decoder from now on (0 or less: back to
// decoderStallMs); tests shorten it to see a stall end without waiting 5 s. Any thread.
void setDecoderStallMs (int ms);

// Why openOutsideAudio made no reader.
struct OutsideAudioVerdict
{
    enum class Refusal
    {
        none,
        unreadable,  // no regular file, no reader accepts it, or its decoder failed
        beyondBounds // a reader accepts it, but its header is beyond the bounds
    };

    Refusal refusal = Refusal::none;
    juce::String why;
};

// Opens a regular file (checked on the opened file itself, so a FIFO or device is
// never read); none when it is not one, no reader accepts it or its header is
// beyond the bounds; verdict, when given, says which. Any thread.
std::unique_ptr<OutsideAudioReader> openOutsideAudio (const juce::File& file, OutsideAudioVerdict* verdict = nullptr);

// The same for bytes held in memory (a downloaded preview); name suggests the
// format, as a file's name does. Any thread.
std::unique_ptr<OutsideAudioReader> openOutsideAudio (const juce::MemoryBlock& bytes, const juce::String& name,
                                                      OutsideAudioVerdict* verdict = nullptr);

// The decoder program this module starts: beside the module (the plug-in's shared
// library or the program) that holds this code.
juce::File outsideAudioDecoderProgram();

// Makes the decoder program another one, or the default again for an empty file.
// For tests that need a decoder which misbehaves. Any thread.
void useOutsideAudioDecoderProgram (const juce::File& program);

// Has watcher called with each file openOutsideAudio is asked to open, on the
// thread that asks, before it opens it; an empty function stops it. For tests
// that count who opens what. Any thread.
void watchOutsideAudioOpens (std::function<void (const juce::File&)> watcher);

// Has watcher called each time a decoder program is started for outside audio (an
// opening, or a read that needs the decoder again), on the thread that starts it;
// an empty function stops it. For tests that count decoder starts. Any thread.
void watchOutsideAudioDecoderStarts (std::function<void()> watcher);

// An audio format that opens through openOutsideAudio, for the framework's
// classes that take a format manager (the thumbnail, the library's file
// patterns). It claims the file names of WAV, AIFF, FLAC, Ogg Vorbis and MP3,
// reads streams of files by their file and other streams as bytes, and writes
// nothing.
class OutsideAudioFormat : public juce::AudioFormat
{
public:
    OutsideAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    // Registers one as the manager's only format (its default).
    static void registerWith (juce::AudioFormatManager& formats);
};
